/*
 * Checks what deleting chosen memories and clearing the whole library leave behind, in the
 * database, on disk, in the saved defaults and in the store's own maps and caches. A test plants
 * files and rows first, opens the store with fakes, adds state that exists only while it runs, and
 * then calls deleteItems or clearLibrary. Rows can be checked as soon as the call returns, but
 * folders and prepared previews go in the background, so a test waits for that work before it
 * looks for them. Shared fakes append to one event list, which is how the order of the steps is
 * proved.
 */
#include "search/VeskSearchIndex.h"
#include "platform/Async.h"
#include "StoreTestSupport.h"

#include "values/DateCoding.h"
#include "platform/Keychain.h"
#include "library/ManagedFolderRemoval.h"
#include "search/SearchState.h"
#include "search/VeskUsageSignals.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>

namespace {

// Stands in for the system keychain and notes a deletion as service, a bar and the account, so one
// string comparison covers both. Reads answer that nothing is stored.
class FakeKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &service, const QString &account) override
    {
        deletes << service + QLatin1Char('|') + account;
    }
    std::optional<QByteArray> readGenericPassword(const QString &, const QString &) override { return std::nullopt; }
    QStringList deletes;
};

// Looks at the library while the snapshot is taken: nothing may be gone yet.
class ProbingSnapshots final : public VeskRecoverySnapshots
{
public:
    // Must be set before the store takes a snapshot, because calling an empty std::function
    // throws. It runs inside the delete call, so what it sees is the state at that very moment.
    std::function<void(const QString &)> probe;
    void snapshotBeforeDestructiveChange(const QString &reason) override { probe(reason); }
};

// Creates missing parent folders and leaves the bytes on disk on return, since the QFile closes
// when it goes out of scope. The ASSERT needs a void function and ends only this helper: the
// calling test is marked failed but carries on.
void writeFile(const QString &path, const QByteArray &bytes = "data")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// The target need not exist, which is how a test makes a dangling link. The link's own parent
// folders are created.
void makeLink(const QString &target, const QString &link)
{
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Every path below the folder, links not followed, with the bytes of each file.
QStringList tree(const QString &folder)
{
    QStringList entries;
    // QDir::System is needed for links whose target is missing, which Qt otherwise leaves out of
    // the listing. Without FollowSymlinks the walk lists a link to a folder but does not enter it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(folder).relativeFilePath(info.filePath());
        // Links are tested first because isFile() looks through a link: a link to a file would
        // otherwise be listed with its target's bytes. A folder gets its bare path, so a memory's
        // folder gives for example "nested" and "nested/more.txt = data".
        if (info.isSymLink())
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            entry += QStringLiteral(" = ") + QString::fromUtf8(file.readAll());
        }
        entries << entry;
    }
    // The iterator promises no order, so the list is sorted to let two snapshots of a folder be
    // compared. A folder that does not exist gives an empty list, the same as an empty one.
    entries.sort();
    return entries;
}

// Lays out managed folders and a decoy folder outside the library, and opens the store with the
// keychain fake. Files are planted separately from rows: a memory made here is unknown to the
// library until a test seeds or inserts it.
class StoreDeletingTest : public StoreTest
{
protected:
    QString items() const { return libraryFolder() + QStringLiteral("/Items"); }
    QString folderOf(const VeskItem &item) const { return items() + QLatin1Char('/') + uuidText(item.id); }
    QString decoy() const { return TestEnvironment::dataHome() + QStringLiteral("/Decoy"); }

    // A managed copy at Items/<id>/<name>, with a nested folder beside it.
    VeskItem managed(const QString &title, const QDateTime &createdAt, const QString &searchableText = {})
    {
        // The path is built from the new item's id, so the folder name and the row agree. The file
        // holds its own title, so a memory called "kept" shows up in a tree as "kept.txt = kept".
        VeskItem item = makeItem(title, createdAt, VeskKind::file);
        item.filePath = folderOf(item) + QLatin1Char('/') + title + QStringLiteral(".txt");
        item.searchableText = searchableText;
        writeFile(*item.filePath, title.toUtf8());
        writeFile(folderOf(item) + QStringLiteral("/nested/more.txt"));
        return item;
    }

