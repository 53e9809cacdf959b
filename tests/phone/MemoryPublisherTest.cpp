/*
 * Publishes a memory library into the phone's folder and reads the result back by opening the
 * sealed files with the test key. A test sets up the keychain, the container and a store, runs one
 * publish to its end, and then checks the outcome, the index and the files on disk. The outcome
 * holds a count on success and an error text on failure, and a count of zero is a success. Phone
 * edits are taken in before the index is built, and a failed attachment leaves the previous index
 * and the older attachments in place.
 */
#include "PhoneStoreTest.h"
#include "phone/NolvarisMemoryPublisher.h"
#include "values/DateCoding.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

class PublisherTest : public PhoneStoreTest
{
protected:
    // The edits are read on the pool and applied on this thread: the event loop turns meanwhile.
    NolvarisPublishOutcome publishNow()
    {
        const QFuture<NolvarisPublishOutcome> future = NolvarisMemoryPublisher::publish(*store);
        // Waiting has to keep the event loop turning. Calling result() straight away would block
        // this thread, and the part of the work that is applied here could not run.
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 20000));
        return future.result();
    }

    // The records of the sealed index, opened with the paired key.
    QJsonArray publishedIndex() const
    {
        // A missing index, or one that does not open with the key, becomes an empty array, so a
        // test fails on the size instead of reading an absent value.
        const std::optional<QByteArray> json =
            openPhoneFile(phoneMemoriesPath() + QStringLiteral("/memories-index-v1.enc"), phoneTestKey());
        if (!json)
            return {};
        return QJsonDocument::fromJson(*json).array();
    }

    QString memoriesEntry(const QString &name) const { return phoneMemoriesPath() + QLatin1Char('/') + name; }

    // A stored file of `size` bytes beginning with `head`.
    QString storedFile(const QString &name, qint64 size, const QByteArray &head = "head")
    {
        const QString path = TestEnvironment::tempDir() + QStringLiteral("/stored/") + name;
        writeTestFile(path, head);
        QFile file(path);
        // Cuts the file or fills it up with zero bytes: "head" resized to 10 keeps its 4 bytes and
        // gains 6 zeros.
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    // The minutes set the creation time and with it the place in the index, since newer memories
    // come first.
    VeskItem publishable(const QString &title, VeskKind kind = VeskKind::text, int minutes = 0)
    {
        VeskItem item = makeItem(title, utc(2026, 3, 1, 9, minutes), kind);
        item.searchableText = title;
        return item;
    }

};

} // namespace

TEST_F(PublisherTest, WithoutAKeyNothingIsTouched)
{
    keychain.secret.reset();
    openPhoneStore({publishable(QStringLiteral("Lake"))});
    const NolvarisPublishOutcome outcome = publishNow();
    // No count is not the same as a count of zero, which an empty library gives.
    EXPECT_FALSE(outcome.count);
    EXPECT_EQ(outcome.error, QStringLiteral("Pair the iPhone with Pellivar before publishing memories."));
    // The folder must not even be created, so the key has to be looked up before any directory is
    // made.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents")));
}

TEST_F(PublisherTest, ALockedKeyringIsToldApartFromAMissingKey)
{
    keychain.locked = true;
    openPhoneStore({publishable(QStringLiteral("Lake"))});
    const NolvarisPublishOutcome outcome = publishNow();
    EXPECT_FALSE(outcome.count);
    // The key may well exist here, so the user is told to unlock the keyring instead of pairing
    // again.
    EXPECT_EQ(outcome.error, QStringLiteral("Unlock your login keyring before publishing memories."));
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents")));
}

