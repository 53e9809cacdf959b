/*
 * Holds the stored-file index to the answers of the slower full searches while the list of
 * memories changes. Files are gathered from the list into a seed, and note, forget and clear then
 * keep the index in step with changes to the list. Duplicate lookups narrow by size and confirm by
 * hash; version lookups go by title and extension. The index returns sets without order, so the
 * tests walk the list to pick the first match, as the full searches do. Changes reported before
 * seeding must outlive the seed.
 */
#include "capture/FileDigest.h"
#include "capture/ImportedFile.h"
#include "capture/StoredFileIndex.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

// The path is stored as given and need not exist, and a fresh id on each call keeps memories with
// equal paths or titles apart.
VeskItem storedItem(const QString &path, const QString &title = {})
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::file;
    item.filePath = path;
    item.title = title;
    return item;
}

// Every memory of `items` with a stored file, gathered in one slice.
QVector<StoredFileIndex::StoredFile> storedFilesOf(const QVector<VeskItem> &items)
{
    StoredFileIndex::Gathering gathering;
    gathering.gather(items, items.size());
    return gathering.take();
}

// Hashes are written as lower-case hex text.
QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

namespace {

// The first memory in list order among those the size index lets through, as the import picks it.
std::optional<QUuid> throughSizes(StoredFileIndex &sizes, const QVector<VeskItem> &items, const QString &newPath,
                                  const QString &hash)
{
    // The size picks candidates without reading their contents, then sameBytes keeps those whose
    // bytes have the wanted hash. The size stays empty when newPath can't be read, and candidates
    // must cope with that. The cache of computed hashes is new on each call, so no hash survives a
    // change to a file between steps.
    const std::optional<qint64> size = FileDigest::fileSize(newPath);
    QHash<QString, QString> computed;
    const QSet<QUuid> same = FileDigest::sameBytes(sizes.candidates(size), size, hash, {}, computed);
    for (const VeskItem &item : items)
        if (same.contains(item.id))
            return item.id;
    return std::nullopt;
}

} // namespace

TEST(StoredFileIndex, FindsWhatTheFullSearchFindsWhileTheLibraryChanges)
{
    // The list mixes a memory without a file, two equal files, a decoy of the same ten-byte
    // length, a longer file and a path where no file exists yet.
    VeskItem noFile;
    noFile.id = QUuid::createUuid();
    QVector<VeskItem> items{noFile,
                            storedItem(writeTempFile("decoy", "same bytez")),
                            storedItem(writeTempFile("dup-new", "same bytes")),
                            storedItem(writeTempFile("longer", "other bytes that are longer")),
                            storedItem(writeTempFile("dup-old", "same bytes")),
                            storedItem(TestEnvironment::tempDir() + "/appears-later")};
    StoredFileIndex sizes;
    sizes.seed(storedFilesOf(items));
    // Compares the index with the full search on the same list and returns whether the full search
    // found anything. The caller's expectation on that result shows that a step really covers a
    // match or a miss, since two empty answers would agree as well.
    const auto check = [&](const char *step, const QByteArray &bytes, bool newSizeUnknown = false) {
        SCOPED_TRACE(step);
        const QString newPath = newSizeUnknown ? TestEnvironment::tempDir() + "/not-there" : writeTempFile("new", bytes);
        QHash<QString, QString> cache;
        const std::optional<VeskItem> reference = FileDigest::findExactDuplicate(items, newPath, sha(bytes), cache);
        EXPECT_EQ(throughSizes(sizes, items, newPath, sha(bytes)),
                  reference ? std::optional<QUuid>(reference->id) : std::nullopt);
        return reference.has_value();
    };
    EXPECT_TRUE(check("the newer of two equal files", "same bytes"));
    EXPECT_FALSE(check("same size, other bytes", "same bytex"));
    EXPECT_FALSE(check("no file of that size", "12345"));
    // The new path has no file, so its size is unknown while the hash is still given; the decoy
    // must be found by its bytes alone.
    EXPECT_TRUE(check("new size unknown", "same bytez", true));

    // Added after the sizes were read, then given another file.
    items.prepend(storedItem(writeTempFile("added", "fresh bytes")));
    sizes.note(items.first());
    EXPECT_TRUE(check("a memory added later", "fresh bytes"));
    // "fresh bytes" and "replaced!!!" are both eleven bytes long, so the size can't tell them
    // apart. The old text stops matching only if note replaces the stored path.
    items.first().filePath = writeTempFile("replacement", "replaced!!!");
    sizes.note(items.first());
    EXPECT_FALSE(check("its old file is no longer its", "fresh bytes"));
    EXPECT_TRUE(check("its new file is", "replaced!!!"));

    // The newer duplicate deleted: the older one is found.
    sizes.forget({items.at(3).id});
    items.removeAt(3);
    EXPECT_TRUE(check("after a delete", "same bytes"));

    // A stored file missing when the sizes were read, there later.
    writeTempFile("appears-later", "late file");
    EXPECT_TRUE(check("a file that was missing", "late file"));

    sizes.clear();
    items.clear();
    EXPECT_FALSE(check("after the library was cleared", "same bytes"));
}