    // The three entries are a.pdf, the folder inner and inner/b.txt. The count guards the later
    // comparisons: had nothing been planted, an empty tree would equal an empty tree and prove
    // nothing.
    void plantDecoy()
    {
        writeFile(decoy() + QStringLiteral("/a.pdf"), "keep me");
        writeFile(decoy() + QStringLiteral("/inner/b.txt"), "and me");
        decoyTree = tree(decoy());
        ASSERT_EQ(decoyTree.size(), 3);
    }

    // The probing flag is read here, so a test sets it before this call. Left false, the snapshots
    // that services() supplies stay in use, and the test reads their reasons instead. The store
    // gets pointers to the fixture's members, which is why the test can read the fakes after the
    // store has used them.
    VeskStore &openWithFakes()
    {
        VeskStoreServices s = services();
        s.keychain = &keychain;
        if (probing)
            s.recoverySnapshots = &probe;
        store = std::make_unique<VeskStore>(s);
        return *store;
    }

    static QByteArray jsonObject(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
    // A missing key, unreadable JSON and an empty object all come back as an empty object. A test
    // that must tell them apart has to look at the raw bytes too.
    QJsonObject saved(const QString &key) const
    {
        const auto data = defaults->data(key);
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }
    // Gives what follows the prefix, in the order it happened: "removeThumbnail:" yields the plain
    // ids.
    QStringList traced(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events)
            if (event.startsWith(prefix))
                found << event.mid(prefix.size());
        return found;
    }

    FakeKeychain keychain;
    ProbingSnapshots probe;
    bool probing = false;
    QStringList decoyTree;
};

// A library with three memories and something of every kind of per-memory state.
class StoreDeletingStateTest : public StoreDeletingTest
{
protected:
    // Writes what a launch would load, so it runs before any store is open. The ids are random,
    // but the titles, dates and relations are fixed.
    void SetUp() override
    {
        plain = managed(QStringLiteral("plain"), utc(2024, 1, 1));
        // The marker in the searchable text sets this memory apart: the tests expect a keychain
        // deletion for it and for no other. It is also the only member of the group, so deleting
        // it shows whether an emptied group survives.
        secure = managed(QStringLiteral("secure"), utc(2024, 2, 1), QStringLiteral("x __vesk_secure_credit_card__"));
        kept = managed(QStringLiteral("kept"), utc(2024, 3, 1));
        secure.groupID = group.id;
        seed({plain, secure, kept}, {group});
        {
            // The block ends this connection before a test opens the store on the same folder.
            SQLiteDatabase db(libraryFolder(), clock);
            for (const VeskItem &item : {plain, secure, kept}) {
                db.updateEmbedding(QStringLiteral("model"), {1.0, 2.0}, item.id);
                db.updateRichText(QByteArray("{\\rtf1 ") + item.title.toUtf8() + "}", item.id);
            }
            db.upsert(VeskFaceClusterRecord{cluster, QStringLiteral("Ann"), utc(2024, 1, 1), utc(2024, 1, 1)});
            // The secure memory gets neither a face nor an analysis mark. So there are two face
            // records at the start, and one once the plain memory is gone.
            for (const VeskItem &item : {plain, kept}) {
                VeskFaceRecord face;
                face.id = QUuid::createUuid();
                face.veskID = item.id;
                face.clusterID = cluster;
                face.featureModel = QStringLiteral("m");
                face.createdAt = utc(2024, 1, 1);
                db.upsert(face);
                db.markAnalyzed(item.id);
            }
        }
        // These three maps live in the defaults and not in the database, keyed by the id's text,
        // so deleting rows does not touch them. The store has to prune and save them itself. The
        // reminder dates lie five days ahead of the test clock, so they are still pending when the
        // store opens.
        QJsonObject usage, tags, dates;
        for (const VeskItem &item : {plain, secure, kept}) {
            usage.insert(uuidText(item.id),
                         QJsonObject{{QStringLiteral("selectionCount"), 3},
                                     {QStringLiteral("lastSelectedAt"),
                                      DateCoding::secondsSinceReferenceDate(utc(2025, 1, 1))}});
            tags.insert(uuidText(item.id), QJsonArray{QStringLiteral("tag")});
            dates.insert(uuidText(item.id), DateCoding::secondsSinceReferenceDate(clock.now().addDays(5)));
        }
        defaults->setData(VeskUsageSignals::defaultsKey(), jsonObject(usage));
        defaults->setData(ManualTags::defaultsKey, jsonObject(tags));
        defaults->setData(BringBackReminders::defaultsKey, jsonObject(dates));
        plantDecoy();
    }

