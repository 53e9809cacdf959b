/*
 * Drives the activity preview, its timeline rows, photo tiles, file cards and the photo note
 * preview as real widgets over packages written to a temporary folder. A typical test writes a
 * package, builds the widget, waits for its load signal and reads the label texts or pixels back.
 * File reading happens in the background and its answers arrive through the event loop, so tests
 * wait for signals before they look. The video delay follows a clock that the tests advance by
 * hand. Player factories and preview extensions are process-wide, so a test that changes them puts
 * them back before it ends.
 */
#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/ScreenGeometry.h"
#include "app/VeskApp.h"
#include "phone/views/ActivityMediaViews.h"
#include "phone/views/ActivityTimelineEventRow.h"
#include "phone/views/PhoneViewsSetup.h"
#include "phone/views/VeskActivityPreview.h"
#include "phone/views/VeskPhotoNotePreview.h"
#include "platform/UserDefaults.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskPreview.h"
#include "preview/views/VeskVideoPlayer.h"
#include "store/StoreTestSupport.h"
#include "support/LinkOpenRecorder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <atomic>

namespace {

// Counts the emissions of one signal.
class SignalCount
{
public:
    // The lambda takes no arguments, so a signal of any signature can be counted. Create the
    // counter before the call that may emit, since earlier emissions are lost.
    template <typename Sender, typename Signal>
    SignalCount(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    // Runs the event loop until the signal came once more than `before`, or five seconds pass.
    bool wait()
    {
        // Counting starts at this call, so an emission that has already arrived does not end the
        // wait. Call it before anything else runs the event loop.
        const int before = m_count;
        return waitUntil([this, before] { return m_count > before; });
    }

private:
    QObject m_context; // disconnects when the count goes
    int m_count = 0;
};

// PNG is lossless, so the tests can compare pixels with exactly this green after decoding.
QByteArray activityViewsPng(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Removes an earlier folder of the same name first, so that old photos cannot be counted. An empty
// manifest leaves activity.json out altogether. The photos are named p0.jpg, p1.jpg and so on,
// though their bytes are PNG.
QString activityViewsPackage(const QString &name, const QByteArray &manifest, int photos)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/media"));
    if (!manifest.isEmpty())
        writeTestFile(path + QStringLiteral("/activity.json"), manifest);
    for (int i = 0; i < photos; ++i)
        writeTestFile(path + QStringLiteral("/media/p%1.jpg").arg(i), activityViewsPng(QSize(40, 30)));
    return path;
}

// Collects every label's text first and then every text editor's, so the order is not that on
// screen. Hidden widgets are included: a text missing from the list was not built at all, rather
// than merely hidden.
QStringList activityViewsTexts(const QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (const QTextEdit *edit : root->findChildren<QTextEdit *>())
        texts << edit->toPlainText();
    return texts;
}

// Holds at most one preview, built on the store and the clock. Each test begins with fresh folders
// and a newly opened store.
class ActivityViews : public StoreTest
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        openStore();
    }
    void TearDown() override
    {
        // The preview goes first, while the store it was built on still exists. Then pending
        // events are run and background reads are waited for, so that none reaches into the next
        // test.
        preview.reset();
        settleEvents();
        TestEnvironment::waitForBackgroundWork();
    }

    // A package of nullopt makes a memory without a file path, which show() does not wait for.
    VeskItem addActivity(const std::optional<QString> &package, const QString &note = QString())
    {
        VeskItem item = makeItem(QStringLiteral("Walk"), utc(2026, 5, 1), VeskKind::activity);
        item.filePath = package;
        item.note = note;
        static_cast<Library &>(*store).insertNewItem(item);
        return item;
    }
    // Returns the preview once its package has loaded and pending events have run. The reference
    // is to the fixture's single preview, so the next show() or a reset makes it invalid.
    VeskActivityPreview &show(const VeskItem &item)
    {
        preview = std::make_unique<VeskActivityPreview>(*store, item, clock);
        preview->resize(520, 900);
        SignalCount finished(preview.get(), &VeskActivityPreview::packageLoadFinished);
        preview->show();
        if (item.filePath)
            EXPECT_TRUE(finished.wait());
        settleEvents();
        return *preview;
    }

    std::unique_ptr<VeskActivityPreview> preview;
};

} // namespace