TEST_F(PublisherTest, WithoutAContainerTheErrorIsPassedOn)
{
    // The key is in place and only the container is gone, which has to surface as its own error
    // text.
    QDir(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")).removeRecursively();
    openPhoneStore({});
    EXPECT_EQ(publishNow().error,
              QStringLiteral("NOLVARIS iCloud Drive is unavailable. Confirm iCloud Drive is enabled for both apps."));
}

TEST_F(PublisherTest, PublishesTheLibraryNewestFirstWithAttachmentsUpToTheLimit)
{
    // The six memories run from minute 50 down to minute 5, the order expected in the index. The
    // blanks around this title must survive, as titles are published untrimmed.
    VeskItem note = publishable(QStringLiteral(" Lake day "), VeskKind::text, 50);
    note.text = QStringLiteral("Swim");
    note.note = QStringLiteral("with Ana");
    note.searchableText = QString(15001, QLatin1Char('s'));
    VeskItem atLimit = publishable(QStringLiteral("At limit"), VeskKind::file, 40);
    // The limit includes its own value: 20,000,000 bytes are still attached. With one byte more,
    // as in the next memory, the memory is published without its file.
    atLimit.filePath = storedFile(QStringLiteral("limit.bin"), 20'000'000, "exact");
    VeskItem overLimit = publishable(QStringLiteral("Over limit"), VeskKind::image, 30);
    overLimit.filePath = storedFile(QStringLiteral("over.jpg"), 20'000'001);
    VeskItem vanished = publishable(QStringLiteral("Vanished"), VeskKind::file, 20);
    vanished.filePath = TestEnvironment::tempDir() + QStringLiteral("/stored/gone.pdf");
    VeskItem secret = publishable(QStringLiteral("Card"), VeskKind::text, 10);
    // This marker in the searchable text keeps the whole memory out of the index, which is why six
    // are stored and five are counted.
    secret.searchableText = QStringLiteral("card__vesk_secure__number");
    VeskItem combined = publishable(QStringLiteral("Accents"), VeskKind::url, 5);
    // Each round adds one visible character made of two QChars, a letter and a combining accent.
    // It tells a limit on characters from a limit on code units.
    for (int i = 0; i < 15001; ++i)
        combined.searchableText = i == 0 ? QStringLiteral("e\u0301") : combined.searchableText + QStringLiteral("e\u0301");
    openPhoneStore({note, atLimit, overLimit, vanished, secret, combined});

    // Attachments left from an earlier run for memories that lose theirs now.
    writeTestFile(memoriesEntry(NolvarisPhoneMemory::attachmentFileName(overLimit.id)), "old");
    writeTestFile(memoriesEntry(NolvarisPhoneMemory::attachmentFileName(secret.id)), "old");

    const NolvarisPublishOutcome outcome = publishNow();
    ASSERT_EQ(outcome.count, 5) << qPrintable(outcome.error);
    const QJsonArray index = publishedIndex();
    ASSERT_EQ(index.size(), 5);
    QStringList titles;
    for (const QJsonValue &value : index)
        titles << value.toObject().value(QStringLiteral("title")).toString();
    EXPECT_EQ(titles, (QStringList{" Lake day ", "At limit", "Over limit", "Vanished", "Accents"}));

    const QJsonObject first = index.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), uuidText(note.id));
    EXPECT_EQ(first.value(QStringLiteral("kind")).toString(), QStringLiteral("Text"));
    EXPECT_EQ(first.value(QStringLiteral("details")).toString(), QStringLiteral("with Ana"));
    EXPECT_EQ(first.value(QStringLiteral("body")).toString(), QStringLiteral("Swim"));
    // One character over the limit of 15000 is cut off.
    EXPECT_EQ(first.value(QStringLiteral("searchable")).toString().size(), 15000);
    // Dates are written as a number of seconds since the reference date, not as text.
    EXPECT_EQ(first.value(QStringLiteral("createdAt")).toDouble(), DateCoding::secondsSinceReferenceDate(note.createdAt));
    EXPECT_FALSE(first.contains(QStringLiteral("attachmentName")));

    EXPECT_EQ(index.at(1).toObject().value(QStringLiteral("attachmentName")).toString(), QStringLiteral("limit.bin"));
    EXPECT_FALSE(index.at(2).toObject().contains(QStringLiteral("attachmentName")));
    EXPECT_FALSE(index.at(3).toObject().contains(QStringLiteral("attachmentName")));
    EXPECT_EQ(index.at(3).toObject().value(QStringLiteral("body")).toString(), QString());
    const QString accents = index.at(4).toObject().value(QStringLiteral("searchable")).toString();
    // 15000 characters of two units each. A cut at 15000 units would have kept only half of them.
    EXPECT_EQ(accents.size(), 30000);
    EXPECT_TRUE(accents.endsWith(QStringLiteral("e\u0301")));

    const std::optional<QByteArray> attachment =
        openPhoneFile(memoriesEntry(NolvarisPhoneMemory::attachmentFileName(atLimit.id)), phoneTestKey());
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->size(), 20'000'000);
    EXPECT_TRUE(attachment->startsWith("exact"));
    QStringList files = QDir(phoneMemoriesPath()).entryList(QDir::Files);
    // "memories-" sorts before "memory-" because i comes before y. The full list also proves that
    // the two old attachments written above are gone.
    files.sort();
    EXPECT_EQ(files, (QStringList{"memories-index-v1.enc", NolvarisPhoneMemory::attachmentFileName(atLimit.id)}));
}