    // Needs an open store, since it fills maps that SetUp cannot reach through the database or the
    // defaults. Call it before the event list is cleared, so that nothing it sets off counts as
    // part of the delete.
    void addUnsavedState()
    {
        VeskStoreTestAccess::broughtBackIDs(*store) = {plain.id, kept.id};
        for (const VeskItem &item : {plain, secure, kept}) {
            store->imports().fileHashes().entries().insert(uuidText(item.id), QStringLiteral("hash"));
            VeskStoreTestAccess::retrievalHints(*store).insert(item.id, QStringLiteral("hint"));
            VeskStoreTestAccess::phoneEditsAwaitingAnswer(*store).insert(QUuid::createUuid(), item.id);
            store->relatedItems(item); // fills the related-memories cache
        }
        // Gives the loaded faces a one-pixel crop, so that a preview left behind by a deleted face
        // shows up in the map's keys.
        for (const VeskFaceRecord &face : store->parts().faces.records())
            store->parts().faces.insertPreview(face.id, QImage(1, 1, QImage::Format_RGB32));
    }

    // Prepared previews of every memory, of this and an earlier cache version for the first.
    void plantPreviews()
    {
        const QString folder = libraryFolder() + QStringLiteral("/PreparedPreviews/");
        // This name carries the older version prefix, while PreparedPreviewCache::fileName gives
        // the current one. Deleting the plain memory must therefore take two files.
        writeTestFile(folder + QStringLiteral("v2-") + uuidText(plain.id) + QStringLiteral(".png"), "old");
        for (const VeskItem &item : {plain, secure, kept})
            writeTestFile(folder + PreparedPreviewCache::fileName(item.id), "png");
    }
    QStringList previewFiles() const
    {
        return QDir(libraryFolder() + QStringLiteral("/PreparedPreviews")).entryList(QDir::Files);
    }

    // Gives a null id when the memory has no face, as for the secure one.
    QUuid faceOf(const VeskItem &item) const
    {
        for (const VeskFaceRecord &face : store->parts().faces.records())
            if (face.veskID == item.id)
                return face.id;
        return {};
    }

    // Made afresh for each test, because GoogleTest builds a new fixture object every time.
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2023, 1, 1)};
    const QUuid cluster = QUuid::createUuid();
    VeskItem plain, secure, kept;
};