TEST_F(ActivityViews, FactsAndTheTimelineOrThePhotos)
{
    struct Case
    {
        const char *manifest;
        int photos;
        QStringList present;
        QStringList absent;
    };
    // First case: two events give a timeline of "2 items" in place of the photos, and the five
    // photo files still give "5 items"; the location keeps its leading spaces. Second: no events,
    // so the five photos show, while captureCount gives "1 item". Third: a captureCount of 0 is
    // shown as "0 items" and not replaced by the one photo found, whose heading is singular.
    // Fourth: an event with event_id in place of eventID brings neither a timeline nor "Captured",
    // so the three photos are shown.
    const Case cases[] = {
        {R"({"activityType":"Walk","startedAt":"2026-05-01 09:30","locationSummary":"  Park","events":[
             {"eventID":"a","kind":"note","createdAt":"t","text":"Windy"},{"eventID":"b","kind":"location","createdAt":"t"}]})",
         5, {"Timeline", "2 items", "Walk", "2026-05-01 09:30", "  Park", "5 items", "Captured"}, {"Photos"}},
        {R"({"captureCount":1,"events":[]})", 5, {"Photos", "5 items", "1 item"}, {"Timeline"}},
        {R"({"captureCount":0})", 1, {"Photo", "1 item", "0 items"}, {"Timeline", "Photos"}},
        {R"({"events":[{"event_id":"a","kind":"note","createdAt":"t"}]})", 3, {"Photos", "3 items"}, {"Captured", "Timeline"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.manifest);
        const QString package = activityViewsPackage(QStringLiteral("case%1.veskactivity").arg(n++), c.manifest, c.photos);
        VeskActivityPreview &shown = show(addActivity(package));
        EXPECT_TRUE(shown.packageLoaded());
        const QStringList texts = activityViewsTexts(&shown);
        for (const QString &text : c.present)
            EXPECT_TRUE(texts.contains(text)) << text.toStdString() << " in " << texts.join('|').toStdString();
        for (const QString &text : c.absent)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Loading activity\u2026")));
        EXPECT_TRUE(shown.findChild<QWidget *>(QStringLiteral("ActivityPackageRow")));
    }
}

TEST_F(ActivityViews, LoadingLineAndAMemoryWithoutAPackage)
{
    const QString package = activityViewsPackage(QStringLiteral("slow.veskactivity"), R"({"title":"x"})", 1);
    // The event loop has not run since construction, so this is the state before any answer can
    // have arrived.
    preview = std::make_unique<VeskActivityPreview>(*store, addActivity(package), clock);
    EXPECT_FALSE(preview->packageLoaded());
    EXPECT_TRUE(activityViewsTexts(preview.get()).contains(QStringLiteral("Loading activity\u2026")));
    preview.reset();

    VeskActivityPreview &bare = show(addActivity(std::nullopt));
    // With no package there is nothing to wait for: the preview counts as loaded at once and shows
    // neither package row nor facts, only the invitation to add a note.
    EXPECT_TRUE(bare.packageLoaded());
    EXPECT_FALSE(bare.findChild<QWidget *>(QStringLiteral("ActivityPackageRow")));
    EXPECT_FALSE(bare.findChild<QWidget *>(QStringLiteral("ActivityFactsCard")));
    EXPECT_TRUE(activityViewsTexts(&bare).contains(QStringLiteral("Add a note\u2026")));
}

// The answer of an earlier memory's load never lands on the next one.
TEST_F(ActivityViews, AStaleLoadIsDropped)
{
    const QString first = activityViewsPackage(QStringLiteral("first.veskactivity"), R"({"activityType":"Run"})", 0);
    const QString second = activityViewsPackage(QStringLiteral("second.veskactivity"), R"({"activityType":"Swim"})", 0);
    const VeskItem a = addActivity(first);
    const VeskItem b = addActivity(second);
    preview = std::make_unique<VeskActivityPreview>(*store, a, clock);
    SignalCount finished(preview.get(), &VeskActivityPreview::packageLoadFinished);
    preview->show();
    // Switches memories before the event loop can deliver the first one's answer.
    preview->setItem(b);
    ASSERT_TRUE(finished.wait());
    // The signal alone does not prove the point, as the older load might end later. Waiting for
    // all background work and then running the events gives a late answer its chance to arrive
    // before the count is checked.
    TestEnvironment::waitForBackgroundWork();
    settleEvents();
    EXPECT_EQ(finished.count(), 1);
    ASSERT_TRUE(preview->loadedPackageData().manifest);
    EXPECT_EQ(preview->loadedPackageData().manifest->activityType, QStringLiteral("Swim"));
}

