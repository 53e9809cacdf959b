#include "store/ImportQueue.h"
#include "capture/DeliveredEntries.h"
#include "capture/FileDigest.h"
#include "library/SQLiteDatabase.h"
#include "search/SearchState.h"
#include "support/FakeLibrary.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// An import queue on a fake library with a database of its own; what the queue asks of the store besides
// the library is recorded.
class ImportQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        const QString folder = TestEnvironment::dataHome() + QStringLiteral("/Vesk");
        database = std::make_unique<SQLiteDatabase>(folder, library.manualClock());
        library.openDatabase = database.get();
        library.itemsFolder = folder + QStringLiteral("/Items");
    }

    QStringList inserts() const { return library.calls.filter(QStringLiteral("insert:")); }

    FakeLibrary library;
    std::unique_ptr<SQLiteDatabase> database;
    SearchState search;
    QStringList asked;
    ImportQueue queue{library,
                      {[this] { asked << QStringLiteral("refuseWhileClosed"); },
                       [this](const QString &reason) { asked << QStringLiteral("tellNotSaved:") + reason; },
                       [this](const QUuid &id) { asked << QStringLiteral("selectExisting:") + uuidText(id); },
                       [this]() -> SearchState & { return search; }, [] { return qint64(-1); },
                       [this](const VeskItem &item) { asked << QStringLiteral("analyzeNewPicture:") + uuidText(item.id); }}};
};

} // namespace

// Imports asked for together run one after another in the order asked: each is answered before the next one
// is looked at, so a file removed in the first answer is found gone by its own import.
TEST_F(ImportQueueTest, ImportsRunOneAtATimeInTheOrderAsked)
{
    const QStringList names{QStringLiteral("first.txt"), QStringLiteral("second.txt"), QStringLiteral("third.txt")};
    QStringList paths;
    for (const QString &name : names)
        paths << writeTempFile(name, name.toUtf8());
    int counts = 0;
    QObject::connect(&queue, &ImportQueue::importCountChanged, [&] { ++counts; });
    QStringList answered;
    for (const QString &path : std::as_const(paths))
        queue.startImport(path, [&, path](const ImportOutcome &outcome) {
            answered << QFileInfo(path).fileName() + (outcome.result ? QStringLiteral(":kept") : QStringLiteral(":not"));
            if (path == paths.first())
                QFile::remove(paths.at(1));
        });
    EXPECT_EQ(queue.importCountInProgress(), 3);
    EXPECT_EQ(counts, 3);

    ASSERT_TRUE(waitUntil([&] { return answered.size() == names.size(); }));
    EXPECT_EQ(answered, (QStringList{QStringLiteral("first.txt:kept"), QStringLiteral("second.txt:not"),
                                     QStringLiteral("third.txt:kept")}));
    ASSERT_EQ(library.items().size(), 2);
    EXPECT_TRUE(library.items().at(0).filePath->endsWith(QStringLiteral("/third.txt")));
    EXPECT_TRUE(library.items().at(1).filePath->endsWith(QStringLiteral("/first.txt")));
    EXPECT_EQ(queue.importCountInProgress(), 0);
    EXPECT_EQ(counts, 6);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char(',')).toStdString();
}

// A file whose bytes a kept memory's file holds adds nothing: that memory is selected and counted as opened,
// the person is told, and the digest worked out for it is kept.
TEST_F(ImportQueueTest, ADuplicateSelectsTheMemoryAlreadyKept)
{
    VeskItem kept;
    kept.id = QUuid::createUuid();
    kept.kind = VeskKind::file;
    kept.title = QStringLiteral("kept");
    kept.filePath = writeTempFile(QStringLiteral("kept.txt"), "the same bytes");
    library.add(kept);

    QFuture<bool> imported = queue.importFile(writeTempFile(QStringLiteral("again.txt"), "the same bytes"));
    ASSERT_TRUE(waitUntil([&] { return imported.isFinished(); }));
    EXPECT_TRUE(imported.result());

    const QString id = uuidText(kept.id);
    EXPECT_EQ(asked, QStringList{QStringLiteral("selectExisting:") + id});
    EXPECT_EQ(library.calls, (QStringList{QStringLiteral("recordSelection:") + id, QStringLiteral("recordSelection:") + id,
                                          QStringLiteral("notice:Already in NOLVARIS")}));
    EXPECT_EQ(library.intakeNotice->relatedID, kept.id);
    EXPECT_TRUE(queue.fileHashes().entries().contains(id));
    EXPECT_TRUE(QDir(library.itemsFolder).isEmpty()) << "no managed copy is made";
    EXPECT_EQ(queue.importCountInProgress(), 0);
}