TEST_F(StoreDeletingStateTest, BulkDeleteRemovesEveryPieceOfStateAfterTheSnapshot)
{
    probing = true;
    // Runs from within deleteItems. Three rows, the file still on disk and three memories in the
    // store show that the snapshot comes before the database, the files and the lists are touched.
    probe.probe = [this](const QString &reason) {
        events << QStringLiteral("snapshot:") + reason;
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"3"});
        EXPECT_TRUE(QFileInfo::exists(*plain.filePath));
        EXPECT_EQ(store->items().size(), 3);
    };
    openWithFakes();
    // Without these two counts the later checks could pass on a library that never loaded.
    ASSERT_EQ(store->items().size(), 3);
    ASSERT_EQ(store->parts().faces.records().size(), 2);
    addUnsavedState();
    // The current memory is left outside the multi-selection.
    store->select(plain.id);
    // Selecting the plain memory and toggling the secure one puts both in the multi-selection. The
    // kept one is toggled in and out again: it leaves the set but remains the current memory. The
    // delete must go by the set and leave the current memory selected.
    store->toggleSelection(secure.id);
    store->toggleSelection(kept.id);
    store->toggleSelection(kept.id);
    ASSERT_EQ(store->selectedID(), kept.id);
    const QUuid keptFace = faceOf(kept);
    const int revision = store->parts().faces.revision();
    // Drops what opening and selecting recorded, so the first event left has to come from the
    // delete itself.
    events.clear();
    plantPreviews();

    // The argument is a copy of the selection, so it does not change when the store empties its
    // own set during the delete.
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));

    EXPECT_EQ(events.first(), QStringLiteral("snapshot:before-bulk-delete"));
    EXPECT_EQ(store->items(), QVector<VeskItem>{kept});
    EXPECT_EQ(store->selectedID(), kept.id);
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->groups().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM vesks;")), QStringList{uuidText(kept.id)});
    EXPECT_EQ(rows(QStringLiteral("SELECT vesk_id FROM vesk_faces;")), QStringList{uuidText(kept.id)});
    EXPECT_EQ(rows(QStringLiteral("SELECT vesk_id FROM vesk_face_analysis;")), QStringList{uuidText(kept.id)});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_groups;")), QStringList{"1"});

    // Folder removal is queued on the file worker, so the checks on disk below would race with it
    // without this wait.
    VeskStoreTestAccess::fileWork(*store).waitForDone();
    EXPECT_FALSE(QFileInfo::exists(folderOf(plain)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(secure)));
    EXPECT_EQ(tree(folderOf(kept)), (QStringList{"kept.txt = kept", "nested", "nested/more.txt = data"}));
    EXPECT_EQ(tree(decoy()), decoyTree);

    EXPECT_EQ(keychain.deletes, QStringList{QStringLiteral("org.nolvaris.Vesk.secure|") + uuidText(secure.id)});
    // The ids come from a QSet, which has no fixed order, so both lists are sorted before they are
    // compared.
    QStringList removed = traced(QStringLiteral("removeThumbnail:"));
    removed.sort();
    QStringList expected{uuidText(plain.id), uuidText(secure.id)};
    expected.sort();
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(thumbnails.calls(),
              (QStringList{QStringLiteral("remove:") + expected[0], QStringLiteral("remove:") + expected[1]}));
    previews.waitForIdle();
    EXPECT_EQ(previewFiles(), QStringList{PreparedPreviewCache::fileName(kept.id)});

    const QString keptKey = uuidText(kept.id);
    EXPECT_EQ(store->search().state().sentenceVectors().keys(), QList<QUuid>{kept.id});
    EXPECT_EQ(VeskStoreTestAccess::richTextByID(*store).keys(), QList<QUuid>{kept.id});
    EXPECT_FALSE(store->search().retrievalHints().contains(plain.id));
    EXPECT_FALSE(store->search().retrievalHints().contains(secure.id));
    EXPECT_EQ(VeskStoreTestAccess::phoneEditsAwaitingAnswer(*store).values(), QList<QUuid>{kept.id});
    EXPECT_EQ(store->imports().fileHashes().entries().keys(), QStringList{keptKey});
    EXPECT_EQ(store->parts().usage.entries().keys(), QStringList{keptKey});
    EXPECT_EQ(store->parts().tags.byID().keys(), QStringList{keptKey});
    EXPECT_EQ(store->parts().bringBack.dates().keys(), QList<QUuid>{kept.id});
    EXPECT_EQ(store->parts().bringBack.broughtBackIDs(), QSet<QUuid>{kept.id});
    // The whole cache has to be empty, not just the entries of the deleted memories, because the
    // list cached for the kept memory could still name one of them.
    EXPECT_TRUE(store->search().state().relatedCache().isEmpty());
    EXPECT_EQ(saved(ManualTags::defaultsKey).keys(), QStringList{keptKey});
    EXPECT_EQ(saved(BringBackReminders::defaultsKey).keys(), QStringList{keptKey});

    // The faces on the deleted memories go with their crops; the pool stays and no view is told.
    ASSERT_EQ(store->parts().faces.records().size(), 1);
    EXPECT_EQ(store->parts().faces.records().first().id, keptFace);
    EXPECT_EQ(store->parts().faces.previews().keys(), QList<QUuid>{keptFace});
    EXPECT_EQ(store->parts().faces.clusters().size(), 1);
    EXPECT_EQ(store->parts().faces.revision(), revision);

    // The maps are saved in order, then the faces purged, then the search refreshed.
    const qsizetype usage = events.indexOf(QStringLiteral("forget:usageSignals"));
    const qsizetype faces = events.indexOf(QStringLiteral("forget:faceCaches"));
    const qsizetype refresh = events.indexOf(QStringLiteral("refreshSearch"));
    // Position 0 belongs to the snapshot and -1 means missing, so "greater than 0" rules out both.
    // The chained comparisons then also prove that the other two events took place.
    EXPECT_TRUE(usage > 0 && faces > usage && refresh > faces) << events.join(' ').toStdString();
}