// The rows come over several turns of the event loop, every one and in order.
TEST_F(ActivityViews, TimelineRowsArriveOverSeveralTurnsInOrder)
{
    QStringList events;
    for (int i = 0; i < 13; ++i)
        events << QStringLiteral(R"({"eventID":"e%1","kind":"note","createdAt":"t","text":"Row %1"})").arg(i);
    const QString busy = activityViewsPackage(QStringLiteral("busy.veskactivity"),
                                              "{\"events\":[" + events.join(',').toUtf8() + "]}", 0);
    const VeskItem item = addActivity(busy);
    // Each row has other labels too, such as its title, so only the texts with "Row " are kept.
    const auto rowTexts = [this] {
        QStringList texts;
        for (const QWidget *row : preview->findChildren<ActivityTimelineEventRow *>())
            texts << activityViewsTexts(row).filter(QStringLiteral("Row "));
        return texts;
    };

    preview = std::make_unique<VeskActivityPreview>(*store, item, clock);
    // Handing over data that was loaded right here skips the background load, so the building can
    // be watched from its start: just after the call it is under way, and no row exists.
    preview->adoptPackageData(VeskActivityPackageData::load(busy));
    EXPECT_TRUE(preview->buildingRows());
    EXPECT_TRUE(rowTexts().isEmpty());
    EXPECT_TRUE(waitUntil([this] { return !preview->buildingRows(); }));
    QStringList expected;
    for (int i = 0; i < 13; ++i)
        expected << QStringLiteral("Row %1").arg(i);
    // Comparing the whole list catches a lost, doubled or misplaced row at once.
    EXPECT_EQ(rowTexts(), expected);
}

TEST_F(ActivityViews, EditSheetStartsFromTheShownNotesAndSavesThem)
{
    const QString package =
        activityViewsPackage(QStringLiteral("notes.veskactivity"), R"({"summary":"Morning walk","notes":"Sunny"})", 0);
    const VeskItem item = addActivity(package);
    VeskActivityPreview &shown = show(item);
    // The memory's own note is empty, so the text comes from the manifest, its summary and notes
    // joined by a line break. The sheet must start from this same text.
    EXPECT_TRUE(activityViewsTexts(&shown).contains(QStringLiteral("Morning walk\nSunny")));
    shown.beginActivityEdit();
    ASSERT_TRUE(shown.editSheet());
    EXPECT_EQ(shown.editSheet()->nameField()->text(), QStringLiteral("Walk"));
    EXPECT_EQ(shown.editSheet()->notesEditor()->toPlainText(), QStringLiteral("Morning walk\nSunny"));

    // Spaces alone do not make a name, so saving is disabled. The next name is accepted and loses
    // its outer spaces when saved.
    shown.editSheet()->nameField()->setText(QStringLiteral("  "));
    EXPECT_FALSE(shown.editSheet()->saveButton()->isEnabled());
    shown.editSheet()->nameField()->setText(QStringLiteral(" Dawn walk "));
    EXPECT_TRUE(shown.editSheet()->saveButton()->isEnabled());
    shown.editSheet()->saveButton()->click();
    settleEvents();
    EXPECT_FALSE(shown.showingActivityNotesEditor());
    const VeskItem saved = store->items().first();
    EXPECT_EQ(saved.title, QStringLiteral("Dawn walk"));
    // The notes were not touched in the sheet, yet they are now stored with the memory. The
    // manifest in the package stays byte for byte as it was, so saving must not write to it.
    EXPECT_EQ(saved.note, QStringLiteral("Morning walk\nSunny"));
    EXPECT_EQ(readTestFile(package + QStringLiteral("/activity.json")), QByteArray(R"({"summary":"Morning walk","notes":"Sunny"})"));
}

