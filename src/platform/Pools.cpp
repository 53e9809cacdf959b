/*
 * Holds the table of the program's threads and turns its rows into configured pools. A row is
 * found by its enum value, its thread rule is worked out from the core count, and shape applies
 * name, size and priority to a QThreadPool. Process pools are made on the first call of
 * Async::pool and drained when the application object is destroyed, while owners of other pools
 * pass theirs to shape. The last functions work on single threads through Linux calls, lowering
 * the calling one or reading a nice value from /proc.
 */
#include "platform/Pools.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using T = PoolThreads;
constexpr QThread::Priority Normal = QThread::NormalPriority;
constexpr QThread::Priority Low = QThread::LowPriority;

// Qt's raster engine splits the GUI thread's large fills over the global pool and waits for them, so work that
// would hold that pool for long (pictures, index builds, searches) has a pool of its own.
constexpr std::array table{
    PoolRow{Pool::Shared, PoolKind::Process, "Shared", {T::PerCore}, Normal,
            "Async::run/start: imports, deliveries, derived files, previews, field reports, archives",
            "process (Qt's)"},
    // Its threads are lowered for good (a nice value cannot be taken back), so it is a pool of its own.
    PoolRow{Pool::SharedLowered, PoolKind::Process, "Shared, lowered", {T::PerCore}, Low,
            "thumbnail cache upkeep, memory release, leftover sweeps, the damaged library's snapshot search, the "
            "archive export",
            "process"},
    PoolRow{Pool::Pictures, PoolKind::Process, "Pictures", {T::Fixed, 2}, Normal, "phone views' photo decodes",
            "process"},
    PoolRow{Pool::SearchIndex, PoolKind::Process, "Search index", {T::PerCore}, Normal,
            "index builds and large changes (SearchState, VeskSearchIndex)", "process"},
    PoolRow{Pool::Checkpoints, PoolKind::Process, "Database checkpoints", {T::Fixed, 1}, Normal,
            "SQLiteDatabase's write-ahead log copies", "process"},
    PoolRow{Pool::Scoring, PoolKind::Process, "Search scoring", {T::PerCore}, Normal,
            "Async::forEachChunk helpers of VeskLexicalSearch and VeskRelatedItems", "process"},
    PoolRow{Pool::ReceiptText, PoolKind::Process, "Receipt text", {T::Fixed, 1}, Low,
            "PurchasesState's receipt recognition", "process"},
    PoolRow{Pool::PhotoBookExport, PoolKind::Process, "Photo-book export", {T::Fixed, 1}, Normal,
            "VeskTimelineExportController", "process"},

    PoolRow{Pool::PictureAnalysis, PoolKind::Owned, "Picture analysis", {T::Fixed, 3}, Low, "ItemAnalyzer",
            "per store"},
    PoolRow{Pool::FaceCrops, PoolKind::Owned, "Face crops", {T::HalfTheCoresTwoToFour}, Low, "FaceCropLoader",
            "per store"},
    PoolRow{Pool::TimelinePreparation, PoolKind::Owned, "Vesk timeline image preparation", {T::Fixed, 2}, Normal,
            "VeskTimelineMediaCache's previews", "per cache"},
    PoolRow{Pool::TimelineDates, PoolKind::Owned, "Timeline capture dates", {T::PerCoreAtLeastTwo}, Normal,
            "VeskTimelineMediaCache's capture dates (mostly waiting on files)", "per cache"},
    PoolRow{Pool::TimelineScaling, PoolKind::Owned, "Timeline thumbnail scaling", {T::Fixed, 1}, Normal,
            "TimelinePreviewRequests", "per view"},
    PoolRow{Pool::PhotoBookPictures, PoolKind::Owned, "Photo-book pictures", {T::CoresLessOneOneToFour}, Normal,
            "VeskTimelinePDF's decoders", "per render"},
    // A list brought into view asks for a screenful of cards at once: they arrive within a frame or two.
    PoolRow{Pool::CardContents, PoolKind::Owned, "Card contents", {T::HalfTheCoresTwoToFour}, Normal,
            "VeskCardDelegate's faces and text of cards at rest", "per delegate"},

    PoolRow{Pool::ThumbnailCache, PoolKind::Serial, "ThumbnailCache", {T::Fixed, 1}, Normal, "ThumbnailCache",
            "per cache"},
    PoolRow{Pool::PreparedPreviews, PoolKind::Serial, "PreparedPreviewCache", {T::Fixed, 1}, Normal,
            "PreparedPreviewCache", "per cache"},
    PoolRow{Pool::ThumbnailLoader, PoolKind::Serial, "ThumbnailLoader", {T::Fixed, 1}, Normal, "ThumbnailLoader",
            "per loader"},
    PoolRow{Pool::SentenceVectors, PoolKind::Serial, "sentence vectors", {T::Fixed, 1}, Normal,
            "SemanticEmbeddingEngine: a search's query, a new or changed memory", "per engine, from first use"},
    PoolRow{Pool::SentenceVectorBackfill, PoolKind::Serial, "sentence vector backfill", {T::Fixed, 1}, Low,
            "SemanticEmbeddingEngine: vectors made for memories that lack them", "per engine, from first use"},
    PoolRow{Pool::SearchThread, PoolKind::Serial, "Search", {T::Fixed, 1}, Normal,
            "SearchState's reads of large libraries", "per state, from first use"},
    PoolRow{Pool::StoreFiles, PoolKind::Serial, NOLVARIS_REVERSE_DNS_PREFIX ".Vesk.files", {T::Fixed, 1}, Normal,
            "VeskStore's file work", "per store, from first use"},
    PoolRow{Pool::InboxWatcher, PoolKind::Serial, NOLVARIS_REVERSE_DNS_PREFIX ".vesk.inboxwatcher", {T::Fixed, 1},
            Normal, "InboxWatcher", "per watcher"},
    PoolRow{Pool::CloudInbox, PoolKind::Serial, NOLVARIS_REVERSE_DNS_PREFIX ".vesk.cloudinbox", {T::Fixed, 1},
            Normal, "CloudInboxWatcher", "per watcher"},
    PoolRow{Pool::RecoverySnapshots, PoolKind::Serial, NOLVARIS_REVERSE_DNS_PREFIX ".Vesk.RecoverySnapshots",
            {T::Fixed, 1}, Low, "VeskRecoverySnapshots", "per store, from first use"},
    PoolRow{Pool::MemoryPublisher, PoolKind::Serial, NOLVARIS_REVERSE_DNS_PREFIX ".nolvaris.memorypublisher",
            {T::Fixed, 1}, Normal, "NolvarisMemoryPublisher", "process"},

    PoolRow{Pool::RowStretches, PoolKind::PerCall, "Row stretches", {T::ByWork}, Normal,
            "SQLiteDatabase::loadItems (std::async): rows / 8,192, 1 to min(cores, 8)", "per launch"},
    PoolRow{Pool::ParallelFiles, PoolKind::PerCall, "Parallel files", {T::ByWork}, Normal,
            "ParallelFiles::run (std::thread): up to 4 for archives, one per core for backfills and repairs",
            "per call"},
    PoolRow{Pool::IndexMerge, PoolKind::PerCall, "Index merge", {T::Fixed, 1}, Normal,
            "VeskSearchIndex's merge beside the block analysis (std::thread)", "per build"},
    PoolRow{Pool::SnapshotTree, PoolKind::PerCall, "Snapshot tree", {T::Fixed, 1}, Normal,
            "RecoverySnapshotBuilder's tree beside the copies (std::thread)", "per snapshot"},
    PoolRow{Pool::EditRendering, PoolKind::PerCall, "Edit rendering", {T::UpToFour}, Normal,
            "ImageEditRendering's bands (std::thread; one below 2 million pixels)", "per render"},
    PoolRow{Pool::ModelReads, PoolKind::PerCall, "Model reads", {T::Fixed, 1}, Normal,
            "ModelsInBackground (std::async), one per model", "until the model is read"},
    PoolRow{Pool::IconDrawing, PoolKind::PerCall, "Icon drawing", {T::Fixed, 1}, Normal,
            "Artwork's application icon sizes (std::async)", "once"},
};