// An empty set ends the call before the snapshot. Clearing is different: it takes one even when
// there are no memories.
TEST_F(StoreDeletingStateTest, EmptySelectionDeletesNothingAndTakesNoSnapshot)
{
    openWithFakes();
    events.clear();
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(snapshots.reasons.isEmpty());
    EXPECT_EQ(store->items().size(), 3);
}

TEST_F(StoreDeletingStateTest, DeletingGivenIdsKeepsASelectionMadeSince)
{
    openWithFakes();
    store->select(plain.id);
    // Keeps the ids as they were when the person confirmed. The selection then becomes the kept
    // and the secure memory, with the secure one current, and the delete must remove only the
    // plain one and leave that newer selection alone.
    const QSet<QUuid> confirmed = store->selectedIDs();
    // Something else becomes the selection before the deletion runs.
    store->select(kept.id);
    store->toggleSelection(secure.id);

    store->deleteItems(confirmed);

    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"2"});
    EXPECT_FALSE(std::any_of(store->items().cbegin(), store->items().cend(),
                             [&](const VeskItem &item) { return item.id == plain.id; }));
    EXPECT_EQ(store->selectedID(), secure.id);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{kept.id, secure.id}));
}

TEST_F(StoreDeletingStateTest, FailedDatabaseDeleteLeavesEverythingInPlace)
{
    openWithFakes();
    store->select(plain.id);
    store->toggleSelection(secure.id);
    const QStringList before = tree(items());
    const QByteArray tagsBefore = *defaults->data(ManualTags::defaultsKey);
    // Writes break only after the store has loaded, so the failure strikes the delete and not the
    // launch. The tree and the saved tags are read beforehand to compare with.
    breakWrites();
    events.clear();

    store->deleteItems(QSet<QUuid>(store->selectedIDs()));

    // The snapshot is taken before the database is tried, so it is there even though the delete
    // fails. The error is logged once for the whole batch of two. Everything after the rows is
    // skipped: with rows still present, removing files, tags or keychain entries would leave
    // memories that no longer work.
    EXPECT_EQ(snapshots.reasons, QStringList{"before-bulk-delete"});
    EXPECT_EQ(logCount(QStringLiteral("Vesk bulk database delete error: ")), 1);
    EXPECT_EQ(tree(items()), before);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks;")), QStringList{"3"});
    EXPECT_EQ(store->items().size(), 3);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{plain.id, secure.id}));
    EXPECT_EQ(store->search().state().sentenceVectors().size(), 3);
    EXPECT_EQ(store->parts().bringBack.dates().size(), 3);
    EXPECT_EQ(*defaults->data(ManualTags::defaultsKey), tagsBefore);
    EXPECT_TRUE(keychain.deletes.isEmpty());
    EXPECT_TRUE(traced(QStringLiteral("removeThumbnail:")).isEmpty());

    // The memories load again at the next launch with their files (once the closed store's checkpoint is done,
    // which the next launch's first reads would otherwise meet on a busy machine).
    store.reset();
    settleSeededLibrary();
    openWithFakes();
    EXPECT_EQ(store->items().size(), 3);
    EXPECT_TRUE(QFileInfo::exists(*secure.filePath));
}