namespace {

// Shows single timeline rows without a preview around them, which needs only an event and a
// package folder.
class ActivityRows : public ActivityViews
{
protected:
    // Each call replaces the row before it, so a reference or child pointer from an earlier call
    // must not be used afterwards.
    ActivityTimelineEventRow &row(const VeskActivityTimelineEvent &event, const QString &package)
    {
        rowWidget = std::make_unique<ActivityTimelineEventRow>(event, package, clock);
        rowWidget->resize(480, rowWidget->sizeHint().height());
        rowWidget->show();
        return *rowWidget;
    }
    void TearDown() override
    {
        // The row goes before the base class runs the pending events and waits for background
        // work.
        rowWidget.reset();
        ActivityViews::TearDown();
    }
    std::unique_ptr<ActivityTimelineEventRow> rowWidget;
};

} // namespace

TEST_F(ActivityRows, PlacedViewsByKind)
{
    const QString package = activityViewsPackage(QStringLiteral("rows.veskactivity"), {}, 1);
    writeTestFile(package + QStringLiteral("/media/report.pdf"), "pdf");
    writeTestFile(package + QStringLiteral("/media/clip.mov"), "movie");
    writeTestFile(package + QStringLiteral("/media/run.desktop"), "[Desktop Entry]\nExec=sh\n");
    // Only kind and path vary: the id and time are fixed and the text is left out.
    const auto event = [](const char *kind, const char *path) {
        return VeskActivityTimelineEvent{QStringLiteral("e"), QString::fromLatin1(kind), QStringLiteral("t"),
                                         QString::fromLatin1(path), std::nullopt};
    };
    EXPECT_TRUE(qobject_cast<ActivityPhotoTile *>(row(event("photo", "media/p0.jpg"), package).contentView()));
    auto *card = qobject_cast<ActivityResourceCard *>(row(event("file", "media/report.pdf"), package).contentView());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->kind(), ActivityResourceCard::Kind::file);
    // The kind is matched without regard to case. A video's view holds two parts, the player that
    // comes later and a card for the file.
    ActivityTimelineEventRow &video = row(event("VIDEO", "media/clip.mov"), package);
    ASSERT_TRUE(video.contentView());
    EXPECT_TRUE(video.contentView()->findChild<ActivityDeferredVideoPlayer *>());
    ASSERT_TRUE(video.contentView()->findChild<ActivityResourceCard *>());
    EXPECT_EQ(video.contentView()->findChild<ActivityResourceCard *>()->kind(), ActivityResourceCard::Kind::video);

    // Outside input that leaves the package: the header alone, nothing read.
    for (const char *path : {"../../.ssh/id_rsa", "/etc/passwd", "media/../../outside.jpg", ""}) {
        SCOPED_TRACE(path);
        ActivityTimelineEventRow &hostile = row(event("photo", path), package);
        // "media/../../outside.jpg" starts inside the package and leaves it only once resolved, so
        // a look at the first folder would not be enough. The row keeps its title but gets no
        // content view.
        EXPECT_EQ(hostile.contentView(), nullptr);
        EXPECT_EQ(hostile.titleText(), QStringLiteral("Photo"));
    }

    // A missing file still gets its view, which shows it as missing.
    const struct
    {
        const char *kind, *path;
    } missing[] = {{"photo", "media/gone.jpg"}, {"file", "media/gone.pdf"}, {"video", "later/gone.mov"}};
    for (const auto &m : missing) {
        SCOPED_TRACE(m.path);
        ActivityTimelineEventRow &gone = row(event(m.kind, m.path), package);
        ASSERT_TRUE(gone.contentView());
        // A file's view is the card itself, while a video's view contains one, so both places are
        // searched. For a photo the tile is accepted instead.
        auto *placed = qobject_cast<ActivityResourceCard *>(gone.contentView());
        if (!placed)
            placed = gone.contentView()->findChild<ActivityResourceCard *>();
        EXPECT_TRUE(qobject_cast<ActivityPhotoTile *>(gone.contentView()) || placed);
    }

    // A launcher inside the package is shown as a file, but never handed to an application.
    LinkOpenRecorder recorder({QStringLiteral("file")});
    auto *launcher = qobject_cast<ActivityResourceCard *>(row(event("file", "media/run.desktop"), package).contentView());
    ASSERT_TRUE(launcher);
    launcher->openResource();
    // Other file links, or none at all, are accepted here; only the launcher's own path must not
    // be among them.
    for (const QUrl &url : recorder.opened)
        EXPECT_NE(url.toLocalFile(), QFileInfo(package + QStringLiteral("/media/run.desktop")).canonicalFilePath());
    card = qobject_cast<ActivityResourceCard *>(row(event("file", "media/report.pdf"), package).contentView());
    card->openResource();
    // This also proves that the recorder catches opened files, without which the loop above would
    // pass for nothing. Canonical paths are compared because the temporary folder may itself lie
    // behind a symbolic link.
    ASSERT_FALSE(recorder.opened.isEmpty());
    EXPECT_EQ(recorder.opened.last().toLocalFile(), QFileInfo(package + QStringLiteral("/media/report.pdf")).canonicalFilePath());
}

