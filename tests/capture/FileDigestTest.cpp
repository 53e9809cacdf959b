/*
 * Checks the SHA-256 digests of files and the search for a stored item whose file holds the same
 * bytes as a new one. Expected digests are computed from the bytes in memory and compared with
 * those read back from temporary files. The search takes the items in order, the new file's path
 * and digest, and a cache that the caller owns, keyed by the text of the item's id. Looking into
 * that cache afterwards tells which stored files were hashed.
 */
#include "capture/FileDigest.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Each call makes a fresh id, so items over equal bytes keep separate cache entries and can be
// told apart in the result.
VeskItem storedItem(const QString &path)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::file;
    item.filePath = path;
    return item;
}

QString sha(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(FileDigest, HexStringIsLowerCaseWithoutSeparators)
{
    EXPECT_EQ(FileDigest::hexString(QByteArray::fromHex("00ff10AB")), QStringLiteral("00ff10ab"));
}

TEST(FileDigest, KnownDigestsAndFilesOverSeveralChunks)
{
    struct Case { const char *name; QByteArray bytes; };
    // Two full chunks and a remainder, so the last read is a partial one. The buffer starts
    // uninitialized, and the loop below has to fill every byte.
    QByteArray large(int(FileDigest::chunkSize * 2 + 12345), Qt::Uninitialized);
    // 131 and 251 share no factor, so the pattern (0, 131, 11, 142, ...) repeats only after 251
    // bytes.
    for (int i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) % 251);
    const Case cases[] = {
        {"empty", QByteArray()},
        {"abc", QByteArray("abc")},
        {"exact-chunk", QByteArray(int(FileDigest::chunkSize), 'x')},
        {"large", large},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto digest = FileDigest::sha256Hex(writeTempFile(c.name, c.bytes));
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, sha(c.bytes));
        EXPECT_EQ(digest->size(), 64);
    }
    // A fixed digest for no bytes, which does not lean on the helper above. The ASSERT in the loop
    // ends the test first if no digest came back for an empty file.
    EXPECT_EQ(*FileDigest::sha256Hex(writeTempFile("e", {})),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A missing path and a folder both give no value, which keeps them apart from the digest of an
    // empty file.
    EXPECT_FALSE(FileDigest::sha256Hex(TestEnvironment::tempDir() + "/missing"));
    EXPECT_FALSE(FileDigest::sha256Hex(TestEnvironment::tempDir()));
}

TEST(FileDigest, DuplicatesAreFoundBySizeThenDigest)
{
    const QString newFile = writeTempFile("new.txt", "same bytes");
    const QString hash = sha("same bytes");
    const VeskItem other = storedItem(writeTempFile("other.bin", "other bytes that are longer"));
    // Ten bytes, as many as "same bytes", so the size lets it through and only the digest rules it
    // out.
    const VeskItem sameSizeDifferent = storedItem(writeTempFile("decoy.md", "same bytez"));
    const VeskItem duplicate = storedItem(writeTempFile("renamed.pdf", "same bytes"));
    const VeskItem olderDuplicate = storedItem(writeTempFile("older.doc", "same bytes"));
    // An item with an id but no file path: the search has to pass over it and go on.
    VeskItem noFile;
    noFile.id = QUuid::createUuid();

    QHash<QString, QString> cache;
    // The order of the list decides the winner. The search stops at the first match, so the older
    // duplicate behind it is never hashed.
    const auto found =
        FileDigest::findExactDuplicate({noFile, other, sameSizeDifferent, duplicate, olderDuplicate}, newFile, hash, cache);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, duplicate.id) << "the newer of two equal memories wins";
    EXPECT_FALSE(cache.contains(uuidText(other.id))) << "another size is never hashed";
    EXPECT_EQ(cache.value(uuidText(sameSizeDifferent.id)), sha("same bytez"));
    EXPECT_EQ(cache.value(uuidText(duplicate.id)), hash);
    EXPECT_FALSE(cache.contains(uuidText(olderDuplicate.id)));
}

TEST(FileDigest, DuplicateCases)
{
    struct Case {
        const char *name;
        QByteArray newBytes;
        QByteArray storedBytes;
        bool deleteStored;
        bool newSizeUnknown;
        bool expected;
    };
    const Case cases[] = {
        {"equal bytes", "hello", "hello", false, false, true},
        {"empty files", "", "", false, false, true},
        {"different size", "hello", "hello!", false, false, false},
        {"stored file deleted", "hello", "hello", true, false, false},
        {"new size unknown", "hello", "hello", false, true, true},
        {"new size unknown, other bytes", "hello", "world!", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        const QString stored = writeTempFile("stored", c.storedBytes);
        const VeskItem item = storedItem(stored);
        QHash<QString, QString> cache;
        // A deleted file's cached digest must not be consulted.
        if (c.deleteStored) {
            cache.insert(uuidText(item.id), sha(c.newBytes));
            QFile::remove(stored);
        }
        // Nothing is ever written at "/gone", so its size cannot be read and size cannot rule out
        // any item. "world!" is then hashed although "hello" is shorter.
        const QString newPath =
            c.newSizeUnknown ? TestEnvironment::tempDir() + "/gone" : writeTempFile("new", c.newBytes);
        const bool found = FileDigest::findExactDuplicate({item}, newPath, sha(c.newBytes), cache).has_value();
        EXPECT_EQ(found, c.expected);
        if (c.newSizeUnknown)
            EXPECT_TRUE(cache.contains(uuidText(item.id))) << "every stored file is compared by digest";
    }
}

TEST(FileDigest, CachedDigestOutlivesAChangeOfTheStoredFile)
{
    const QString stored = writeTempFile("stored", "aaaa");
    const VeskItem item = storedItem(stored);
    QHash<QString, QString> cache;
    EXPECT_TRUE(FileDigest::findExactDuplicate({item}, writeTempFile("new1", "aaaa"), sha("aaaa"), cache));
    // The new bytes have the same length, so the size check still passes and the digest cached
    // under the item's id decides. "aaaa" therefore goes on matching and "bbbb" does not, until
    // the entry is dropped from the cache.
    writeTempFile("stored", "bbbb");
    EXPECT_TRUE(FileDigest::findExactDuplicate({item}, writeTempFile("new2", "aaaa"), sha("aaaa"), cache));
    EXPECT_FALSE(FileDigest::findExactDuplicate({item}, writeTempFile("new3", "bbbb"), sha("bbbb"), cache));
}
