/*
 * Feeds drops to a `DropIntake` and follows them into the store. `performDrop` answers at once
 * whether the drop is taken, while captures and imports run later from the event loop, so a test
 * calls `finishCaptures` before it counts memories. A measured width of 600 puts the state in its
 * compact form, where a taken drop also sets `pendingCompactDropID`. That token ends when a memory
 * arrives, which starts the success state, or when its time runs out. The tests move this time
 * forward by hand through `clock`.
 */
#include "MainWindowTestSupport.h"
#include "mainwindow/ContentView.h"
#include "mainwindow/DropIntake.h"
#include "store/ImportQueue.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

namespace {

class DropIntakeTest : public MainWindowTest
{
protected:
    // Works on the base fixture's store and state, so tokens and memories that it produces can be
    // read there directly.
    DropIntake intake{*store, state};

    // Drops `mime` and lets the queued captures and imports finish.
    bool drop(const QMimeData &mime)
    {
        // The answer is kept from before the captures run; it tells that the drop was taken, not
        // that a memory came of it.
        const bool taken = intake.performDrop(DropIntake::providers(mime));
        finishCaptures();
        return taken;
    }
    // The order matters. The first settling runs the queued captures, which start the imports;
    // without it the count could be zero simply because no import had begun. The last one runs
    // whatever the finished imports left in the event queue.
    void finishCaptures()
    {
        settleEvents();
        waitUntil([this] { return store->imports().importCountInProgress() == 0; });
        settleEvents();
    }
    QString tempFile(const QString &name, const QByteArray &bytes = "some words")
    {
        return writeTempFile(name, bytes);
    }
    // A null string leaves its format out of the drop, while an empty string that isn't null would
    // still be set. The table below relies on this to offer exactly the formats that a case names.
    static std::unique_ptr<QMimeData> mimeWith(const QList<QUrl> &urls, const QString &html, const QString &text)
    {
        auto mime = std::make_unique<QMimeData>();
        if (!urls.isEmpty())
            mime->setUrls(urls);
        if (!html.isNull())
            mime->setHtml(html);
        if (!text.isNull())
            mime->setText(text);
        return mime;
    }
};

// One drop and its expected outcome. An empty `becomes` means that the drop is refused and the
// store stays as it was.
struct DropCase
{
    const char *name;
    bool file;           // a local file's URL
    const char *link;    // a web URL, or none
    const char *html;    // or none
    const char *text;    // or none
    std::optional<VeskKind> becomes;
    bool isHTMLClip;
};

TEST_F(DropIntakeTest, EachItemIsTakenAsTheFirstKindItOffers)
{
    // Where several formats are offered together, the cases fix which one wins: a file beats HTML,
    // HTML beats a link, and a link beats plain text. Text that is itself a link becomes a `url`
    // memory, just as a real link does.
    const QVector<DropCase> cases{
        {"a file from the file manager", true, nullptr, nullptr, "/tmp/x", VeskKind::file, false},
        {"a file with HTML beside it", true, nullptr, "<b>x</b>", nullptr, VeskKind::file, false},
        {"a web selection", false, nullptr, "<p>Warm <b>bread</b> recipe</p>", "Warm bread recipe", VeskKind::text,
         true},
        {"a link with HTML", false, "https://example.com/a", "<a href='https://example.com/a'>A</a>", "A",
         VeskKind::text, true},
        {"a link without HTML", false, "https://example.com/b", nullptr, "https://example.com/b", VeskKind::url,
         false},
        {"plain text", false, nullptr, nullptr, "buy oat milk on friday", VeskKind::text, false},
        {"plain text that is a link", false, nullptr, nullptr, "https://example.com/c", VeskKind::url, false},
        {"nothing usable", false, nullptr, nullptr, nullptr, std::nullopt, false},
    };
    int number = 0;
    for (const DropCase &entry : cases) {
        // Each file case gets its own name, `dropped-1.txt` and then `dropped-2.txt`, and its own
        // body. With the same bytes the second file would count as already present and add
        // nothing.
        QList<QUrl> urls;
        if (entry.file)
            urls << QUrl::fromLocalFile(tempFile(QStringLiteral("dropped-%1.txt").arg(++number),
                                                 QByteArray("file body ") + QByteArray::number(number)));
        if (entry.link)
            urls << QUrl(QString::fromUtf8(entry.link));
        const auto mime = mimeWith(urls, entry.html ? QString::fromUtf8(entry.html) : QString(),
                                   entry.text ? QString::fromUtf8(entry.text) : QString());
        // The store isn't emptied between cases, so each is measured against the count before it.
        // The seven usable cases bring it from 0 to 7, and the last, refused one must leave it at
        // 7.
        const qsizetype before = store->items().size();
        EXPECT_EQ(drop(*mime), entry.becomes.has_value()) << entry.name;
        if (!entry.becomes) {
            EXPECT_EQ(store->items().size(), before) << entry.name;
            continue;
        }
        ASSERT_EQ(store->items().size(), before + 1) << entry.name;
        // The newest memory stands at the front of the list, so the one just made is read from
        // there.
        const VeskItem &made = store->items().first();
        EXPECT_EQ(made.kind, *entry.becomes) << entry.name;
        EXPECT_EQ(made.filePath.has_value(), entry.file) << entry.name;
        EXPECT_EQ(made.isRichWebContent(), entry.isHTMLClip) << entry.name;
    }
}

TEST_F(DropIntakeTest, ThreeFilesGiveThreeImportsAndOneAnswer)
{
    // The text repeats the three file names, as a file manager may send them. It must not turn
    // into a fourth item, nor make a file count as text.
    const auto mime = mimeWith({QUrl::fromLocalFile(tempFile("one.txt", "one")),
                                QUrl::fromLocalFile(tempFile("two.txt", "two")),
                                QUrl::fromLocalFile(tempFile("three.txt", "three"))},
                               QString(), QStringLiteral("one.txt two.txt three.txt"));
    const QVector<DropProvider> items = DropIntake::providers(*mime);
    ASSERT_EQ(items.size(), 3);
    for (const DropProvider &item : items)
        EXPECT_EQ(DropIntake::kindOf(item), DropKind::file);
    EXPECT_TRUE(drop(*mime));
    ASSERT_EQ(store->items().size(), 3);
    QStringList titles;
    for (const VeskItem &item : store->items())
        titles << QFileInfo(*item.filePath).fileName();
    // Sorted because the test sets no order in which the three imports finish. "three.txt" comes
    // before "two.txt", since 'h' sorts before 'w'.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"one.txt", "three.txt", "two.txt"}));
}

TEST_F(DropIntakeTest, UnusableItemsAreSkippedAndAnEmptyDropIsRefused)
{
    // A usable item beside an unusable one is captured.
    QVector<DropProvider> items{DropProvider(), DropProvider()};
    items[1].text = QStringLiteral("a note to keep");
    EXPECT_TRUE(intake.performDrop(items));
    finishCaptures();
    EXPECT_EQ(store->items().size(), 1);

    // In the compact width a taken drop would set a token, so its absence shows that a refused
    // drop stops before that step.
    state.setMeasuredContentWidth(600);
    EXPECT_FALSE(intake.performDrop({}));
    EXPECT_FALSE(intake.performDrop({DropProvider()}));
    EXPECT_FALSE(state.pendingCompactDropID.has_value());

    // Loads that deliver nothing readable capture nothing; the drop was still taken.
    DropProvider broken;
    // The provider does offer file data, and that is enough for the drop to be taken. That the
    // bytes form no usable URL shows up later, when they are loaded.
    broken.fileURLData = QByteArray("not a url \x01");
    EXPECT_TRUE(intake.performDrop({broken}));
    // These calls hand over the results of loads directly: three that delivered nothing, and a web
    // address where a local file is expected. None of them may add to the one memory stored above.
    intake.receiveDroppedURL(std::nullopt);
    intake.receiveDroppedHTML(std::nullopt);
    intake.receiveDroppedText(std::nullopt);
    intake.receiveDroppedFileURL(QUrl(QStringLiteral("https://example.com/x")).toEncoded());
    finishCaptures();
    EXPECT_EQ(store->items().size(), 1);

    auto unusable = std::make_unique<QMimeData>();
    unusable->setData(QStringLiteral("application/octet-stream"), "bytes");
    EXPECT_FALSE(DropIntake::accepts(*unusable));
}

TEST_F(DropIntakeTest, ACompactDropWaitsForItsMemoryAndShowsSuccess)
{
    state.setMeasuredContentWidth(600);
    const auto mime = mimeWith({}, QString(), QStringLiteral("compact note"));
    // The token is set before any capture runs.
    ASSERT_TRUE(intake.performDrop(DropIntake::providers(*mime)));
    ASSERT_TRUE(state.pendingCompactDropID.has_value());
    // No event has been processed since `performDrop` returned, so the store is still empty while
    // the token is already set. Were the token set later, a quick capture could arrive before
    // there was anything to end.
    EXPECT_TRUE(store->items().isEmpty());

    finishCaptures();
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_FALSE(state.pendingCompactDropID.has_value());
    ASSERT_TRUE(state.compactSuccessID().has_value());
    // The success state ends as soon as its full duration has passed, with no further event from
    // the window.
    clock.advance(MainWindowReactions::compactSuccessMs);
    EXPECT_FALSE(state.compactSuccessID().has_value());
}

TEST_F(DropIntakeTest, ACompactDropThatAddsNothingExpiresAfter20Seconds)
{
    // The file is stored first, so that the second drop of the same bytes adds no memory and
    // nothing arrives to end its token.
    const QString path = tempFile("twice.txt", "the same bytes");
    EXPECT_TRUE(drop(*mimeWith({QUrl::fromLocalFile(path)}, QString(), QString())));
    ASSERT_EQ(store->items().size(), 1);

    state.setMeasuredContentWidth(600);
    EXPECT_TRUE(drop(*mimeWith({QUrl::fromLocalFile(path)}, QString(), QString())));
    EXPECT_EQ(store->items().size(), 1);
    ASSERT_TRUE(store->intakeNotice().has_value());
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Already in NOLVARIS"));
    EXPECT_FALSE(state.compactSuccessID().has_value());
    ASSERT_TRUE(state.pendingCompactDropID.has_value());
    // Tests both sides of the limit: one millisecond short of `pendingDropMs` the token is still
    // there, and with the last millisecond it is gone.
    clock.advance(DropIntake::pendingDropMs - 1);
    EXPECT_TRUE(state.pendingCompactDropID.has_value());
    clock.advance(1);
    EXPECT_FALSE(state.pendingCompactDropID.has_value());
}

TEST_F(DropIntakeTest, ALaterCompactDropReplacesTheTokenAndOtherRoadsEndIt)
{
    state.setMeasuredContentWidth(600);
    // A drop that is taken but can't yield a memory: the URL is well formed and local, yet the
    // file doesn't exist. The token therefore outlives `finishCaptures` and can be compared with
    // the next one.
    const auto nothing = [] {
        QVector<DropProvider> items{DropProvider()};
        items[0].fileURLData = QUrl::fromLocalFile(QStringLiteral("/nonexistent/file.txt")).toEncoded();
        return items;
    }();
    ASSERT_TRUE(intake.performDrop(nothing));
    finishCaptures();
    const QUuid first = *state.pendingCompactDropID;
    clock.advance(5000);
    ASSERT_TRUE(intake.performDrop(nothing));
    finishCaptures();
    const QUuid second = *state.pendingCompactDropID;
    EXPECT_NE(first, second);
    // The first token is now 20 seconds old (5000 + 15000 ms) and the second one 15. If the first
    // one's expiry cleared whatever token it found, the second would be lost here, 5 seconds
    // early.
    clock.advance(15000);
    EXPECT_EQ(state.pendingCompactDropID, second);

    // A memory that arrives another way ends the pending drop with the success state.
    store->addText(QStringLiteral("from the clipboard"));
    EXPECT_FALSE(state.pendingCompactDropID.has_value());
    EXPECT_TRUE(state.compactSuccessID().has_value());
}

TEST_F(DropIntakeTest, ADropOnTheFullWorkspaceLeavesTheCompactStateAlone)
{
    state.setMeasuredContentWidth(1400);
    // A made-up id stands in for an earlier success. A compact drop would put its own id in its
    // place, so finding the same id afterwards proves that the wide drop left it alone.
    const QUuid success = QUuid::createUuid();
    state.setCompactSuccessID(success);
    EXPECT_TRUE(drop(*mimeWith({}, QString(), QStringLiteral("wide note"))));
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_FALSE(state.pendingCompactDropID.has_value());
    EXPECT_EQ(state.compactSuccessID(), success);
}

TEST_F(DropIntakeTest, TheWindowTakesDropsAsCopiesAndFollowsTheHover)
{
    ContentView view(state, [](const QString &, const std::optional<QString> &) {});
    view.setStore(store.get());
    view.resize(1400, 820);
    view.show();
    settleEvents();

    const QString original = tempFile("hover.txt", "hover");
    const auto mime = mimeWith({QUrl::fromLocalFile(original)}, QString(), QString());
    // The source allows both moving and copying, which leaves the choice to the window. The event
    // just points to the data, so `mime` has to outlive both events.
    QDragEnterEvent enter(QPoint(300, 300), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton,
                          Qt::NoModifier);
    // `sendEvent` delivers synchronously, so the answer and the hover flag can be read on the next
    // lines without settling.
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(state.isTargeted());

    QDropEvent dropped(QPointF(300, 300), Qt::MoveAction | Qt::CopyAction, mime.get(), Qt::LeftButton,
                       Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    // The dragged original is never moved away.
    EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    EXPECT_FALSE(state.isTargeted());
    finishCaptures();
    ASSERT_EQ(store->items().size(), 1);
    // Looked at after the import has finished, so it also covers a file removed late, during the
    // capture.
    EXPECT_TRUE(QFileInfo::exists(original));

    // The drop above has already cleared the hover flag, so this shows that a refused drag doesn't
    // set it again.
    auto unusable = std::make_unique<QMimeData>();
    unusable->setData(QStringLiteral("application/octet-stream"), "bytes");
    QDragEnterEvent refused(QPoint(300, 300), Qt::CopyAction, unusable.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(state.isTargeted());
}

} // namespace