TEST_F(ActivityRows, TheVideoPlayerComesAfterTheWaitUnlessTheRowGoesFirst)
{
    int made = 0;
    // A plain widget stands in for the real player, so no media is played. The lambda refers to
    // the local counter, which is why the factory has to be emptied before the test returns.
    ActivityDeferredVideoPlayer::playerFactory() = [&made](const QString &, QWidget *parent) {
        ++made;
        return new QWidget(parent);
    };
    const QString package = activityViewsPackage(QStringLiteral("video.veskactivity"), {}, 0);
    writeTestFile(package + QStringLiteral("/media/clip.mov"), "movie");
    const VeskActivityTimelineEvent video{QStringLiteral("v"), QStringLiteral("video"), QStringLiteral("t"),
                                          QStringLiteral("media/clip.mov"), std::nullopt};
    auto *player = row(video, package).findChild<ActivityDeferredVideoPlayer *>();
    ASSERT_TRUE(player);
    // The wait is 180 ms, tested on both sides: at 179 the placeholder is still visible, and one
    // more brings the player.
    clock.advance(179);
    EXPECT_FALSE(player->showPlayer());
    EXPECT_TRUE(player->findChild<QLabel *>(QStringLiteral("ActivityVideoPlaceholder"))->isVisible());
    clock.advance(1);
    EXPECT_TRUE(player->showPlayer());
    EXPECT_EQ(made, 1);

    // Gone before the wait ends: no player.
    player = row(video, package).findChild<ActivityDeferredVideoPlayer *>();
    // The row goes after 100 of the 180 ms. Running the clock far past the end must not make a
    // second player, nor touch the deleted one.
    clock.advance(100);
    rowWidget.reset();
    clock.advance(1000);
    EXPECT_EQ(made, 1);
    ActivityDeferredVideoPlayer::playerFactory() = {};
}

TEST_F(ActivityRows, TheApplicationPlaysSoundsAndVideosInThePanesPlayers)
{
    // Copied before the application and the phone views are set up, so that the last line can
    // restore what was there.
    const PreviewExtensions previewExtensions = VeskPreview::extensions();
    VeskApp app(UserDefaults::standard(), std::make_shared<FixedScreenGeometrySource>(QList<QRectF>{QRectF(0, 0, 1920, 1200)}));
    setupPhoneViews(app);
    const QString package = activityViewsPackage(QStringLiteral("players.veskactivity"), {}, 0);
    writeTestFile(package + QStringLiteral("/media/birds.m4a"), "sound");
    writeTestFile(package + QStringLiteral("/media/clip.mov"), "movie");
    const QString canonical = QFileInfo(package).canonicalFilePath();

    // The event's kind is "file", yet an .m4a gets the audio player rather than a card once the
    // phone views are set up.
    auto *sound = qobject_cast<VeskAudioPlayer *>(
        row({QStringLiteral("a"), QStringLiteral("file"), QStringLiteral("t"), QStringLiteral("media/birds.m4a"), std::nullopt},
            package)
            .contentView());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->title(), QStringLiteral("birds.m4a"));
    ASSERT_TRUE(sound->controller());

    auto *deferred = row({QStringLiteral("v"), QStringLiteral("video"), QStringLiteral("t"), QStringLiteral("media/clip.mov"),
                          std::nullopt},
                         package)
                         .findChild<ActivityDeferredVideoPlayer *>();
    ASSERT_TRUE(deferred);
    clock.advance(ActivityDeferredVideoPlayer::deferMs);
    auto *video = deferred->findChild<VeskVideoPlayer *>();
    ASSERT_TRUE(video);
    EXPECT_EQ(video->url(), QUrl::fromLocalFile(canonical + QStringLiteral("/media/clip.mov")));
    // Unlike the sound, the video has its address but no controller yet at this point.
    EXPECT_EQ(video->controller(), nullptr);

    // The row and its players go before the factories are emptied, and later tests then start
    // without them.
    rowWidget.reset();
    ActivityDeferredVideoPlayer::playerFactory() = {};
    ActivityTimelineEventRow::audioPlayerFactory() = {};
    VeskPreview::extensions() = previewExtensions;
}

