/*
 * Checks how stored items are narrowed down to those that can be imported as receipts. The tests
 * build items in memory, backed by small files on disk, and pass them through the candidate list,
 * which selects by kind, file extension and file existence and puts the newest first. Search and
 * the lookup of chosen files then work on that finished list and must keep its order. Files are
 * written before the list is built, because an item whose file is missing drops out.
 */
#include "receipts/PoolReceiptCandidates.h"

#include "library/DatabaseTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using DatabaseTesting::utc;

namespace {

VeskItem poolMemory(const char *title, VeskKind kind, const QDateTime &created, const std::optional<QString> &file)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QString::fromUtf8(title);
    item.kind = kind;
    item.createdAt = created;
    item.filePath = file;
    return item;
}

// Writes a one-byte file, so the name and not the content decides whether an item qualifies: the
// "pictures" and "PDFs" here are no real ones.
QString poolFile(const char *name)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/pool/") + QString::fromUtf8(name);
    writeTestFile(path, "x");
    return path;
}

QStringList poolTitles(const QVector<VeskItem> &items)
{
    QStringList titles;
    for (const VeskItem &item : items)
        titles << item.title;
    return titles;
}

} // namespace

TEST(PoolReceiptCandidatesTest, OnlyExistingPicturesAndPdfsOfImageAndFileMemories)
{
    TestEnvironment::resetFolders();
    const QDateTime when = utc(2026, 1, 1);
    // Each rejected item fails for one reason: a wrong or absent extension, a file that is not
    // there, no path, an empty path, or a kind other than image and file. "note" and "link" have a
    // usable picture and fail by kind alone. "scan.PDF" shows that the extension's case does not
    // matter.
    const QVector<VeskItem> items = {
        poolMemory("scan", VeskKind::file, when, poolFile("scan.PDF")),
        poolMemory("photo", VeskKind::image, when, poolFile("photo.png")),
        poolMemory("heic", VeskKind::image, when, poolFile("shot.heic")),
        poolMemory("text file", VeskKind::file, when, poolFile("notes.txt")),
        poolMemory("document", VeskKind::file, when, poolFile("letter.docx")),
        poolMemory("bare", VeskKind::file, when, poolFile("noextension")),
        poolMemory("gone", VeskKind::image, when, TestEnvironment::tempDir() + QStringLiteral("/missing.png")),
        poolMemory("no path", VeskKind::image, when, std::nullopt),
        poolMemory("empty path", VeskKind::image, when, QString()),
        poolMemory("note", VeskKind::text, when, poolFile("note.png")),
        poolMemory("link", VeskKind::url, when, poolFile("link.png")),
    };
    QStringList titles = poolTitles(PoolReceiptCandidates::candidates(items));
    // The items share one date and their order is the next test's subject, so only the set of
    // titles is compared.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("heic"), QStringLiteral("photo"), QStringLiteral("scan")}));
}

TEST(PoolReceiptCandidatesTest, NewestFirstThenTitlesByValueAndStable)
{
    TestEnvironment::resetFolders();
    const QString file = poolFile("a.png");
    const QDateTime same = utc(2026, 1, 5);
    VeskItem first = poolMemory("Twin", VeskKind::image, same, file);
    first.note = QStringLiteral("first");
    VeskItem second = poolMemory("twin", VeskKind::image, same, file);
    second.note = QStringLiteral("second");
    const QVector<VeskItem> items = {
        poolMemory("Old", VeskKind::image, utc(2026, 1, 1), file),
        poolMemory("Scan 10", VeskKind::image, same, file),
        first,
        poolMemory("Newest", VeskKind::file, utc(2026, 1, 9), file),
        poolMemory("Scan 9", VeskKind::image, same, file),
        second,
    };
    const QVector<VeskItem> ordered = PoolReceiptCandidates::candidates(items);
    // Four items share 5 January. Numbers in titles compare by value, so "Scan 9" precedes "Scan
    // 10", which plain text order would reverse. "Twin" and "twin" count as equal and keep their
    // input order.
    EXPECT_EQ(poolTitles(ordered), (QStringList{QStringLiteral("Newest"), QStringLiteral("Scan 9"),
                                                QStringLiteral("Scan 10"), QStringLiteral("Twin"),
                                                QStringLiteral("twin"), QStringLiteral("Old")}));
    EXPECT_EQ(ordered[3].note, QStringLiteral("first"));
}

TEST(PoolReceiptCandidatesTest, SearchAndChosenFilesKeepCandidateOrder)
{
    TestEnvironment::resetFolders();
    VeskItem lunch = poolMemory("Lunch receipt", VeskKind::image, utc(2026, 1, 3), poolFile("lunch.png"));
    VeskItem fuel = poolMemory("Fuel", VeskKind::image, utc(2026, 1, 2), poolFile("fuel.jpg"));
    // The accented letter is written as its two UTF-8 bytes. The plain query "cafe" below has to
    // find it, and only in this text, since title and file name say "fuel".
    fuel.searchableText = QString::fromUtf8("Caf\xc3\xa9 total 12.00");
    VeskItem deed = poolMemory("Deed", VeskKind::file, utc(2026, 1, 1), poolFile("deed.pdf"));
    const QVector<VeskItem> candidates = PoolReceiptCandidates::candidates({deed, lunch, fuel});

    EXPECT_EQ(poolTitles(PoolReceiptCandidates::filtered(candidates, QStringLiteral("  LUNCH "))),
              QStringList{QStringLiteral("Lunch receipt")});
    EXPECT_EQ(poolTitles(PoolReceiptCandidates::filtered(candidates, QStringLiteral("cafe"))),
              QStringList{QStringLiteral("Fuel")});
    EXPECT_EQ(poolTitles(PoolReceiptCandidates::filtered(candidates, QStringLiteral("deed.pdf"))),
              QStringList{QStringLiteral("Deed")});
    EXPECT_EQ(PoolReceiptCandidates::filtered(candidates, QStringLiteral(" ")).size(), 3);
    EXPECT_TRUE(PoolReceiptCandidates::filtered(candidates, QStringLiteral("zzz")).isEmpty());

    // The ids are given deed first, yet lunch comes out first, because the result follows the
    // candidate list: 3 January before 1 January.
    EXPECT_EQ(PoolReceiptCandidates::chosenFiles(candidates, {deed.id, lunch.id}),
              (QStringList{*lunch.filePath, *deed.filePath}));
    EXPECT_TRUE(PoolReceiptCandidates::chosenFiles(candidates, {QUuid::createUuid()}).isEmpty());
}