// While the library is closed nothing is queued or copied: an import the person asked for is refused with a
// notice, a delivery without a word, and both answer that the library could not take them.
TEST_F(ImportQueueTest, AnImportIsRefusedWhileTheLibraryIsClosed)
{
    const struct
    {
        bool delivered;
        QStringList asked;
    } cases[] = {
        {false, {QStringLiteral("refuseWhileClosed")}},
        {true, {}},
    };
    library.openDatabase = nullptr;
    const QString path = writeTempFile(QStringLiteral("note.txt"), "a note");
    int counts = 0;
    QObject::connect(&queue, &ImportQueue::importCountChanged, [&] { ++counts; });
    for (const auto &c : cases) {
        asked.clear();
        std::optional<ImportOutcome> answer;
        queue.startImport(path, [&](const ImportOutcome &outcome) { answer = outcome; }, c.delivered);
        ASSERT_TRUE(answer) << "answered at once";
        EXPECT_FALSE(answer->result);
        EXPECT_FALSE(answer->memoryID);
        EXPECT_TRUE(answer->libraryFailed);
        EXPECT_EQ(asked, c.asked) << c.delivered;
    }
    settleEvents();
    EXPECT_EQ(counts, 0);
    EXPECT_EQ(queue.importCountInProgress(), 0);
    EXPECT_TRUE(inserts().isEmpty());
    EXPECT_TRUE(QDir(library.itemsFolder).isEmpty());
}

// A saving program renames a new file over the one being imported between its digest and its copy: the
// copy holds the new bytes, so the import looks again from the start. The one memory made holds the file
// that is there, its kept digest is that of its stored copy, and the first file's bytes, imported later, are
// not taken for a duplicate of it.
TEST_F(ImportQueueTest, AFileReplacedBetweenItsDigestAndItsCopyIsLookedAtAgain)
{
    const QByteArray first(200000, 'A');
    const QByteArray second(200000, 'B');
    const QString path = writeTempFile(QStringLiteral("report.bin"), first);
    const QString replacement = writeTempFile(QStringLiteral("report.bin.new"), second);
    // Asked for the managed copies' folder once to hash, then once to copy: the rename falls in between.
    int asks = 0;
    library.onItemsDirectory = [&] {
        if (++asks == 2)
            ASSERT_EQ(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData()), 0);
    };
    std::optional<ImportOutcome> answer;
    queue.startImport(path, [&](const ImportOutcome &outcome) { answer = outcome; });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    library.onItemsDirectory = nullptr;

    EXPECT_TRUE(answer->result);
    ASSERT_EQ(library.items().size(), 1);
    const VeskItem kept = library.items().first();
    EXPECT_EQ(readTestFile(*kept.filePath), second);
    EXPECT_EQ(queue.fileHashes().entries().value(uuidText(kept.id)), FileDigest::sha256Hex(*kept.filePath));
    EXPECT_EQ(answer->sourceFingerprint, DeliveredEntries::fingerprint(path)) << "the file as it was copied";
    EXPECT_TRUE(waitUntil([&] {
        return QDir(library.itemsFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() == 1;
    })) << "the copy of the replaced bytes goes";

    // The first file's bytes are no duplicate of the memory made: they become a memory of their own.
    QFuture<bool> again = queue.importFile(writeTempFile(QStringLiteral("report copy.bin"), first));
    ASSERT_TRUE(waitUntil([&] { return again.isFinished(); }));
    EXPECT_TRUE(again.result());
    ASSERT_EQ(library.items().size(), 2);
    EXPECT_EQ(readTestFile(*library.items().first().filePath), first);
}