TEST_F(StoreDeletingStateTest, ClearLibraryEmptiesEverything)
{
    probing = true;
    probe.probe = [this](const QString &reason) {
        events << QStringLiteral("snapshot:") + reason;
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_groups;")), QStringList{"1"});
        EXPECT_TRUE(QFileInfo::exists(folderOf(kept)));
    };
    openWithFakes();
    addUnsavedState();
    // Plants a running backfill by hand. The copy taken on the next line shares its cancelled
    // state, so the test can still ask it after the store has dropped its own token.
    VeskStoreTestAccess::faceBackfillTask(*store) = Async::CancellationToken();
    const Async::CancellationToken backfill = *VeskStoreTestAccess::faceBackfillTask(*store);
    store->select(kept.id);
    // A search is active when the library is cleared, so the clear has to reset the text as well
    // as the filtered list.
    store->search().setSearchText(QStringLiteral("kept"));
    plantPreviews();
    ASSERT_TRUE(store->parts().bringBack.hasWakeUp());
    ASSERT_FALSE(store->parts().faces.clusters().isEmpty());
    const int revision = store->parts().faces.revision();
    events.clear();

    store->clearLibrary();

    EXPECT_EQ(events.first(), QStringLiteral("snapshot:before-clear-library"));
    for (const char *table : {"vesks", "vesk_groups", "vesk_faces", "vesk_face_clusters", "vesk_face_analysis"})
        EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM %1;").arg(QLatin1String(table))), QStringList{"0"}) << table;
    VeskStoreTestAccess::fileWork(*store).waitForDone();
    EXPECT_EQ(tree(items()), QStringList());
    EXPECT_EQ(tree(decoy()), decoyTree);
    // One keychain deletion, for the secure memory, against three thumbnail removals.
    EXPECT_EQ(keychain.deletes.size(), 1);
    EXPECT_EQ(traced(QStringLiteral("removeThumbnail:")).size(), 3);
    // Lets work already queued on these pools finish, so that a late result cannot put a preview
    // file or an index entry back after the checks have run.
    Async::pool(Pool::SearchIndex).waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    Async::pool(Pool::SharedLowered).waitForDone();
    previews.waitForIdle();
    EXPECT_EQ(previewFiles(), QStringList());

    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(store->search().filteredItems().isEmpty());
    EXPECT_TRUE(store->groups().isEmpty());
    EXPECT_FALSE(store->selectedID());
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_TRUE(store->search().searchText().isEmpty());
    EXPECT_TRUE(store->search().state().sentenceVectors().isEmpty());
    EXPECT_TRUE(VeskStoreTestAccess::richTextByID(*store).isEmpty());
    EXPECT_TRUE(store->parts().usage.entries().isEmpty());
    EXPECT_TRUE(store->parts().tags.byID().isEmpty());
    EXPECT_TRUE(store->parts().bringBack.dates().isEmpty());
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    EXPECT_FALSE(store->parts().bringBack.hasWakeUp());
    // Ten days is past the five-day dates, so a wake-up left armed would fire here and bring ids
    // back.
    clock.advance(10LL * 24 * 3600 * 1000); // the dates' old wake-up is gone with them
    EXPECT_TRUE(store->parts().bringBack.broughtBackIDs().isEmpty());
    EXPECT_FALSE(store->bringBackNotice() && store->bringBackNotice()->kind == VeskBringBackNoticeKind::returned);
    EXPECT_TRUE(store->search().state().relatedCache().isEmpty());
    EXPECT_EQ(store->search().state().index().count(), 0);
    EXPECT_TRUE(store->parts().faces.records().isEmpty());
    EXPECT_TRUE(store->parts().faces.clusters().isEmpty());
    EXPECT_TRUE(store->parts().faces.rejections().isEmpty());
    EXPECT_TRUE(store->parts().faces.ignoredFaceIDs().isEmpty());
    EXPECT_TRUE(store->parts().faces.previews().isEmpty());
    EXPECT_TRUE(backfill.isCancelled());
    EXPECT_FALSE(VeskStoreTestAccess::faceBackfillTask(*store));
    // Exactly one step: views showing faces are told once that everything changed. The bulk delete
    // leaves this number alone.
    EXPECT_EQ(store->parts().faces.revision(), revision + 1);
    EXPECT_EQ(saved(ManualTags::defaultsKey), QJsonObject());
    EXPECT_EQ(saved(BringBackReminders::defaultsKey), QJsonObject());
    // saved() also gives an empty object for a missing key, so the raw bytes prove that an empty
    // map was really written.
    EXPECT_TRUE(defaults->data(BringBackReminders::defaultsKey)->startsWith("{"));
}

TEST_F(StoreDeletingStateTest, FailedClearLeavesTheLibraryAsItWas)
{
    openWithFakes();
    const QStringList before = tree(items());
    breakWrites();
    store->clearLibrary();
    EXPECT_EQ(logCount(QStringLiteral("Vesk clear-library database error: ")), 1);
    EXPECT_EQ(tree(items()), before);
    EXPECT_EQ(store->items().size(), 3);
    EXPECT_EQ(store->groups().size(), 1);
    EXPECT_TRUE(keychain.deletes.isEmpty());
}

