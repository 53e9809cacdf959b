/*
 * Checks what a memory shows about itself: its title, format word, symbol and content type, and
 * its file's creation date. Most cases are tables of input and expected answer run through
 * displayItem, which fixes the creation date so that fallback titles can be predicted. Titles,
 * extensions and text markers are judged as plain strings; the creation date is the part that
 * needs a real file.
 */
#include "capture/CaptureText.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

VeskItem displayItem(const QString &title, VeskKind kind = VeskKind::text,
                     const std::optional<QString> &filePath = std::nullopt)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = kind;
    // A fixed noon date keeps the fallback title the same on every run.
    item.createdAt = QDateTime(QDate(2025, 3, 4), QTime(12, 0));
    item.filePath = filePath;
    return item;
}

// Builds the expected fallback as kind word, bullet (U+2022) and date, formatted by the same
// CaptureText function the card dates use.
QString fallbackTitle(const QString &word, const VeskItem &item)
{
    return word + QStringLiteral(" \u2022 ") + CaptureText::abbreviatedDate(item.createdAt);
}

const QString kUuidText = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");

struct DisplayTitleCase
{
    QString title;
    VeskKind kind;
    std::optional<QString> shown; // none: the fallback title
};

TEST(VeskItemDisplay, DisplayTitleKeepsWhatPeopleWroteAndReplacesMachineNames)
{
    // Known extensions are dropped, but ".final" and ".gz" stay. Underscores become single spaces.
    // A run of six digits counts as a machine number and five do not: "Invoice 123456" becomes
    // "Invoice", while "Invoice 12345" is kept whole. When only a generic word, an identifier or
    // nothing remains, the fallback is shown, as for "123456.pdf" against "12345.jpg".
    const QVector<DisplayTitleCase> cases{
        {"IMG_0001.HEIC", VeskKind::image, std::nullopt},
        {"IMG_0001", VeskKind::image, std::nullopt},
        {"Photo album", VeskKind::text, std::nullopt},
        {"File", VeskKind::file, std::nullopt},
        {"Scan", VeskKind::file, std::nullopt},
        {kUuidText + ".jpg", VeskKind::image, std::nullopt},
        {"Vesk-Clipboard-" + kUuidText + ".png", VeskKind::image, std::nullopt},
        {"Invoice 123456", VeskKind::file, "Invoice"},
        {"Invoice 12345", VeskKind::file, "Invoice 12345"},
        {"0123456789.jpg", VeskKind::image, std::nullopt},
        {"123456.pdf", VeskKind::file, std::nullopt},
        {"12345.jpg", VeskKind::image, "12345"},
        {"my_holiday__photos.png", VeskKind::image, "my holiday photos"},
        {"__init__", VeskKind::text, "init"},
        {"report.final", VeskKind::file, "report.final"},
        {"notes.TXT", VeskKind::file, "notes"},
        {"archive.tar.gz", VeskKind::file, "archive.tar.gz"},
        {"  Trip to Lyon.pages \n", VeskKind::file, "Trip to Lyon"},
        {"scan-deadbeefcafe01", VeskKind::file, std::nullopt},
        {"", VeskKind::url, std::nullopt},
        {" \n\t", VeskKind::activity, std::nullopt},
    };
    // The fallback word follows the kind, and a url memory is called "Link".
    const QHash<VeskKind, QString> words{{VeskKind::text, "Text"},   {VeskKind::url, "Link"},
                                         {VeskKind::image, "Image"}, {VeskKind::file, "File"},
                                         {VeskKind::activity, "Activity"}};
    for (const DisplayTitleCase &entry : cases) {
        const VeskItem item = displayItem(entry.title, entry.kind);
        const QString expected = entry.shown ? *entry.shown : fallbackTitle(words.value(entry.kind), item);
        EXPECT_EQ(item.displayTitle(), expected) << entry.title.toStdString();
    }
}

TEST(VeskItemDisplay, FallbackDateIsTheAbbreviatedCreationDateOfTheLocale)
{
    // A default-constructed QLocale copies the current default. The expectation below does not
    // stop the test when it fails, so the old locale is put back either way.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(displayItem("Photo album").displayTitle(), QStringLiteral("Text \u2022 Mar 4, 2025"));
    QLocale::setDefault(previous);
}

struct FileFormatCase
{
    std::optional<QString> filePath;
    QString badge;
    QString symbol;
};