// The first import's worker seeds from files gathered earlier on the GUI thread; what the store said in
// between stands.
TEST(StoredFileIndex, ChangesBetweenGatheringAndSeedingStand)
{
    // The three texts, and the replacement below, are ten bytes long, so every lookup has to be
    // settled by id, path and hash rather than by size.
    QVector<VeskItem> items{storedItem(writeTempFile("kept", "kept bytes")),
                            storedItem(writeTempFile("deleted", "gone bytes")),
                            storedItem(writeTempFile("renamed", "old bytes!"))};
    const QVector<StoredFileIndex::StoredFile> gathered = storedFilesOf(items);
    StoredFileIndex sizes;
    EXPECT_FALSE(sizes.isSeeded());
    // These changes reach the index before the seed, whose gathered data still holds the deleted
    // memory and the old path. Seeding must not let the older data win.
    sizes.forget({items.at(1).id});
    items[2].filePath = writeTempFile("replacement", "new bytes!");
    sizes.note(items.at(2));
    sizes.seed(gathered);
    EXPECT_TRUE(sizes.isSeeded());

    const auto found = [&](const QByteArray &bytes) {
        return throughSizes(sizes, items, writeTempFile("new", bytes), sha(bytes));
    };
    EXPECT_EQ(found("kept bytes"), std::optional<QUuid>(items.at(0).id));
    // The deleted memory is still in items here, so it would be returned if the seed had brought
    // its id back.
    EXPECT_EQ(found("gone bytes"), std::nullopt);
    EXPECT_EQ(found("old bytes!"), std::nullopt);
    EXPECT_EQ(found("new bytes!"), std::optional<QUuid>(items.at(2).id));
}

// Gathered a slice at a time while the store changes the list between slices (and tells the index, as it does),
// the seed holds exactly the memories that have a stored file at the end: none is skipped when the slices'
// boundary moves, and none that was deleted or lost its file comes back.
TEST(StoredFileIndex, GatheredInSlicesWhileTheLibraryChanges)
{
    struct Case
    {
        const char *name;
        std::function<void(QVector<VeskItem> &, StoredFileIndex &)> change;
    };
    // No files are written at these paths; the test asks which ids the index contains, not what
    // the files hold.
    const auto withFile = [](int n) { return storedItem(QStringLiteral("/library/%1.txt").arg(n)); };
    const Case cases[] = {
        {"nothing changes", [](QVector<VeskItem> &, StoredFileIndex &) {}},
        {"one added at the front",
         [&](QVector<VeskItem> &items, StoredFileIndex &index) {
             items.prepend(withFile(100));
             index.note(items.first());
         }},
        {"a hundred added at the front",
         [&](QVector<VeskItem> &items, StoredFileIndex &index) {
             // A hundred new entries push the first gathered memories far beyond the next slice of
             // four, so a remembered position alone would no longer fit the list.
             for (int n = 0; n < 100; ++n) {
                 items.prepend(withFile(200 + n));
                 index.note(items.first());
             }
         }},
        {"one deleted before the boundary",
         [](QVector<VeskItem> &items, StoredFileIndex &index) {
             // Removing position 1 moves the memory at position 4 to 3. Gathering that simply went
             // on at 4 would skip it.
             index.forget({items.at(1).id});
             items.removeAt(1);
         }},
        {"the boundary deleted",
         [](QVector<VeskItem> &items, StoredFileIndex &index) {
             // Position 3 is the last entry of the first slice, the very one next to where
             // gathering goes on.
             index.forget({items.at(3).id});
             items.removeAt(3);
         }},
        {"a gathered one loses its file",
         [](QVector<VeskItem> &items, StoredFileIndex &index) {
             // This memory was gathered with a file, so the later note without one has to outweigh
             // the seed.
             items[0].filePath.reset();
             index.note(items.at(0));
         }},
        {"the library cleared",
         [](QVector<VeskItem> &items, StoredFileIndex &index) {
             items.clear();
             index.clear();
         }},
    };
    for (const Case &c : cases) {
        QVector<VeskItem> items;
        // Positions 2, 6 and 10 lose their file, so each slice of four from the unchanged list has
        // one memory that must not enter the index.
        for (int n = 0; n < 12; ++n) {
            items.append(withFile(n));
            if (n % 4 == 2)
                items.last().filePath.reset();
        }
        // The copy keeps the ids of memories that the change deletes, which the last loop needs to
        // prove them absent.
        const QVector<VeskItem> before = items;
        StoredFileIndex index;
        StoredFileIndex::Gathering gathering;
        // Four of twelve entries are read, so gathering reports that it isn't finished. The change
        // then falls between two slices, and the loop goes on until gather returns true, also for
        // a list that has been emptied.
        EXPECT_FALSE(gathering.gather(items, 4)) << c.name;
        c.change(items, index);
        while (!gathering.gather(items, 4)) {
        }
        index.seed(gathering.take());
        for (const VeskItem &item : items)
            EXPECT_EQ(index.contains(item.id), item.filePath.has_value()) << c.name;
        for (const VeskItem &item : before)
            if (std::none_of(items.begin(), items.end(), [&](const VeskItem &now) { return now.id == item.id; }))
                EXPECT_FALSE(index.contains(item.id)) << c.name;
    }
}