TEST_F(ActivityRows, PhotoTilesAndCardsReadTheirFilesOnThePool)
{
    const QString package = activityViewsPackage(QStringLiteral("tiles.veskactivity"), {}, 0);
    writeTestFile(package + QStringLiteral("/media/wide.png"), activityViewsPng(QSize(64, 48)));
    writeTestFile(package + QStringLiteral("/media/fake.jpg"), "not a picture");
    writeTestFile(package + QStringLiteral("/media/report.pdf"), QByteArray(1200, 'x'));
    const QString root = QFileInfo(package).canonicalFilePath();

    ActivityPhotoTile tile(root + QStringLiteral("/media/wide.png"));
    tile.resize(200, ActivityPhotoTile::preferredHeight());
    SignalCount loaded(&tile, &ActivityPhotoTile::loaded);
    tile.load();
    ASSERT_TRUE(loaded.wait());
    EXPECT_FALSE(tile.image().isNull());
    // These are the measures of the file itself, not of the 200-point-wide tile.
    EXPECT_EQ(tile.dimensionsText(), QStringLiteral("64 \u00D7 48"));
    // The picture fills the tile from edge to edge.
    const QImage shot = tile.grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, 59), QColor(Qt::darkGreen));
    // Just inside the left edge, where a picture fitted with bars at its sides would show the
    // background.
    EXPECT_EQ(shot.pixelColor(3, 59), QColor(Qt::darkGreen));

    ActivityPhotoTile fake(root + QStringLiteral("/media/fake.jpg"));
    SignalCount fakeLoaded(&fake, &ActivityPhotoTile::loaded);
    fake.load();
    // The signal comes for unreadable data as well, so a waiting view is always released. The tile
    // then has no image, no measures and no loading state.
    ASSERT_TRUE(fakeLoaded.wait());
    EXPECT_TRUE(fake.image().isNull());
    EXPECT_FALSE(fake.isLoading());
    EXPECT_TRUE(fake.dimensionsText().isEmpty());

    ActivityResourceCard card(ActivityResourceCard::Kind::file, root + QStringLiteral("/media/report.pdf"));
    SignalCount detail(&card, &ActivityResourceCard::detailLoaded);
    // The card was never told to load: building it is enough to start the reading.
    ASSERT_TRUE(detail.wait());
    EXPECT_TRUE(card.detailText().startsWith(QStringLiteral("PDF \u00B7 ")));
    EXPECT_EQ(card.openButton()->text(), QStringLiteral("Open File"));
}

TEST_F(ActivityRows, PackagePhotosAreDecodedTwoAtATimeInTheOrderAsked)
{
    QStringList started;
    std::vector<std::function<void()>> finishers;
    const auto job = [&](const QString &name) {
        // The name is copied because job's parameter is gone by the time the inner function runs.
        // Each job keeps its finisher and so holds its place until the test calls it.
        return [&, name](std::function<void()> finished) {
            started << name;
            finishers.push_back(std::move(finished));
        };
    };
    for (const QString name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")})
        phone::startInTurn(job(name));
    EXPECT_EQ(started, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    // Finishing b frees one of the two places and c starts at once. Now a and c are running and d
    // is waiting.
    finishers.at(1)();
    EXPECT_EQ(started.size(), 3);

    // A photo whose view goes while it waits is never read; one whose view stays answers it.
    auto *gone = new QObject;
    QObject stays;
    // Atomic because the reading function would run on a pool thread.
    std::atomic<bool> readForGone = false;
    int answer = 0;
    phone::decodeInTurn(gone, [&readForGone] { readForGone = true; return 1; }, [&answer](int) { answer = -1; });
    phone::decodeInTurn(&stays, [] { return 7; }, [&answer](int value) { answer = value; });
    // Both reads are queued behind d, so this object goes while its turn is still to come.
    delete gone;
    // Finishing a lets d start, which fills both places again. Only the next two finishers make
    // room for the queued reads.
    finishers.at(0)();
    EXPECT_EQ(started, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}));
    finishers.at(2)();
    finishers.at(3)();
    EXPECT_TRUE(waitUntil([&answer] { return answer != 0; }));
    // An answer for the deleted object would set -1, perhaps after the 7 came. Waiting for the
    // remaining work first lets such a late answer show itself.
    TestEnvironment::waitForBackgroundWork();
    settleEvents();
    EXPECT_EQ(answer, 7);
    EXPECT_FALSE(readForGone);
}

