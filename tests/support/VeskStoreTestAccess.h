#pragma once
#include "platform/Async.h"
#include "search/ItemAnalyzer.h"
#include "store/AnalysisScheduler.h"
#include "store/PhoneEditAnswers.h"
#include "store/SearchStages.h"
#include "store/VeskStore.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// What no interface of the store or its coordinators shows: state tests set without the events that would set
// it (a search, a date passing, a phone answer, a running backfill), the store's own delays and keys, its
// file worker, and helpers of its own that no caller reaches.
struct VeskStoreTestAccess
{
    static constexpr qint64 libraryRetryMs = VeskStore::libraryRetryMs;
    static constexpr const char *libraryDatabaseKey = VeskStore::libraryDatabaseKey;
    static constexpr int burstCountFrom = VeskStore::burstCountFrom;
    static constexpr qsizetype versionsIndexFrom = VeskStore::versionsIndexFrom;

    static QSet<QUuid> &broughtBackIDs(VeskStore &store) { return store.parts().bringBack.m_broughtBackIDs; }
    static QVector<VeskItem> &filteredItems(VeskStore &store) { return store.search().m_filteredItems; }
    static QString &searchText(VeskStore &store) { return store.search().m_searchText; }
    static QHash<QUuid, QString> &retrievalHints(VeskStore &store) { return store.search().m_retrievalHints; }
    // Phone requests whose "applied" answer waits, with the memory each changed.
    static QHash<QUuid, QUuid> &phoneEditsAwaitingAnswer(VeskStore &store)
    {
        return store.phoneEdits().m_phoneEditsAwaitingAnswer;
    }
    static std::optional<Async::CancellationToken> &faceBackfillTask(VeskStore &store)
    {
        return store.analysis().m_faceBackfillTask;
    }
    static ItemAnalyzer &analyzer(VeskStore &store) { return *store.analysis().m_analyzer; }
    static const QHash<QUuid, QByteArray> &richTextByID(const VeskStore &store) { return store.m_richTextByID; }
    static VeskItem sourceItem(const VeskStore &store, const VeskItem &item) { return store.sourceItem(item); }
    static void checkBringBacks(VeskStore &store) { store.checkBringBacks(); }
    static Async::SerialExecutor &fileWork(VeskStore &store) { return store.fileWork(); }
};
