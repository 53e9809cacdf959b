/*
 * Checks, by tables of names, how a file name becomes a title. Names of the app's own pattern
 * yield a kind word, other machine-made names are told from human ones, and the cleaned title
 * keeps the words left once ids, timestamps and the extension are gone. When nothing readable is
 * left, the title is a kind word with the date, which the tests build through CaptureText instead
 * of spelling it out.
 */
#include "capture/CaptureText.h"
#include "capture/FileNameTitles.h"

#include <gtest/gtest.h>

namespace {

// Only the kind is set, as it helps to choose the fallback word: "IMG_1234" becomes Text for one
// kind and Link for another.
VeskItem itemOfKind(VeskKind kind)
{
    VeskItem item;
    item.kind = kind;
    return item;
}

const QDateTime date(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime);

QString dated(const QString &word)
{
    return word + QStringLiteral(" \u2022 ") + CaptureText::abbreviatedDate(date);
}

} // namespace

TEST(FileNameTitles, GeneratedNames)
{
    struct Case { QString name; std::optional<QString> word; };
    // The word is mapped, not copied: Image gives Photo and Video gives File. Case and the choice
    // of hyphen or underscore do not matter, but the digit counts do: a time of five digits,
    // 10150, is no generated name.
    const Case cases[] = {
        {"Vesk-Photo-2024-05-01-101500-1A2B3C4D.jpg", "Photo"},
        {"Vesk-Image-2024-05-01-101500-1A2B3C4D.png", "Photo"},
        {"vesk-note-2024-05-01-101500-1a2b3c4d.txt", "Note"},
        {"Vesk-Document-2024-05-01-101500-1A2B3C4D-ABCD.pdf", "Document"},
        {"Vesk_Video_2024_05_01_101500_1A2B3C4D.mov", "File"},
        {"Vesk-Photo-2024-05-01-10150-1A2B3C4D.jpg", std::nullopt},
        {"Holiday.jpg", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileNameTitles::kindWordFromGeneratedName(c.name), c.word);
    }
}

TEST(FileNameTitles, MachineGeneratedNames)
{
    struct Case { QString name; bool machine; };
    // The near misses mark the limits. IMG needs digits after it, and 123456789 alone does not
    // count, while the eight digits of 20240501 after a word do.
    const Case cases[] = {
        {"IMG_4821.JPG", true},
        {"PXL20240501.jpg", true},
        {"Screenshot 20240501.png", true},
        {"IMG.jpg", false},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301.heic", true},
        {"notes 3f2504e0-4f89-11d3-9a0c-0305e82c3301.txt", true},
        {"Trip_Notes_20240501.txt", true},
        {"scan-a1b2c3d4e5f6.pdf", true},
        {"Holiday 2024.png", false},
        {"123456789.pdf", false},
        {"deadbeef-00.bin", true},
        {"Vesk-Photo-2024-05-01-101500-1A2B3C4D.jpg", true},
        {"Vesk-Photo-2024-05-01-10150-1A2B3C4D.jpg", false},
        {"Meeting notes.txt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileNameTitles::isMachineGeneratedName(c.name), c.machine);
    }
}

TEST(FileNameTitles, CleanedTitles)
{
    struct Case { QString name; VeskKind kind; QString title; };
    // A name need not count as machine-made to lose its title: 123456789.pdf and IMG.jpg also fall
    // back to a dated word. The extension can refine that word, so a bmp image is Image where a
    // jpg is Photo. In "Report_..._final.docx" the extension and the id go and the underscores
    // become spaces, leaving "Report final". Only the last suffix is cut, so archive.tar.gz keeps
    // "archive.tar".
    const Case cases[] = {
        {"Vesk-Photo-2024-05-01-101500-1A2B3C4D.jpg", VeskKind::image, dated("Photo")},
        {"Vesk-Image-2024-05-01-101500-1A2B3C4D.jpg", VeskKind::image, dated("Photo")},
        {"vesk-note-2024-05-01-101500-1a2b3c4d.txt", VeskKind::file, dated("Note")},
        {"Vesk_Video_2024_05_01_101500_1A2B3C4D.mov", VeskKind::file, dated("File")},
        {"IMG_4821.JPG", VeskKind::image, dated("Photo")},
        {"IMG.jpg", VeskKind::image, dated("Photo")},
        {"3F2504E0-4F89-11D3-9A0C-0305E82C3301.heic", VeskKind::image, dated("Photo")},
        {"Trip_Notes_20240501.txt", VeskKind::file, "Trip Notes"},
        {"Holiday 2024.png", VeskKind::image, "Holiday 2024"},
        {"123456789.pdf", VeskKind::file, dated("PDF")},
        {"DSC.bmp", VeskKind::image, dated("Image")},
        {" notes.txt", VeskKind::file, "notes"},
        {"IMG_1234", VeskKind::text, dated("Text")},
        {"IMG_1234", VeskKind::url, dated("Link")},
        {"VID_20240501_101500.mp4", VeskKind::file, dated("Video")},
        {"backup-a1b2c3d4e5f6a1b2.zip", VeskKind::file, "backup"},
        {"Report_3f2504e0-4f89-11d3-9a0c-0305e82c3301_final.docx", VeskKind::file, "Report final"},
        {"archive.tar.gz", VeskKind::file, "archive.tar"},
        {"voice 20240501101500.m4a", VeskKind::file, "voice"},
        {"20240501-101500.m4a", VeskKind::file, dated("Audio")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(FileNameTitles::cleanedTitle(c.name, itemOfKind(c.kind), date), c.title);
    }
}