TEST_F(ActivityViews, PhotoNoteCountsListedPhotosAndShowsThePictures)
{
    const QString package = TestEnvironment::tempDir() + QStringLiteral("/three.vesknote");
    QDir().mkpath(package + QStringLiteral("/media"));
    writeTestFile(package + QStringLiteral("/media/a.png"), activityViewsPng(QSize(30, 20)));
    writeTestFile(package + QStringLiteral("/media/b.png"), activityViewsPng(QSize(20, 30)));
    // Listed in the note but not decodable: the count label says 3, while only two pictures and
    // two entries appear.
    writeTestFile(package + QStringLiteral("/media/c.jpg"), "not a picture");
    writeTestFile(package + QStringLiteral("/note.json"),
                  R"({"schemaVersion":1,"kind":"note","text":"x","attachments":["media/a.png","media/b.png","media/c.jpg"]})");
    VeskItem item = makeItem(QStringLiteral("Lake"), utc(2026, 5, 1));
    item.filePath = package;
    item.text = QStringLiteral("At the lake");
    VeskPhotoNotePreview note(item, 1.65);
    SignalCount finished(&note, &VeskPhotoNotePreview::photosLoadFinished);
    // The note was not shown yet, so building it is enough to start the load.
    ASSERT_TRUE(finished.wait());
    EXPECT_EQ(note.photoURLs().size(), 3);
    EXPECT_EQ(note.shownPhotoCount(), 2);
    EXPECT_EQ(note.findChild<QLabel *>(QStringLiteral("PhotoNoteCount"))->text(), QStringLiteral("3"));
    EXPECT_EQ(note.findChildren<QWidget *>(QStringLiteral("PhotoNoteEntry")).size(), 2);
    // Scaled sizes: 14 points of text at 1.65 are 23.1.
    EXPECT_NEAR(note.findChild<QTextEdit *>(QStringLiteral("PhotoNoteText"))->font().pointSizeF(),
                NolvarisFonts::ui(23.1).pointSizeF(), 1e-6);
    // Each picture comes made for its place from the pool, filling the entry's width.
    note.resize(420, 1400);
    note.show();
    QWidget *entry = note.findChildren<QWidget *>(QStringLiteral("PhotoNoteEntry")).first();
    // The pictures arrive some time after the entry is shown, so it is drawn again until both the
    // middle and a point near the left edge are green.
    EXPECT_TRUE(waitUntil([entry] {
        const QImage shot = entry->grab().toImage();
        return shot.pixelColor(shot.width() / 2, 60) == QColor(Qt::darkGreen)
            && shot.pixelColor(14, 60) == QColor(Qt::darkGreen);
    }));

    // The manifest is rewritten in place and read by a new preview of the same item. The finished
    // signal still comes, with a count of 0 and the empty view in place of pictures.
    writeTestFile(package + QStringLiteral("/note.json"), R"({"schemaVersion":2,"kind":"note","text":"x","attachments":[]})");
    VeskPhotoNotePreview wrong(item, 1.0);
    SignalCount wrongFinished(&wrong, &VeskPhotoNotePreview::photosLoadFinished);
    ASSERT_TRUE(wrongFinished.wait());
    EXPECT_EQ(wrong.findChild<QLabel *>(QStringLiteral("PhotoNoteCount"))->text(), QStringLiteral("0"));
    EXPECT_TRUE(wrong.findChild<QLabel *>(QStringLiteral("PhotoNoteEmpty")));
}