// row() uses the enum value as an index into the table, so a row out of place would give one pool
// another's name, size and priority. Checking here turns such a slip into a build error.
static_assert([] {
    for (size_t i = 0; i < table.size(); ++i)
        if (size_t(table[i].pool) != i)
            return false;
    return true;
}(), "the table lists the pools in the enum's order");

// A pool of the process's own, waited for before the application object goes: answers still in flight are
// posted to it.
template <Pool which>
QThreadPool &ownPool()
{
    // Each template argument has its own pair of statics, so each pool named in Async::pool is a
    // separate object, made only when first asked for.
    static QThreadPool pool;
    // Initialising a local static runs once, and other threads arriving meanwhile wait for it. No
    // caller can therefore get the pool before it has its thread count and priority.
    static const bool made = [] {
        Async::shape(pool, which);
        // Post routines run while the QCoreApplication is being destroyed. The pool is static, so
        // the lambda can name it without a capture, which it needs in order to convert to a plain
        // function pointer.
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(made);
    return pool;
}

} // namespace

namespace Async {

std::span<const PoolRow> poolTable()
{
    return table;
}

const PoolRow &row(Pool pool)
{
    // The value is not range checked: it must be one of the enum's pools that has a row.
    return table[size_t(pool)];
}

// The clamps matter at both ends. With 2 cores, HalfTheCoresTwoToFour gives 2 and
// CoresLessOneOneToFour gives 1; with 16 cores both stop at 4. The switch has no default, so a
// compiler can warn about a rule added to the enum but not here.
int threadCount(Pool pool)
{
    const int cores = QThread::idealThreadCount();
    const PoolThreads threads = row(pool).threads;
    switch (threads.rule) {
    case PoolThreads::Fixed:
        return threads.count;
    case PoolThreads::PerCore:
        return cores;
    case PoolThreads::PerCoreAtLeastTwo:
        return std::max(2, cores);
    case PoolThreads::HalfTheCoresTwoToFour:
        return std::clamp(cores / 2, 2, 4);
    case PoolThreads::CoresLessOneOneToFour:
        return std::clamp(cores - 1, 1, 4);
    case PoolThreads::UpToFour:
        return std::clamp(cores, 1, 4);
    case PoolThreads::ByWork:
        // Zero means that the table has no number to give; shape raises it to one thread.
        return 0;
    }
    return 0;
}

// Works from the rule alone and never asks for the core count, so the text is the same on every
// machine. A new rule needs a case here as well as in threadCount.
QString describeThreads(const PoolThreads &threads)
{
    switch (threads.rule) {
    case PoolThreads::Fixed:
        return QString::number(threads.count);
    case PoolThreads::PerCore:
        return QStringLiteral("one per core");
    case PoolThreads::PerCoreAtLeastTwo:
        return QStringLiteral("one per core, at least 2");
    case PoolThreads::HalfTheCoresTwoToFour:
        return QStringLiteral("half the cores, 2–4");
    case PoolThreads::CoresLessOneOneToFour:
        return QStringLiteral("the cores but one, 1–4");
    case PoolThreads::UpToFour:
        return QStringLiteral("up to 4");
    case PoolThreads::ByWork:
        return QStringLiteral("by the work");
    }
    return {};
}

// The pool is a template argument of ownPool, so it must be known when compiling; the switch turns
// the runtime value into one. A new process pool needs its own case besides its table row.
QThreadPool &pool(Pool which)
{
    Q_ASSERT(row(which).kind == PoolKind::Process);
    switch (which) {
    case Pool::SharedLowered:
        return ownPool<Pool::SharedLowered>();
    case Pool::Shared: {
        // Qt owns the global pool and uses it too, so it gets only the row's name. It does not go
        // through shape, and its thread count and priority stay as Qt has them.
        static QThreadPool *const shared = [] {
            QThreadPool *global = QThreadPool::globalInstance();
            global->setObjectName(QString::fromUtf8(row(Pool::Shared).name));
            return global;
        }();
        return *shared;
    }
    case Pool::Pictures:
        return ownPool<Pool::Pictures>();
    case Pool::SearchIndex:
        return ownPool<Pool::SearchIndex>();
    case Pool::Checkpoints:
        return ownPool<Pool::Checkpoints>();
    case Pool::Scoring:
        return ownPool<Pool::Scoring>();
    case Pool::ReceiptText:
        return ownPool<Pool::ReceiptText>();
    case Pool::PhotoBookExport:
        return ownPool<Pool::PhotoBookExport>();
    // Owned, serial and per-call rows end here. The assertion above disappears from builds without
    // assertions, but qFatal still stops the program and names the row.
    default:
        break;
    }
    qFatal("Async::pool: %s is not a process pool", row(which).name);
}

void shape(QThreadPool &owned, Pool which)
{
    const PoolRow &r = row(which);
    owned.setObjectName(QString::fromUtf8(r.name));
    // A pool with a maximum of zero would leave queued work waiting, so a row whose rule gives 0
    // still gets one thread.
    owned.setMaxThreadCount(std::max(1, threadCount(which)));
    // Normal rows leave the pool's priority setting untouched.
    if (r.priority != QThread::NormalPriority)
        owned.setThreadPriority(r.priority);
}

// Reads the table only: it tells what the row asks for, not what nice value a running thread has.
bool isLowered(Pool pool)
{
    const QThread::Priority priority = row(pool).priority;
    return priority == QThread::LowPriority || priority == QThread::LowestPriority
        || priority == QThread::IdlePriority;
}

void lowerThisThread(QThread::Priority priority)
{
    // Normal and higher priorities, and InheritPriority, leave the thread as it is and do not use
    // up its one lowering.
    if (priority != QThread::LowPriority && priority != QThread::LowestPriority && priority != QThread::IdlePriority)
        return;
    // The flag belongs to the thread. The nice value is raised relative to its present one, so
    // without the flag a pool thread calling this for each job would sink from 0 to 10 and then to
    // 19.
    thread_local bool lowered = false;
    if (lowered)
        return;
    // Set before the system calls, so a failed attempt is not repeated. The first priority also
    // stays: a thread lowered for LowPriority ignores a later call with IdlePriority.
    lowered = true;
    if (priority == QThread::IdlePriority) {
        // SCHED_IDLE accepts only a static priority of 0, which the empty braces give.
        const sched_param none{};
        sched_setscheduler(0, SCHED_IDLE, &none); // 0: the calling thread
        return;
    }
    const int by = priority == QThread::LowPriority ? 10 : 15;
    // On Linux the nice value belongs to the thread, and PRIO_PROCESS with a thread id changes
    // that thread alone. The process id would name the main thread instead.
    const id_t thread = id_t(::syscall(SYS_gettid));
    // getpriority may return -1 as a real nice value, so errno, cleared beforehand, is what tells
    // a failure apart.
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno != 0)
        return;
    // From 0, LowPriority leads to 10 and LowestPriority to 15; from 12, LowPriority would give 22
    // and is held at 19, the weakest value Linux has.
    setpriority(PRIO_PROCESS, thread, std::min(19, now + by));
}

std::optional<int> niceOfThread(int tid)
{
    if (tid == 0)
        tid = int(::syscall(SYS_gettid));
    // The path goes through this process's own task folder, so the id of another process's thread
    // finds no file and gives no value.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The thread's name stands in parentheses and may itself contain spaces or a closing
    // parenthesis. Splitting is only dependable after the last one.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // After the name: the state is field 3 of the line and the nice value field 19.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    bool ok = false;
    // Skipping the parenthesis and the space makes field 3 index 0, so field 19 is index 16. A
    // line that is too short or a field that is not a number leaves ok false, and no value is
    // returned.
    const int nice = fields.size() > 16 ? fields.at(16).toInt(&ok) : 0;
    return ok ? std::optional<int>(nice) : std::nullopt;
}

} // namespace Async
