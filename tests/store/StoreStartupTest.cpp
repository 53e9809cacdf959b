/*
 * Checks what the store does while it is being opened and in the background work that opening sets
 * up. The fake services and the store's step reports write into one event list, so the order of
 * start-up can be compared as a whole. Other tests open the store without a database, with
 * unreadable settings or with rows written beforehand, and look at what each part loaded. The
 * search tests move the manual clock by hand, since the delayed searches run when it advances.
 */
#include "StoreTestSupport.h"
#include "search/SearchState.h"
#include "search/VeskUsageSignals.h"
#include "store/FieldReportIntake.h"
#include "store/SearchStages.h"

namespace {

TEST_F(StoreTest, StartupRunsItsStepsInOrder)
{
    seed({makeItem(QStringLiteral("older"), utc(2024, 1, 1)), makeItem(QStringLiteral("newer"), utc(2025, 1, 1))});
    reports = {NolvarisReceivedFieldReport{}, NolvarisReceivedFieldReport{}};
    // Sends log lines into the event list too, so their place among the steps can be checked. The
    // sink captures the fixture, so the previous one is put back as soon as the store is open.
    const VeskLogSink previous = setVeskLogSink([this](const QString &line) { events << QStringLiteral("log:") + line; });
    openStore();
    setVeskLogSink(previous);

    // Names with "fake:" come from the test services and the others from the store, so a pair such
    // as "openDatabase", "fake:openDatabase" shows a step and the service it called. The fake
    // receiver calls its handler inside start(), which is why the line about 2 reports comes
    // before the line about the start.
    const QStringList expected{
        "applyPendingRestore", "fake:restore", "openDatabase", "fake:openDatabase",
        "scheduleLaunchSnapshot", "fake:launchSnapshot", "loadItems", "loadGroups", "repairImageKinds",
        "loadRichText", "loadSemanticVectors", "loadUsageSignals", "loadManualTags", "loadBringBackDates",
        "loadFaceCaches", "rebuildSearchIndex", "checkBringBacks", "showAllItems", "prewarmThumbnails",
        "fake:prewarm:2", "scheduleEmbeddingBackfill", "subscribeSearch", "startInboxWatcher",
        "fake:inboxWatcher", "startCloudInboxWatcher", "fake:cloudWatcher", "startFieldReportReceiver",
        "fake:receiverStart", "log:NOLVARIS Field Reports: 2 reports loaded into store",
        "log:NOLVARIS Field Reports: receiver start called from VeskStore", "startFaceBackfill"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(store->fieldReportIntake().reports().size(), 2);
    // An assertion, because first() on the next line needs a non-empty list.
    ASSERT_EQ(store->search().filteredItems().size(), 2);
    EXPECT_EQ(store->search().filteredItems().first().title, QStringLiteral("newer"));
}

TEST_F(StoreTest, WithoutAPrewarmServiceTheThumbnailCachePrewarmsACopyOfTheMemories)
{
    seed({makeItem(QStringLiteral("older"), utc(2024, 1, 1)), makeItem(QStringLiteral("newer"), utc(2025, 1, 1))});
    // openStore() always passes a prewarm service, so this test builds the store itself from
    // services with that function removed.
    VeskStoreServices s = services();
    s.prewarmThumbnails = nullptr;
    store = std::make_unique<VeskStore>(s);
    // calls() waits for the thread pools first; without that the prewarm might not have been
    // recorded yet.
    EXPECT_EQ(thumbnails.calls(), QStringList{QStringLiteral("prewarm:2")});
}

TEST_F(StoreTest, StartupWithoutDatabaseStillCompletes)
{
    withoutDatabase = true;
    // Tags and usage signals are kept in the settings and not in the database, so these two must
    // load even though everything else stays empty.
    defaults->setData(ManualTags::defaultsKey, R"({"ABC":["x"]})");
    defaults->setData(VeskUsageSignals::defaultsKey(), R"({"ABC":{"selectionCount":2,"lastSelectedAt":10.5}})");
    openStore();

    EXPECT_EQ(static_cast<Library &>(*store).database(), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Vesk database unavailable.")), 1);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(store->groups().isEmpty());
    EXPECT_TRUE(VeskStoreTestAccess::richTextByID(*store).isEmpty());
    EXPECT_TRUE(store->search().state().sentenceVectors().isEmpty());
    EXPECT_TRUE(store->parts().faces.records().isEmpty());
    EXPECT_EQ(store->parts().tags.byID().value(QStringLiteral("ABC")), QStringList{QStringLiteral("x")});
    ASSERT_TRUE(store->parts().usage.entries().contains(QStringLiteral("ABC")));
    EXPECT_EQ(store->parts().usage.entries().value(QStringLiteral("ABC")).selectionCount, 2);
    EXPECT_EQ(store->parts().usage.entries().value(QStringLiteral("ABC")).lastSelectedAt,
              QDateTime::fromMSecsSinceEpoch(qint64((978307200.0 + 10.5) * 1000), Qt::UTC));
    for (const char *event : {"fake:launchSnapshot", "fake:inboxWatcher", "fake:cloudWatcher", "fake:receiverStart"})
        EXPECT_EQ(eventCount(QString::fromLatin1(event)), 1) << event;
    EXPECT_EQ(log.count(QStringLiteral("NOLVARIS Field Reports: receiver start called from VeskStore")), 1);
    // The only other line is the receiver's count.
    EXPECT_EQ(log.lines().size(), 3) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StoreTest, UndecodableSettingsGiveEmptyMapsWithoutLogging)
{
    // Not JSON, an array at the top, an object lacking the time a usage entry has, and a string in
    // place of a list or entry. Each one must leave both maps empty, whichever of the two settings
    // it is read as.
    for (const QByteArray &bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"A":{"selectionCount":1}})"),
                                  QByteArray(R"({"A":"tag"})")}) {
        defaults->setData(ManualTags::defaultsKey, bad);
        defaults->setData(VeskUsageSignals::defaultsKey(), bad);
        // Cleared on each round so that the count covers this opening alone. The receiver's lines
        // start with "NOLVARIS" and so do not count as "Vesk" lines.
        log.clear();
        openStore();
        EXPECT_TRUE(store->parts().tags.byID().isEmpty()) << bad.constData();
        EXPECT_TRUE(store->parts().usage.entries().isEmpty()) << bad.constData();
        EXPECT_EQ(logCount(QStringLiteral("Vesk")), 0) << bad.constData();
        // The stored value stays until the next save.
        EXPECT_EQ(defaults->data(ManualTags::defaultsKey), bad);
    }
}