// There are no memories but there is still a group, so the clear has something to remove and the
// snapshot something to keep.
TEST_F(StoreDeletingTest, ClearingAnEmptyLibraryStillTakesTheSnapshot)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Empty"), utc(2023, 1, 1)};
    seed({}, {group});
    openWithFakes();
    store->clearLibrary();
    EXPECT_EQ(snapshots.reasons, QStringList{"before-clear-library"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_groups;")), QStringList{"0"});
}

// The rows go first, on the GUI thread; the managed folders after them, on the store's file worker: a
// delete of many memories never waits for the disk there, and a stop in between leaves folders without
// rows, never rows without their files.
TEST_F(StoreDeletingTest, FoldersGoOnTheFileWorkerAfterTheRows)
{
    const VeskItem one = managed(QStringLiteral("one"), utc(2024, 1, 1));
    const VeskItem two = managed(QStringLiteral("two"), utc(2024, 2, 1));
    const VeskItem three = managed(QStringLiteral("three"), utc(2024, 3, 1));
    seed({one, two, three});
    openWithFakes();
    // The launch's sweep of copies no row owns would take a deleted memory's folder itself, had it run late.
    Async::pool(Pool::SharedLowered).waitForDone();
    // The worker is held busy, so whatever the GUI thread removes itself shows.
    QSemaphore release;
    // The job holds a reference to the local semaphore and waits on it. Use only EXPECT between
    // here and the release: an ASSERT would leave the test early and the job would wait on a
    // semaphore that no longer exists.
    VeskStoreTestAccess::fileWork(*store).submit([&release] { release.acquire(); });
    // The cases share one store and must run in this order: the first deletes one memory, the
    // second clears the two that are left.
    const struct
    {
        const char *name;
        std::function<void()> change;
        QVector<VeskItem> gone;
        QStringList rowsLeft;
    } cases[] = {
        {"deleting memories", [&] { store->deleteItems({one.id}); }, {one}, {uuidText(three.id), uuidText(two.id)}},
        {"clearing the library", [&] { store->clearLibrary(); }, {two, three}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Checked with the worker still blocked, so the rows must have gone during the call
        // itself. Newest first, "three" stands before "two".
        EXPECT_EQ(rows(QStringLiteral("SELECT id FROM vesks ORDER BY created_at DESC;")), c.rowsLeft);
        for (const VeskItem &item : c.gone)
            EXPECT_TRUE(QFileInfo::exists(folderOf(item))) << "a folder was removed on the GUI thread";
    }
    release.release();
    VeskStoreTestAccess::fileWork(*store).waitForDone();
    for (const VeskItem &item : {one, two, three})
        EXPECT_FALSE(QFileInfo::exists(folderOf(item)));
}

// Stored paths come from the database, the legacy file or a restored archive: none of them may
// lead the delete outside the memory's own folder.
TEST_F(StoreDeletingTest, HostileStoredPathsNeverDeleteOutsideTheMemorysFolder)
{
    plantDecoy();
    const VeskItem neighbour = managed(QStringLiteral("neighbour"), utc(2024, 1, 1));
    writeFile(items() + QStringLiteral("/loose.txt"), "loose");
    const QStringList neighbourTree = tree(folderOf(neighbour));

    // The path function first lays out the files its case needs, then returns the path to store.
    // The flag tells whether the memory's own folder should be gone afterwards; when it is false,
    // the memory still leaves the library but its folder stays on disk.
    struct Case
    {
        const char *name;
        std::function<QString(const VeskItem &)> path;
        bool ownFolderGoes;
    };
    const QVector<Case> cases{
        {"dot-dot out of the library",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             // Starts inside the memory's folder as text, but the three steps up pass Items and
             // the library folder, so the path ends beside the library.
             return folderOf(item) + QStringLiteral("/../../../Decoy/a.pdf");
         },
         false},
        {"dot-dot back into its own folder",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             // Goes up to Items and back into the same folder, so it means Items/<id>/x.txt. The
             // path is judged by where it leads, and having dots in it is no reason to refuse.
             return folderOf(item) + QStringLiteral("/../") + uuidText(item.id) + QStringLiteral("/x.txt");
         },
         true},
        {"its folder is a link to a folder outside",
         [&](const VeskItem &item) {
             // The stored path looks right as text, yet the folder is itself a link. Neither the
             // target's files nor the link may go.
             makeLink(decoy(), folderOf(item));
             return folderOf(item) + QStringLiteral("/a.pdf");
         },
         false},
        {"its file is a link to a folder outside",
         [&](const VeskItem &item) {
             // Here the folder is real and only holds links, one to a folder and one nested link
             // to a file. The folder goes with its links, and the decoy keeps what they point to.
             makeLink(decoy(), folderOf(item) + QStringLiteral("/shared"));
             makeLink(decoy() + QStringLiteral("/a.pdf"), folderOf(item) + QStringLiteral("/nested/a.pdf"));
             return folderOf(item) + QStringLiteral("/shared");
         },
         true},
        {"a path in another memory's folder",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             return *neighbour.filePath;
         },
         false},
        {"directly in the Items folder",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             return items() + QStringLiteral("/loose.txt");
         },
         false},
        {"the Items folder itself",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             return items();
         },
         false},
        {"outside the library",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             return decoy() + QStringLiteral("/a.pdf");
         },
         false},
        {"a relative path",
         [&](const VeskItem &item) {
             writeFile(folderOf(item) + QStringLiteral("/x.txt"));
             // Names the right file if read from the library folder, but a stored path has to be
             // absolute to count, so nothing is removed.
             return QStringLiteral("Items/") + uuidText(item.id) + QStringLiteral("/x.txt");
         },
         false},
    };

    openWithFakes();
    static_cast<Library &>(*store).insertNewItem(neighbour);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VeskItem item = makeItem(QString::fromUtf8(c.name), utc(2024, 1, 1), VeskKind::file);
        item.filePath = c.path(item);
        static_cast<Library &>(*store).insertNewItem(item);
        store->select(item.id);
        store->deleteItems(QSet<QUuid>(store->selectedIDs()));
        VeskStoreTestAccess::fileWork(*store).waitForDone();

        // Checked after every case, so the trace names the path that did the damage and not just
        // the last one tried.
        EXPECT_EQ(tree(decoy()), decoyTree);
        EXPECT_EQ(tree(folderOf(neighbour)), neighbourTree);
        EXPECT_TRUE(QFileInfo::exists(items() + QStringLiteral("/loose.txt")));
        const QFileInfo own(folderOf(item));
        // exists() follows links and is false for a dangling one, so the link itself is asked
        // about as well. Gone means neither a folder nor a link is left at that place.
        EXPECT_EQ(!own.exists() && !own.isSymLink(), c.ownFolderGoes);
        EXPECT_FALSE(store->items().contains(item));
    }
}

