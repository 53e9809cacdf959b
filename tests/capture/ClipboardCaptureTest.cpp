/*
 * Puts prepared contents on the real clipboard, lets a store capture them, and checks the stored
 * memory, the notice shown and the files left behind. The fixture builds a fresh store on an empty
 * library, with a fixed clock and with snapshots and thumbnails switched off. Kinds are tried in
 * the order file URLs, PNG, TIFF, RTF, HTML, text, and the tests show which failures move on to a
 * later kind and which end the capture. Failures in storing are produced with SQLite triggers or
 * by leaving the store without a database. The last test checks the preview line used in the
 * notices.
 */
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "ImportWaiting.h"
#include "support/TestEnvironment.h"
#include "capture/CaptureText.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Encodes a small image of one colour in memory. The size of 6 by 4 and the colour are what a test
// can still recognise after the image has been converted to another format.
QByteArray clipboardTestImage(const char *format, Qt::GlobalColor colour)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The empty overrides keep recovery snapshots out of these tests, so captures leave no extra files
// or background work.
class ClipboardTestSnapshots : public VeskRecoverySnapshots
{
public:
    void scheduleLaunchSnapshot() override {}
    void noteChange() override {}
    void snapshotBeforeDestructiveChange(const QString &) override {}
};

// What a test puts on the clipboard, by MIME type; `urls` become the URL list.
struct ClipboardContents
{
    QList<QUrl> urls;
    QList<std::pair<QString, QByteArray>> data;
    // Optional, so that a clipboard offering no text differs from one whose text is empty or
    // blank.
    std::optional<QString> text;
};

void putOnClipboard(const ClipboardContents &contents)
{
    auto *mime = new QMimeData();
    if (!contents.urls.isEmpty())
        mime->setUrls(contents.urls);
    for (const auto &[type, bytes] : contents.data)
        mime->setData(type, bytes);
    if (contents.text)
        mime->setText(*contents.text);
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

QStringList clipboardTempLeftovers()
{
    // Hidden files are listed too, so a leftover would be found even if it were marked as hidden.
    return QDir(TestEnvironment::tempDir()).entryList({"Vesk-Clipboard-*"}, QDir::Files | QDir::Hidden);
}

class ClipboardCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        // The clipboard is shared by the whole process, so contents from an earlier test have to
        // be cleared.
        QGuiApplication::clipboard()->clear();
    }

    // A store on an empty library.
    VeskStore &makeStore(bool withDatabase = true)
    {
        // The old store is destroyed before its folders are reset, so it is not still working on a
        // library that has been deleted. References returned by earlier calls are invalid from
        // here on.
        store.reset();
        TestEnvironment::resetFolders();
        VeskStoreServices services;
        services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
        services.clock = &clock;
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        services.recoverySnapshots = &snapshots;
        // A null database puts the store in the state of a library that could not be opened.
        if (!withDatabase)
            services.openDatabase = [](const QString &) { return std::unique_ptr<SQLiteDatabase>(); };
        store = std::make_unique<VeskStore>(std::move(services));
        return *store;
    }

    QUrl fileOnDisk(const QString &name, const QByteArray &bytes)
    {
        const QString path = TestEnvironment::root() + "/files/" + name;
        // The file lies outside the library folder, so importing it has to make a copy of its own.
        writeTestFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }

    // The store is given pointers to the clock and the snapshots. Both are declared before it, so
    // they are destroyed after it.
    ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC)};
    ClipboardTestSnapshots snapshots;
    std::unique_ptr<VeskStore> store;
};

} // namespace