TEST_F(PublisherTest, CleanUpRemovesOnlyRegularAttachmentFilesNamedByAUuid)
{
    openPhoneStore({});
    const QString upper = uuidText(QUuid::createUuid());
    struct Case { QString name; enum { file, folder, link } type; bool stays; };
    // Only "memory-", a UUID in either letter case and ".enc" make an attachment name, and the
    // ending must be in small letters. A folder or a link stays even when its name fits.
    const Case cases[] = {
        {"memory-" + upper + ".enc", Case::file, false},
        {"memory-" + upper.toLower() + ".enc", Case::file, false},
        {"memory-notes.enc", Case::file, true},
        {"memory-.enc", Case::file, true},
        {"memory-" + uuidText(QUuid::createUuid()) + ".enc", Case::folder, true},
        {"memory-" + uuidText(QUuid::createUuid()) + ".enc", Case::link, true},
        {"memory-" + upper + ".ENC", Case::file, true},
        {"notes.txt", Case::file, true},
        {"memories-index-v1.enc", Case::file, true},
    };
    const QString outside = TestEnvironment::tempDir() + QStringLiteral("/outside.bin");
    writeTestFile(outside, "kept");
    for (const Case &c : cases) {
        const QString path = memoriesEntry(c.name);
        if (c.type == Case::folder)
            QDir().mkpath(path);
        else if (c.type == Case::link)
            QFile::link(outside, path);
        else
            writeTestFile(path, "x");
    }
    // Nothing is listed as still wanted, so name and type alone decide what stays.
    NolvarisMemoryPublisher::removeObsoleteAttachments({}, phoneMemoriesPath());
    for (const Case &c : cases)
        EXPECT_EQ(QFileInfo(memoriesEntry(c.name)).exists() || QFileInfo(memoriesEntry(c.name)).isSymLink(), c.stays)
            << qPrintable(c.name);
    EXPECT_EQ(readTestFile(outside), QByteArray("kept"));
}

TEST_F(PublisherTest, EmptyLibraryWritesAnEmptyIndexAndRemovesAttachments)
{
    openPhoneStore({});
    const QString stale = memoriesEntry(NolvarisPhoneMemory::attachmentFileName(QUuid::createUuid()));
    writeTestFile(stale, "old");
    EXPECT_EQ(publishNow().count, 0);
    // The index is written even without memories, as a sealed empty list that replaces what an
    // earlier run published.
    EXPECT_EQ(openPhoneFile(memoriesEntry(QStringLiteral("memories-index-v1.enc")), phoneTestKey()), QByteArray("[]"));
    EXPECT_FALSE(QFileInfo::exists(stale));
}

TEST_F(PublisherTest, AnEditAcceptedFirstIsPublishedInTheSameRun)
{
    VeskItem item = publishable(QStringLiteral("Old"));
    VeskStore &s = openPhoneStore({item});
    NolvarisPhoneMemoryEdit edit;
    edit.id = QUuid::createUuid();
    edit.memoryID = item.id;
    edit.createdAt = utc(2026, 3, 2);
    // The base title must equal the stored one, or the edit would be answered as a conflict and
    // the old title published.
    edit.baseTitle = QStringLiteral("Old");
    edit.title = QStringLiteral("From the phone");
    dropPhoneRequest(edit);
    EXPECT_EQ(publishNow().count, 1);
    EXPECT_EQ(publishedIndex().at(0).toObject().value(QStringLiteral("title")).toString(), QStringLiteral("From the phone"));
    // The edit has to reach the library as well as the index.
    EXPECT_EQ(s.items().first().title, QStringLiteral("From the phone"));
}

TEST_F(PublisherTest, AFailedAttachmentWriteStopsBeforeTheIndexAndTheCleanUp)
{
    VeskItem item = publishable(QStringLiteral("Photo"), VeskKind::image);
    item.filePath = storedFile(QStringLiteral("photo.jpg"), 10);
    openPhoneStore({item});
    // Plain bytes, not a sealed index: the test only needs to see whether they are replaced.
    writeTestFile(memoriesEntry(QStringLiteral("memories-index-v1.enc")), "previous index");
    const QString stale = memoriesEntry(NolvarisPhoneMemory::attachmentFileName(QUuid::createUuid()));
    writeTestFile(stale, "old");
    // A folder in the place of the attachment file makes writing it fail.
    QDir().mkpath(memoriesEntry(NolvarisPhoneMemory::attachmentFileName(item.id)));

    const NolvarisPublishOutcome outcome = publishNow();
    EXPECT_FALSE(outcome.count);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_EQ(readTestFile(memoriesEntry(QStringLiteral("memories-index-v1.enc"))), QByteArray("previous index"));
    // This attachment belongs to no memory and would go in a successful run, so finding it shows
    // that the clean-up did not take place.
    EXPECT_TRUE(QFileInfo::exists(stale));
}