// Covers a link to a folder, a link to a file and a dangling link, two of them beside the nested
// folders and one deep inside. All three have to go for the folder to be removable, while the
// targets keep their bytes.
TEST(ManagedFolderRemovalTest, RemovesLinksWithoutFollowingThem)
{
    const QString root = TestEnvironment::tempDir();
    writeFile(root + QStringLiteral("/outside/file.txt"), "outside");
    writeFile(root + QStringLiteral("/parent/victim/deep/er/file.txt"));
    makeLink(root + QStringLiteral("/outside"), root + QStringLiteral("/parent/victim/deep/folder-link"));
    makeLink(root + QStringLiteral("/outside/file.txt"), root + QStringLiteral("/parent/victim/file-link"));
    makeLink(root + QStringLiteral("/missing"), root + QStringLiteral("/parent/victim/dangling"));

    EXPECT_TRUE(ManagedFolderRemoval::removeTree(root + QStringLiteral("/parent"), QStringLiteral("victim")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/parent/victim")));
    EXPECT_EQ(tree(root + QStringLiteral("/outside")), QStringList{"file.txt = outside"});
    // The second argument must be the name of one direct child. ".." would climb out of the parent
    // and a name with a slash would reach deeper, so both are refused with false and nothing is
    // removed.
    EXPECT_FALSE(ManagedFolderRemoval::removeTree(root + QStringLiteral("/parent"), QStringLiteral("..")));
    EXPECT_FALSE(ManagedFolderRemoval::removeTree(root, QStringLiteral("outside/file.txt")));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/outside/file.txt")));
}

} // namespace