TEST_F(StoreTest, StartupLoadsGroupsRichTextVectorsAndFaces)
{
    const VeskItem item = makeItem(QStringLiteral("note"), utc(2025, 1, 1));
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2024, 1, 1)};
    seed({item}, {group});
    const QUuid clusterID = QUuid::createUuid();
    const QUuid faceID = QUuid::createUuid();
    {
        // Writes through a connection of its own, which the block closes before the store opens
        // the same folder.
        SQLiteDatabase db(libraryFolder(), clock);
        db.updateRichText(QByteArray("{\\rtf1 hi}"), item.id);
        // 0.5 and 0.25 are exact in binary, even in single precision, so the vector can be
        // compared for equality after being read back.
        db.updateEmbedding(QStringLiteral("model"), {0.5, 0.25}, item.id);
        db.upsert(VeskFaceClusterRecord{clusterID, QStringLiteral("Ana"), utc(2024, 1, 1), utc(2024, 1, 1)});
        db.upsert(VeskFaceRecord{faceID, item.id, clusterID, 0, 0.1, 0.2, 0.3, 0.4, 0.9, QStringLiteral("m"),
                                 {1.0, 2.0}, utc(2024, 1, 1)});
        db.addRejection(faceID, clusterID);
        db.ignoreFace(faceID);
    }
    openStore();
    EXPECT_EQ(store->groups(), QVector<VeskGroup>{group});
    EXPECT_EQ(store->richText(item.id), QByteArray("{\\rtf1 hi}"));
    EXPECT_EQ(store->search().state().sentenceVectors().value(item.id), (QVector<double>{0.5, 0.25}));
    EXPECT_EQ(store->parts().faces.records().size(), 1);
    EXPECT_EQ(store->parts().faces.clusters().size(), 1);
    EXPECT_EQ(store->parts().faces.rejections().size(), 1);
    EXPECT_EQ(store->parts().faces.ignoredFaceIDs(), QSet<QUuid>{faceID});

    // One failing face read empties all four caches.
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("DROP TABLE vesk_face_ignores;"));
    // Each cache held one entry just before, so this shows that a failed load drops the old
    // contents and does not merely skip the new ones.
    store->parts().faces.load(static_cast<Library &>(*store).database());
    EXPECT_EQ(logCount(QStringLiteral("Vesk face cache load error: ")), 1);
    EXPECT_TRUE(store->parts().faces.records().isEmpty());
    EXPECT_TRUE(store->parts().faces.clusters().isEmpty());
    EXPECT_TRUE(store->parts().faces.rejections().isEmpty());
    EXPECT_TRUE(store->parts().faces.ignoredFaceIDs().isEmpty());
}

