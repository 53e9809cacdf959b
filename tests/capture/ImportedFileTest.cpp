/*
 * Checks what is learned from an imported copy and how that becomes searchable text. The name and
 * content type decide whether the file is an image and whether its contents are taken as plain
 * text, as HTML or not at all. That choice governs both reading the contents and adding them to
 * the searchable parts. The later tests cover the limits on reading: a cap on length, strict
 * UTF-8, and characters that straddle two pieces.
 */
#include "capture/CaptureText.h"
#include "capture/ImportedFile.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The copy path need not exist, since the kind, the choice of contents and the searchable text are
// worked out from the fields alone. Size, dates and localized name stay unset unless a test fills
// them in.
ImportedFile facts(const QString &name, std::optional<QString> type)
{
    ImportedFile file;
    file.sourceName = name;
    file.copyPath = "/library/Items/ID/" + name;
    file.contentType = type;
    file.typeIdentifier = type;
    return file;
}


} // namespace

TEST(ImportedFile, KindAndContentsChoice)
{
    using Contents = ImportedFile::Contents;
    struct Case { QString name; std::optional<QString> type; bool image; Contents contents; };
    // Name and type can each make an image: picture.xyz is one by its type, Trip.PNG by its
    // extension despite a folder's type. HTML is also known by extension, so page.htm needs no
    // type, but notes.txt without a type gives no contents.
    const Case cases[] = {
        {"photo.jpg", std::nullopt, true, Contents::none},
        {"scan.bmp", QString("image/bmp"), true, Contents::none},
        {"picture.xyz", QString("image/x-portable-anymap"), true, Contents::none},
        // Rich text and XML descend from text/plain in the MIME database; their markup is kept out.
        {"drawing.svg", QString("image/svg+xml"), true, Contents::none},
        {"letter.rtf", QString("application/rtf"), false, Contents::none},
        {"letter.rtf", QString("text/rtf"), false, Contents::none},
        {"data.xml", QString("application/xml"), false, Contents::none},
        {"data.xml", QString("text/xml"), false, Contents::none},
        {"feed.atom", QString("application/atom+xml"), false, Contents::none},
        {"page.html", QString("text/html"), false, Contents::html},
        {"page.htm", std::nullopt, false, Contents::html},
        {"page.bin", QString("application/xhtml+xml"), false, Contents::none},
        {"table.csv", QString("text/csv"), false, Contents::plainText},
        {"notes.txt", QString("text/plain"), false, Contents::plainText},
        {"code.cpp", QString("text/x-c++src"), false, Contents::plainText},
        {"notes.txt", std::nullopt, false, Contents::none},
        {"report.pdf", QString("application/pdf"), false, Contents::none},
        {"Trip.PNG", QString("inode/directory"), true, Contents::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ImportedFile file = facts(c.name, c.type);
        EXPECT_EQ(file.isImage(), c.image);
        EXPECT_EQ(file.contents(), c.contents);
    }
}

TEST(ImportedFile, ExactSearchableText)
{
    const QDateTime created(QDate(2024, 3, 5), QTime(9, 30), Qt::LocalTime);
    const QDateTime modified(QDate(2024, 3, 6), QTime(17, 45), Qt::LocalTime);
    ImportedFile full = facts("Trip notes.txt", QString("text/plain"));
    full.localizedName = "Trip notes.txt";
    full.size = 2048;
    full.created = created;
    full.modified = modified;
    // The parts are joined by single spaces in a fixed order: source name, base name, extension,
    // localized name, type, size, dates, contents. Unset facts are left out.
    EXPECT_EQ(full.searchableText(QString("Day one")),
              "Trip notes.txt Trip notes txt Trip notes.txt text/plain 2048 bytes created "
                  + CaptureText::abbreviatedDateTime(created) + " modified " + CaptureText::abbreviatedDateTime(modified)
                  + " Day one");

    ImportedFile bare;
    bare.sourceName = "README";
    bare.copyPath = "/x/README";
    EXPECT_EQ(bare.searchableText(std::nullopt), "README README ") << "the empty extension stays a part";

    ImportedFile html = facts("page.html", QString("text/html"));
    // The markup is stripped and the entity decoded, and the title is added once more after the
    // page's text, which already begins with it.
    EXPECT_EQ(html.searchableText(QString("<title>The &amp; Page</title><p>Body</p>")),
              "page.html page html text/html The & Page\nBody The & Page");

    ImportedFile pdf = facts("report.pdf", QString("application/pdf"));
    // The contents choice for a PDF is none, so text handed in is dropped even when the caller
    // supplies it.
    EXPECT_EQ(pdf.searchableText(QString("ignored")), "report.pdf report pdf application/pdf");
}

TEST(ImportedFile, ReadsTheFactsOfACopy)
{
    const QString path = writeTempFile("notes.txt", "hello world");
    const ImportedFile file = ImportedFile::read(path, "notes.txt");
    EXPECT_EQ(file.contentType, QString("text/plain"));
    EXPECT_EQ(file.typeIdentifier, QString("text/plain"));
    EXPECT_EQ(file.localizedName, QString("notes.txt"));
    EXPECT_EQ(file.size, 11);
    EXPECT_TRUE(file.modified);
    EXPECT_EQ(file.readContents(), QString("hello world"));

    // A file that cannot be found leaves the facts empty instead of failing, and the searchable
    // text then rests on the name alone.
    const ImportedFile missing = ImportedFile::read(TestEnvironment::tempDir() + "/gone.txt", "gone.txt");
    EXPECT_FALSE(missing.contentType || missing.size || missing.localizedName || missing.modified);
    EXPECT_EQ(missing.searchableText(std::nullopt), "gone.txt gone txt");
}

TEST(ImportedFile, PlainTextContentsAreCappedAndMustBeUtf8)
{
    const QString path = writeTempFile("long.txt", QByteArray(200000, 'a'));
    ImportedFile file = ImportedFile::read(path, "long.txt");
    // The contents are the last part, so the cap shows there: 200000 letters come down to 120000.
    const QStringList parts = file.searchableParts(file.readContents());
    EXPECT_EQ(parts.last().size(), 120000);

    // The bytes ff and fe never occur in UTF-8. The whole read then gives no value; the valid
    // words before them are not returned.
    const QString broken = writeTempFile("broken.txt", QByteArray("valid then \xff\xfe invalid"));
    EXPECT_FALSE(readUtf8File(broken, ImportedFile::htmlLimit));
    EXPECT_FALSE(ImportedFile::read(broken, "broken.txt").readContents());
    EXPECT_EQ(readUtf8File(writeTempFile("ok.txt", "caf\xc3\xa9"), ImportedFile::htmlLimit), QStringLiteral("caf\u00e9"));

    // Reading stops at the limit: what lies beyond it is never decoded.
    const QString tail = writeTempFile("tail.txt", QByteArray(120000, 'b') + "\xff\xfe and more");
    const std::optional<QString> read = ImportedFile::read(tail, "tail.txt").readContents();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QString(120000, QLatin1Char('b')));
}