// Each case puts several kinds on the clipboard; the first kind in the order decides.
TEST_F(ClipboardCapture, TheFirstUsableKindInTheOrderIsCaptured)
{
    // The PNG is red and the TIFF blue, so a stored image shows which of the two it came from.
    const QByteArray png = clipboardTestImage("PNG", Qt::red);
    const QByteArray tiff = clipboardTestImage("TIFF", Qt::blue);
    const QByteArray rtf("{\\rtf1\\ansi {\\b Bold} words\\par second line}");
    const QByteArray html("<html><title>Web page</title><p>Clipped words</p></html>");
    const QString text = "Plain words\nmore";
    // Says which clipboard entry must have been stored, and so which of the checks in the switch
    // below apply.
    enum class Stored { fileCopy, pngFromClipboard, pngFromTIFF, richText, html, text };
    struct Case {
        const char *name;
        std::function<ClipboardContents()> contents;
        Stored stored;
        VeskKind kind;
        // An empty title means that it is not compared. The image cases use this, as their memory
        // comes from a file with a generated name.
        QString title;
        std::optional<QString> detail;
    };
    // Most cases also offer kinds of lower rank, to show that they are ignored. RTF and HTML that
    // cannot be read are the exceptions that move on: bytes without an RTF header lead to HTML or
    // text, and the lone byte \xe9 makes the HTML invalid UTF-8, so the text is used.
    const Case cases[] = {
        {"file URLs beat images and text",
         [&] { return ClipboardContents{{fileOnDisk("Trip_Notes.txt", "lake")}, {{"image/png", png}}, text}; },
         Stored::fileCopy, VeskKind::file, "Trip Notes", QString("Trip_Notes.txt")},
        {"web addresses are not file URLs",
         [&] { return ClipboardContents{{QUrl("https://example.com/x")}, {}, QString("https://example.com/x")}; },
         Stored::text, VeskKind::url, "example.com", QString("https://example.com/x")},
        {"PNG beats TIFF and RTF", [&] { return ClipboardContents{{}, {{"image/tiff", tiff}, {"text/rtf", rtf}, {"image/png", png}}, text}; },
         Stored::pngFromClipboard, VeskKind::image, "", QString("Image")},
        {"TIFF becomes PNG", [&] { return ClipboardContents{{}, {{"image/tiff", tiff}, {"text/html", html}}, {}}; },
         Stored::pngFromTIFF, VeskKind::image, "", QString("Image")},
        {"RTF beats HTML and text", [&] { return ClipboardContents{{}, {{"text/html", html}, {"text/rtf", rtf}}, text}; },
         Stored::richText, VeskKind::text, "Bold words", QString("Bold words")},
        {"RTF under its other name", [&] { return ClipboardContents{{}, {{"application/rtf", rtf}}, {}}; },
         Stored::richText, VeskKind::text, "Bold words", QString("Bold words")},
        {"bytes that are not RTF fall back to HTML",
         [&] { return ClipboardContents{{}, {{"text/rtf", "plain bytes"}, {"text/html", html}}, text}; },
         Stored::html, VeskKind::text, "Web page", QString("Rich web content")},
        {"bytes that are not RTF fall back to text",
         [&] { return ClipboardContents{{}, {{"text/rtf", "plain bytes"}}, text}; },
         Stored::text, VeskKind::text, "Plain words", QString("Plain words")},
        {"HTML beats text", [&] { return ClipboardContents{{}, {{"text/html", html}}, text}; },
         Stored::html, VeskKind::text, "Web page", QString("Rich web content")},
        {"HTML that is not UTF-8 falls back to text",
         [&] { return ClipboardContents{{}, {{"text/html", "<p>caf\xe9</p>"}}, text}; },
         Stored::text, VeskKind::text, "Plain words", QString("Plain words")},
        {"text alone, trimmed", [&] { return ClipboardContents{{}, {}, "  \n" + text + " \n"}; },
         Stored::text, VeskKind::text, "Plain words", QString("Plain words")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskStore &s = makeStore();
        // The contents are built now rather than in the table, because makeStore has just reset
        // the folders and a case may need its file on disk.
        putOnClipboard(c.contents());
        ASSERT_TRUE(finished(s.captureClipboard()));
        ASSERT_EQ(s.items().size(), 1);
        const VeskItem item = s.items().first();
        EXPECT_EQ(item.kind, c.kind);
        if (!c.title.isEmpty())
            EXPECT_EQ(item.title, c.title);
        ASSERT_TRUE(s.intakeNotice());
        EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::captured);
        EXPECT_EQ(s.intakeNotice()->title, "Saved from Clipboard");
        EXPECT_EQ(s.intakeNotice()->detail, c.detail);
        // A fresh capture points to no other memory.
        EXPECT_FALSE(s.intakeNotice()->relatedID);
        // Rich text must be present for the RTF cases and absent for the others, even where the
        // clipboard also offered RTF that was not used.
        EXPECT_EQ(s.richText(item.id).has_value(), c.stored == Stored::richText);
        switch (c.stored) {
        case Stored::fileCopy:
            EXPECT_EQ(readTestFile(*item.filePath), "lake");
            break;
        case Stored::pngFromClipboard:
            // A PNG is stored byte for byte, without being decoded and encoded again.
            EXPECT_EQ(readTestFile(*item.filePath), png);
            break;
        case Stored::pngFromTIFF: {
            // A converted image has no fixed bytes to compare with, so it is decoded and checked
            // by its size and by one pixel.
            const QImage stored = QImage::fromData(readTestFile(*item.filePath), "PNG");
            EXPECT_EQ(stored.size(), QSize(6, 4));
            EXPECT_EQ(stored.pixelColor(0, 0), QColor(Qt::blue));
            break;
        }
        case Stored::richText:
            // The RTF bytes are kept as they came, while the item's text is their plain reading:
            // the bold group loses its markup and \par becomes a line break.
            EXPECT_EQ(s.richText(item.id), rtf);
            EXPECT_EQ(item.text, "Bold words\nsecond line");
            break;
        case Stored::html:
            // The text of the title element comes first, on a line of its own, followed by the
            // paragraph.
            EXPECT_EQ(item.text, "Web page\nClipped words");
            break;
        case Stored::text:
            // A text or web address is kept in the item itself, with no file behind it.
            EXPECT_FALSE(item.filePath);
            break;
        }
    }
}

