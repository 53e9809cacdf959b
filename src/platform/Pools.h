#pragma once

#include <QString>
#include <QThread>

#include <optional>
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
    CardContents,
    // Serial workers: one thread each, running their work in order.
    ThumbnailCache,
    PreparedPreviews,
    ThumbnailLoader,
    SentenceVectors,
    SentenceVectorBackfill,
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

// The process pool of a row: Shared is Qt's global pool (its threads also carry Qt's own raster fills), the
// others the process's own, named and sized from the table.
QThreadPool &pool(Pool pool);

// Gives an owned pool its row's name, thread count and priority.
void shape(QThreadPool &owned, Pool pool);

// Whether the row's threads run below the GUI thread.
bool isLowered(Pool pool);
// Lowers the calling thread for a priority below normal, once: Low and Lowest raise its nice value (by 10 and 15,
// at most 19), Idle puts it in the idle scheduling class. Linux's default scheduler gives every other
// QThread::Priority the same share, so this is what makes such work yield to the window. An ordinary user cannot
// raise a thread again, so only threads that run nothing else are lowered: a row's own threads.
void lowerThisThread(QThread::Priority priority);
// The nice value of a thread of this process (the calling thread when 0), read from /proc; none when unreadable.
std::optional<int> niceOfThread(int tid = 0);

} // namespace Async