TEST(ImportedFile, TextIsReadInPiecesWithoutSplittingCharacters)
{
    // The pieces are 64 KiB: a character or a combining mark may fall across their border.
    const QByteArray a64k(65536, 'a');
    struct Case { const char *name; QByteArray bytes; int limit; std::optional<QString> text; };
    // With 65535 letters, the first byte of the accented letter ends piece one and its second byte
    // opens piece two. The limit may be passed by a combining mark: the mark after letter 65536 is
    // kept with its base, giving 65537 units, and the z's are dropped. A sequence cut by the end
    // of the file is an error, unlike one cut by a border. A byte-order mark vanishes only at the
    // very start; later the same bytes stay as U+FEFF.
    const Case cases[] = {
        {"two-byte character across the border", QByteArray(65535, 'a') + "\xc3\xa9z", 70000,
         QString(65535, QLatin1Char('a')) + QStringLiteral("\u00e9z")},
        {"four-byte character across the border", QByteArray(65534, 'a') + "\xf0\x9f\x99\x82", 70000,
         QString(65534, QLatin1Char('a')) + QStringLiteral("\U0001F642")},
        {"combining mark after the border, at the limit", a64k + "\xcc\x81zz", 65536,
         QString(65535, QLatin1Char('a')) + QStringLiteral("a\u0301")},
        {"limit inside the first piece", a64k + "\xff", 10, QString(10, QLatin1Char('a'))},
        {"cut sequence at the end", QByteArray("abc\xc3"), 100, std::nullopt},
        {"byte-order mark at the start", QByteArray("\xef\xbb\xbfhi"), 100, QStringLiteral("hi")},
        {"no-break space later on", a64k + "\xef\xbb\xbfz", 70000, QString(a64k) + QStringLiteral("\ufeffz")},
        {"empty", QByteArray(), 100, QString()},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readUtf8Prefix(writeTempFile(QStringLiteral("piece%1.txt").arg(n++), c.bytes), c.limit), c.text);
    }
    // A missing file gives no value, whereas the empty file above gives an empty string.
    EXPECT_FALSE(readUtf8Prefix(TestEnvironment::tempDir() + "/missing.txt", 10));
}