TEST(VeskItemDisplay, FormatWordAndSymbolFollowTheStoredFilesExtensionAlone)
{
    // Letter case in the extension does not matter. An extension without a word of its own is
    // shown in capitals, such as "GZ" for "archive.tar.gz", where only the last part counts.
    // Without an extension the badge is "FILE", and the dot in the folder name "a.d" must not be
    // mistaken for one.
    const QVector<FileFormatCase> cases{
        {"/lib/a/Sheet.NUMBERS", "SHEET", "tablecells"},
        {"/lib/a/photo.heic", "HEIC", "doc"},
        {"/lib/a/archive.tar.gz", "GZ", "doc"},
        {std::nullopt, "FILE", "doc"},
        {"/lib/a/README", "FILE", "doc"},
        {"/lib/a.d/README", "FILE", "doc"},
        {"/lib/a/paper.pdf", "PDF", "doc.richtext"},
        {"/lib/a/bundle.zip", "ZIP", "archivebox"},
        {"/lib/a/letter.rtf", "DOC", "doc.text"},
        {"/lib/a/notes.md", "TEXT", "doc.text"},
        {"/lib/a/talk.pptx", "SLIDES", "rectangle.on.rectangle"},
        {"/lib/a/clip.M4V", "VIDEO", "film"},
        {"/lib/a/voice.aac", "AUDIO", "waveform"},
    };
    // No file is created at these paths, so the answers have to come from the path text.
    for (const FileFormatCase &entry : cases) {
        // The kind never changes the answer.
        for (VeskKind kind : {VeskKind::image, VeskKind::file}) {
            const VeskItem item = displayItem("x", kind, entry.filePath);
            EXPECT_EQ(item.formatBadge(), entry.badge) << entry.filePath.value_or("none").toStdString();
            EXPECT_EQ(item.symbolName(), entry.symbol) << entry.filePath.value_or("none").toStdString();
        }
    }
}

TEST(VeskItemDisplay, ImageLikeAndRichWebContent)
{
    // The image kind is enough by itself. Other kinds need a stored file with a picture extension:
    // SVG does not count, nor does a title that merely looks like a file name.
    EXPECT_TRUE(displayItem("x", VeskKind::image).isImageLike());
    EXPECT_TRUE(displayItem("x", VeskKind::file, "/lib/photo.JPG").isImageLike());
    EXPECT_TRUE(displayItem("x", VeskKind::file, "/lib/photo.webp").isImageLike());
    EXPECT_FALSE(displayItem("x", VeskKind::file, "/lib/drawing.svg").isImageLike());
    EXPECT_FALSE(displayItem("photo.jpg", VeskKind::file).isImageLike());

    VeskItem marked = displayItem("Clip");
    // The marker is matched with exact case, unlike the extensions below, so the same word in
    // capitals is ordinary text.
    marked.searchableText = QStringLiteral("page __vesk_source_html__ text");
    EXPECT_TRUE(marked.isRichWebContent());
    marked.searchableText = QStringLiteral("__VESK_SOURCE_HTML__");
    EXPECT_FALSE(marked.isRichWebContent());
    // An HTML extension counts in the title as well as in the stored path, but the bare word
    // "html" does not.
    EXPECT_TRUE(displayItem("Saved page.HTM").isRichWebContent());
    EXPECT_TRUE(displayItem("Page", VeskKind::file, "/lib/page.Html").isRichWebContent());
    EXPECT_FALSE(displayItem("Page", VeskKind::file, "/lib/page.xhtml").isRichWebContent());
    EXPECT_FALSE(displayItem("html notes").isRichWebContent());
}

TEST(VeskItemDisplay, FileCreationDateIsGoneWithTheFile)
{
    const QString path = writeTempFile(QStringLiteral("created.txt"), "x");
    const VeskItem item = displayItem("x", VeskKind::file, path);
    const QDateTime birth = QFileInfo(path).birthTime();
    // Where the file system keeps no creation time, only the checks after the removal apply.
    if (birth.isValid())
        EXPECT_EQ(item.fileCreationDate(), birth);
    ASSERT_TRUE(QFile::remove(path));
    // The same item answered before, so the date is read from the disk at each call and not kept
    // in the item.
    EXPECT_FALSE(item.fileCreationDate().has_value());
    EXPECT_FALSE(displayItem("x").fileCreationDate().has_value());
}

} // namespace
