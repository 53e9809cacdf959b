#pragma once

#include <QString>
#include <QThread>

#include <span>

class QThreadPool;

// Every thread the program starts, named in one table (Pools.cpp): the process's pools, the pools an object
// owns, the serial workers, and the threads a single call starts and joins before it returns.
enum class Pool {
    // Process pools, from Async::pool().
    Shared,
    SharedLowered,
    Pictures,
    SearchIndex,
    Checkpoints,
    Scoring,
    ReceiptText,
    PhotoBookExport,
    // Pools an object owns, shaped by Async::shape().
    PictureAnalysis,
    FaceCrops,
    TimelinePreparation,
    TimelineDates,
    TimelineScaling,
    PhotoBookPictures,
    // Serial workers: one thread each, running their work in order.
    ThumbnailCache,
    PreparedPreviews,
    ThumbnailLoader,
    SentenceVectors,
    SearchThread,
    StoreFiles,
    InboxWatcher,
    CloudInbox,
    RecoverySnapshots,
    MemoryPublisher,
    // Threads of one call, joined before it returns.
    RowStretches,
    ParallelFiles,
    IndexMerge,
    SnapshotTree,
    EditRendering,
    ModelReads,
    IconDrawing,
};

enum class PoolKind {
    Process,  // one per process, made on first use, waited for when the application object goes
    Owned,    // a QThreadPool member or local of its owner
    Serial,   // an Async::SerialExecutor
    PerCall,  // threads started and joined inside one call
};

// How many threads a row has, as a rule over the machine's cores.
struct PoolThreads
{
    enum Rule {
        Fixed,                 // `count`
        PerCore,               // one per core
        PerCoreAtLeastTwo,     // one per core, at least two
        HalfTheCoresTwoToFour, // half the cores, 2–4
        CoresLessOneOneToFour, // the cores but one, 1–4
        UpToFour,              // up to four, fewer for small work
        ByWork,                // decided by the call from its work
    };
    Rule rule = Fixed;
    int count = 1;
};

struct PoolRow
{
    Pool pool;
    PoolKind kind;
    const char *name;
    PoolThreads threads;
    QThread::Priority priority;
    const char *owner;
    const char *lifetime;
};

namespace Async {

std::span<const PoolRow> poolTable();
const PoolRow &row(Pool pool);

// The row's rule worked out on this machine; 0 for a row whose count the call decides.
int threadCount(Pool pool);

// The row's rule in words ("one per core", "half the cores, 2–4", "3").
QString describeThreads(const PoolThreads &threads);

// The process pool of a row: Shared and SharedLowered are Qt's global pool (its threads also carry Qt's own
// raster fills), the others the process's own, named and sized from the table.
QThreadPool &pool(Pool pool);

// Gives an owned pool its row's name, thread count and priority.
void shape(QThreadPool &owned, Pool pool);

} // namespace Async