TEST_F(StoreTest, SearchStreamsAreDebouncedAndDropRepeats)
{
    openStore();
    // Returns the texts searched so far, in order, for one stage. An empty string in the result
    // stands for a search with empty text, not for a missing one.
    const auto searches = [this](const QString &prefix) {
        QStringList found;
        for (const QString &event : std::as_const(events))
            if (event.startsWith(prefix))
                found << event.mid(prefix.size());
        return found;
    };
    const QString fast = QStringLiteral("performSearch:");
    const QString deep = QStringLiteral("startDeepSearch:");

    // The empty text at start-up: fast after 55 ms, deep after 240 ms.
    clock.advance(54);
    EXPECT_TRUE(searches(fast).isEmpty());
    clock.advance(1);
    EXPECT_EQ(searches(fast), QStringList{QString()});
    // 55 ms have passed by now, so this reaches 239 ms and the next step the full 240.
    clock.advance(184);
    EXPECT_TRUE(searches(deep).isEmpty());
    clock.advance(1);
    EXPECT_EQ(searches(deep), QStringList{QString()});

    // Three keystrokes within 55 ms give one search of each stage, with the last text.
    store->search().setSearchText(QStringLiteral("a"));
    clock.advance(20);
    store->search().setSearchText(QStringLiteral("ab"));
    clock.advance(20);
    store->search().setSearchText(QStringLiteral("abc"));
    // The last keystroke came 40 ms after the first. Had the delay not started again each time,
    // "a" would have been searched at 55 ms, which is 15 ms into this step.
    clock.advance(54);
    EXPECT_EQ(searches(fast).size(), 1);
    clock.advance(1);
    EXPECT_EQ(searches(fast), (QStringList{QString(), QStringLiteral("abc")}));
    clock.advance(240);
    EXPECT_EQ(searches(deep), (QStringList{QString(), QStringLiteral("abc")}));

    // The same text again runs nothing.
    store->search().setSearchText(QStringLiteral("abc"));
    // Longer than both delays, so a search that was merely late would show up as well.
    clock.advance(1000);
    EXPECT_EQ(searches(fast).size(), 2);
    EXPECT_EQ(searches(deep).size(), 2);
}

TEST_F(StoreTest, FieldReportHandlerLogsEvenAfterTheStoreIsGone)
{
    reports = {NolvarisReceivedFieldReport{}};
    openStore();
    store.reset();
    log.clear();
    (*receiverHandler)({NolvarisReceivedFieldReport{}, NolvarisReceivedFieldReport{}, NolvarisReceivedFieldReport{}});
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("NOLVARIS Field Reports: 3 reports loaded into store")});
}

TEST_F(StoreTest, ShownListIsNewestFirstWithEqualTimesInLoadOrder)
{
    // Seeded as mid, new, old, so neither this order nor its reverse would pass for newest first.
    seed({makeItem(QStringLiteral("mid"), utc(2024, 6, 1)), makeItem(QStringLiteral("new"), utc(2025, 1, 1)),
          makeItem(QStringLiteral("old"), utc(2023, 1, 1))});
    openStore();
    QStringList titles;
    for (const VeskItem &item : store->search().filteredItems())
        titles << item.title;
    EXPECT_EQ(titles, (QStringList{"new", "mid", "old"}));
}

} // namespace