TEST(StoredFileIndex, VersionSiblingsAreWhatTheFullSearchFindsWhileTheLibraryChanges)
{
    const QString folder = TestEnvironment::tempDir();
    VeskItem noFile;
    noFile.id = QUuid::createUuid();
    noFile.title = QStringLiteral("Budget final");
    QVector<VeskItem> items{noFile,
                            storedItem(folder + "/a.pdf", QStringLiteral("Budget v2")),
                            storedItem(folder + "/b.docx", QStringLiteral("Budget")),
                            storedItem(folder + "/c.PDF", QStringLiteral("budget (1)")),
                            storedItem(folder + "/d.pdf", QStringLiteral("Holiday plan")),
                            storedItem(folder + "/e", QStringLiteral("notes draft")),
                            storedItem(folder + "/f.pdf", QStringLiteral("ab"))};
    StoredFileIndex index;
    index.seed(storedFilesOf(items));
    // Picks the first sibling in list order, because the set has no order, and compares it with
    // the full search. The returned value tells whether that search found one.
    const auto check = [&](const char *step, const QString &newName) {
        SCOPED_TRACE(step);
        const std::optional<VeskItem> reference = findVersionSibling(items, newName);
        const QSet<QUuid> siblings = index.versionSiblings(newName);
        std::optional<QUuid> first;
        for (const VeskItem &item : items)
            if (!first && siblings.contains(item.id))
                first = item.id;
        EXPECT_EQ(first, reference ? std::optional<QUuid>(reference->id) : std::nullopt);
        return reference.has_value();
    };
    // The matches are "Budget v2" in a.pdf and "budget (1)" in c.PDF. "Budget" in b.docx has
    // another extension, and "Budget final" has no file.
    EXPECT_TRUE(check("the first of two, extensions in any case", "Budget FINAL copy.pdf"));
    EXPECT_FALSE(check("another extension", "Budget.xlsx"));
    EXPECT_TRUE(check("no extension", "Notes (2)"));
    // Without its version mark the name is "ab", equal to the title of f.pdf, but too short to
    // count as a match.
    EXPECT_FALSE(check("a name too short", "ab v3.pdf"));
    EXPECT_FALSE(check("nothing alike", "Receipt.pdf"));

    // The rename takes a.pdf out of the budget group, leaving c.PDF as the match, and puts it
    // ahead of d.pdf for "Holiday plan".
    items[1].title = QStringLiteral("Holiday plan rev2");
    index.note(items[1]);
    EXPECT_TRUE(check("after a rename, the other one", "budget.pdf"));
    EXPECT_TRUE(check("the renamed one", "holiday plan.pdf"));
    items[4].filePath = folder + "/d.txt";
    index.note(items[4]);
    EXPECT_TRUE(check("after its file changed extension", "holiday plan final.pdf"));
    items.append(storedItem(folder + "/g.pdf", QStringLiteral("Receipt 2")));
    index.note(items.last());
    EXPECT_TRUE(check("a memory added later", "Receipt.pdf"));
    // c.PDF was the last budget memory with a pdf file; b.docx remains but doesn't match the
    // extension.
    index.forget({items[3].id});
    items.removeAt(3);
    EXPECT_FALSE(check("after a delete", "budget.pdf"));
}