// Cases where the capture stops without a memory: nothing later in the order is tried.
TEST_F(ClipboardCapture, NothingCapturedLeavesTheNoticeAlone)
{
    const QByteArray html("<p>Clipped words</p>");
    struct Case {
        const char *name;
        std::function<ClipboardContents()> contents;
    };
    // Two cases offer usable words that must still be ignored: an RTF note that is valid but
    // blank, and a copied file that no longer exists. Both end the capture, unlike bytes that are
    // not RTF at all.
    const Case cases[] = {
        {"an empty clipboard", [] { return ClipboardContents{}; }},
        {"only white space", [] { return ClipboardContents{{}, {}, QString(" \n\t ")}; }},
        {"blank RTF tries no other kind",
         [&] { return ClipboardContents{{}, {{"text/rtf", "{\\rtf1\\ansi    \\par  }"}, {"text/html", html}}, QString("words")}; }},
        {"a copied file that is gone tries no other kind",
         [&] { return ClipboardContents{{QUrl::fromLocalFile(TestEnvironment::root() + "/gone.txt")}, {}, QString("words")}; }},
        {"HTML that is not UTF-8 and no text", [] { return ClipboardContents{{}, {{"text/html", "<p>caf\xe9</p>"}}, {}}; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskStore &s = makeStore();
        // A notice of another kind is set first, so that both clearing it and replacing it would
        // be seen.
        const VeskIntakeNotice earlier = VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, "Earlier");
        s.setIntakeNotice(earlier);
        putOnClipboard(c.contents());
        EXPECT_FALSE(finished(s.captureClipboard()));
        EXPECT_TRUE(s.items().isEmpty());
        EXPECT_EQ(s.intakeNotice(), earlier);
    }
    // Nothing on the clipboard at all: no data object.
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(finished(makeStore().captureClipboard()));
}

TEST_F(ClipboardCapture, CopiedFilesAreCountedAndImportNoticesStay)
{
    VeskStore &s = makeStore();
    // The three contents differ, so none of the files is taken for a duplicate of another.
    const QList<QUrl> three{fileOnDisk("a.txt", "one"), fileOnDisk("b.txt", "two"), fileOnDisk("c.txt", "three")};
    putOnClipboard({three, {}, {}});
    ASSERT_TRUE(finished(s.captureClipboard()));
    EXPECT_EQ(s.items().size(), 3);
    EXPECT_EQ(s.intakeNotice()->title, "Saved 3 items");
    EXPECT_FALSE(s.intakeNotice()->detail);

    // The count is of the URLs on the clipboard, not of the imports that worked.
    s.setIntakeNotice(std::nullopt);
    // One file exists and one does not: the library grows from 3 to 4 items, yet the notice speaks
    // of 2.
    putOnClipboard({{fileOnDisk("d.txt", "four"), QUrl::fromLocalFile(TestEnvironment::root() + "/gone")}, {}, {}});
    ASSERT_TRUE(finished(s.captureClipboard()));
    EXPECT_EQ(s.items().size(), 4);
    EXPECT_EQ(s.intakeNotice()->title, "Saved 2 items");

    // The same file again: the import's own notice stays and no "Saved" notice replaces it.
    s.setIntakeNotice(std::nullopt);
    putOnClipboard({{three.first()}, {}, {}});
    // The capture still reports success although nothing was added, since the file was recognised
    // as one already stored.
    ASSERT_TRUE(finished(s.captureClipboard()));
    EXPECT_EQ(s.items().size(), 4);
    EXPECT_EQ(s.intakeNotice()->kind, VeskIntakeNoticeKind::duplicate);
    EXPECT_EQ(s.intakeNotice()->title, "Already in NOLVARIS");
}

TEST_F(ClipboardCapture, HiddenRtfTextIsNeitherTheNotesTextNorSearchable)
{
    VeskStore &s = makeStore();
    const QByteArray rtf = "{\\rtf1 Shopping{\\v hidden words}\\par \\u9744? milk\\par}";
    putOnClipboard({{}, {{"text/rtf", rtf}}, {}});
    ASSERT_TRUE(finished(s.captureClipboard()));
    ASSERT_EQ(s.items().size(), 1);
    const VeskItem item = s.items().first();
    // Trimmed because the closing \par may leave a line break at the end.
    EXPECT_EQ(item.text.value_or(QString()).trimmed(), QStringLiteral("Shopping\n\u2610 milk"));
    // Hidden words in the search text would make the note turn up for something its reader cannot
    // see.
    EXPECT_FALSE(item.searchableText.contains(QStringLiteral("hidden")));
    EXPECT_EQ(s.richText(item.id), rtf) << "the clipboard's own bytes are kept";
}

TEST_F(ClipboardCapture, PastedImagesGoThroughATemporaryFileThatIsRemoved)
{
    VeskStore &s = makeStore();
    const QByteArray png = clipboardTestImage("PNG", Qt::green);
    putOnClipboard({{}, {{"image/png", png}}, {}});
    ASSERT_TRUE(finished(s.captureClipboard()));
    ASSERT_EQ(s.items().size(), 1);
    // The stored copy keeps the name of the temporary file, so the form of that name can be
    // checked after the file itself has been removed.
    const QString storedName = QFileInfo(*s.items().first().filePath).fileName();
    // The middle part is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12
    // hexadecimal digits.
    static const QRegularExpression temporaryName(
        "^Vesk-Clipboard-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$");
    EXPECT_TRUE(temporaryName.match(storedName).hasMatch()) << storedName.toStdString();
    EXPECT_TRUE(clipboardTempLeftovers().isEmpty());

    // An image whose memory cannot be stored: the file is still removed and the text is tried.
    VeskStore &failing = makeStore();
    // The trigger refuses rows of the kind image and lets others in, so the image fails to be
    // stored while the text that follows succeeds.
    ASSERT_EQ(sqlite3_exec(static_cast<Library &>(failing).database()->handle(),
                           "CREATE TRIGGER refuse BEFORE INSERT ON vesks WHEN NEW.kind = 'image' "
                           "BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    putOnClipboard({{}, {{"image/png", png}}, QString("fallback words")});
    ASSERT_TRUE(finished(failing.captureClipboard()));
    // The notice belongs to the text that was stored; the failed image must not be the one
    // reported.
    EXPECT_EQ(failing.intakeNotice()->detail, "fallback words");
    ASSERT_EQ(failing.items().size(), 1);
    EXPECT_EQ(failing.items().first().kind, VeskKind::text);
    EXPECT_TRUE(clipboardTempLeftovers().isEmpty());
}

// Nothing on the clipboard is said to be saved unless its row was stored: while the library is closed
// the capture is refused and says why, and memories whose rows cannot be written say they were not saved.
TEST_F(ClipboardCapture, NothingIsSaidToBeSavedThatWasNot)
{
    const QByteArray png = clipboardTestImage("PNG", Qt::green);
    // The two states give different reasons: in the first there is no database, and in the second
    // the database is open but each insert is refused.
    const struct
    {
        const char *name;
        bool open;
        QString said;
    } libraries[] = {
        {"the library is closed", false, "The library could not be opened."},
        {"rows cannot be written", true, "The library could not be written."},
    };
    for (const auto &library : libraries) {
        SCOPED_TRACE(library.name);
        VeskStore &s = makeStore(library.open);
        // A closed library has no database handle, so the trigger can be created just for the open
        // one.
        if (library.open)
            ASSERT_EQ(sqlite3_exec(static_cast<Library &>(s).database()->handle(),
                                   "CREATE TRIGGER refuse BEFORE INSERT ON vesks BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        QStringList said;
        // Notices are collected as they change, because a wrong "Saved" that was soon replaced
        // would not be seen by looking at the final one. Changes that clear the notice are
        // skipped.
        QObject::connect(&s, &VeskStore::intakeNoticeChanged, [&] {
            if (s.intakeNotice())
                said << s.intakeNotice()->title + ": " + s.intakeNotice()->detail.value_or(QString());
        });
        // Text, an image and a copied file are stored in different ways, so each of them is tried
        // against both states.
        const ClipboardContents contents[] = {
            {{}, {}, QString("typed words")},
            {{}, {{"image/png", png}}, std::nullopt},
            {{fileOnDisk("kept.txt", "kept")}, {}, std::nullopt},
        };
        for (const ClipboardContents &content : contents) {
            putOnClipboard(content);
            EXPECT_FALSE(finished(s.captureClipboard()));
        }
        EXPECT_TRUE(s.items().isEmpty());
        // Without this check the loop below would also pass if no notice had been given at all.
        EXPECT_FALSE(said.isEmpty());
        for (const QString &notice : said)
            EXPECT_EQ(notice, "Not saved: " + library.said);
        EXPECT_TRUE(clipboardTempLeftovers().isEmpty());
    }
}

TEST_F(ClipboardCapture, TextNoticesReplaceLooksFamiliarAndShowTheFirstLine)
{
    VeskStore &s = makeStore();
    // The line has 134 characters, well over the 80 that a notice shows. Its first 80 end with
    // "map of ", including the space, so the cut text is not trimmed.
    const QString known = "Packing list for the mountain weekend: boots, jacket, thermos, headlamp, "
                          "map of the northern ridge, spare batteries and the blue tent.";
    // The same words are stored beforehand, so the capture meets a familiar memory; its own "Saved
    // from Clipboard" notice must still be the one that remains.
    s.addText(known);
    putOnClipboard({{}, {}, known});
    ASSERT_TRUE(finished(s.captureClipboard()));
    EXPECT_EQ(s.items().size(), 2) << "the same text twice is a second memory";
    EXPECT_EQ(s.intakeNotice()->title, "Saved from Clipboard");
    EXPECT_EQ(s.intakeNotice()->detail, known.left(80));

    // Ninety letters exceed both limits: the notice shows 80 of them, and the title takes 72 and
    // adds an ellipsis. The second line, "tail", appears in neither.
    const QString longLine = QString(90, QLatin1Char('w'));
    putOnClipboard({{}, {{"text/rtf", ("{\\rtf1\\ansi " + longLine + "\\par tail}").toLatin1()}}, {}});
    ASSERT_TRUE(finished(s.captureClipboard()));
    EXPECT_EQ(s.intakeNotice()->detail, longLine.left(80));
    // The new memory is the first in the list, ahead of the two stored before it.
    EXPECT_EQ(s.items().first().title, longLine.left(72) + QString(QChar(0x2026)));
}

TEST(ClipboardPreviewLine, FirstNonEmptyLineUntrimmedAndCut)
{
    // Empty lines are skipped, but spaces around the chosen line stay. Text made of nothing but a
    // separator has no such line and comes back unchanged. In the last case 79 letters and an
    // accented "e" make 80 characters in 81 code units, so the accent is kept and the "z" is cut.
    const std::pair<QString, QString> cases[] = {
        {"one\ntwo", "one"},
        {"\r\n\r\n  spaced  \r\nnext", "  spaced  "},
        {QString("a") + QChar(0x2028) + "b", "a"},
        {QString(QChar(0x0085)) + "after next-line", "after next-line"},
        {"\v\fform", "form"},
        {QString(QChar(0x2029)), QString(QChar(0x2029))},
        {"", ""},
        {QString(100, QLatin1Char('x')), QString(80, QLatin1Char('x'))},
        {QString(79, QLatin1Char('x')) + QString::fromUtf8("e\xcc\x81") + "z", QString(79, QLatin1Char('x')) + QString::fromUtf8("e\xcc\x81")},
    };
    for (const auto &[text, preview] : cases)
        EXPECT_EQ(CaptureText::firstLinePreview(text), preview) << text.toStdString();
}
