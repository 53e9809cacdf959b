// Complete archive costs on a 10k-memory library: the export against `cp -a` of the library plus
// one SHA-256 pass over the copy, with the export's peak memory; and the launch delay of applying
// the restore against validation plus `cp -a` of the archive. ARCHIVE_BENCH_MB sets the size of the
// managed files (5120 by default); it shrinks to a fifth of the free disk space, and the counters
// report the size used.
#include "backup/VeskCompleteArchive.h"
#include "platform/UserDefaults.h"
#include "library/SQLiteDatabase.h"
#include "platform/Clock.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QTemporaryDir *archiveScratch = nullptr;
constexpr int memoryCount = 10000;

struct ArchiveBenchLibrary
{
    VeskCompleteArchive::Locations locations;
    QVector<VeskItem> items;
    qint64 bytes = 0;
    QString library() const { return locations.libraryFolder(); }
};

void writeBenchFile(const QString &path, const char *data, qsizetype size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data, size);
}

// 10k memories, each with a managed file of a different window of random bytes.
const ArchiveBenchLibrary &benchLibrary()
{
    static ArchiveBenchLibrary made = [] {
        ArchiveBenchLibrary library;
        library.locations = {archiveScratch->path() + QStringLiteral("/data"),
                             archiveScratch->path() + QStringLiteral("/config/Nolvaris/Nolvaris.ini")};
        qint64 wantedMB = qEnvironmentVariableIsEmpty("ARCHIVE_BENCH_MB") ? 5120
                                                                           : qgetenv("ARCHIVE_BENCH_MB").toLongLong();
        const qint64 freeMB = QStorageInfo(archiveScratch->path()).bytesAvailable() / (1024 * 1024);
        wantedMB = std::clamp<qint64>(wantedMB, 64, freeMB / 5);
        const qint64 average = wantedMB * 1024 * 1024 / memoryCount;
        QRandomGenerator random(40);
        QByteArray pool(int(4 * average + 1024 * 1024), Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(pool.data()), pool.size() / 4);
        const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < memoryCount; ++i) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.createdAt = start.addSecs(i * 600);
            item.kind = VeskKind::file;
            item.title = QStringLiteral("stored %1").arg(i);
            const QString path =
                library.library() + QStringLiteral("/Items/") + uuidText(item.id) + QStringLiteral("/stored.bin");
            const qsizetype size = average / 2 + random.bounded(int(average));
            writeBenchFile(path, pool.constData() + random.bounded(int(pool.size() - size)), size);
            library.bytes += size;
            item.filePath = path;
            library.items << item;
        }
        SQLiteDatabase(library.library(), Clock::system()).saveAll(library.items);
        UserDefaults(library.locations.settingsFile).setData(QStringLiteral("Vesk.ManualTags.v1"), "{}");
        return library;
    }();
    return made;
}

void copyTree(const QString &from, const QString &to)
{
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to});
}

void removeTree(const QString &path)
{
    QDir(path).removeRecursively();
}

// One SHA-256 of each file below `root`, read in 1 MiB pieces on this thread.
void sha256Pass(const QString &root)
{
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        benchsupport::sha256OfFile(it.next(), piece);
}

qint64 statusKB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Forgets the peak resident size so far, so the next peak is that of the work measured.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString exportTarget()
{
    return archiveScratch->path() + QStringLiteral("/Exports/Archive");
}

// The archive the restore benchmarks read, exported once when no export ran before them.
void ensureExported(const ArchiveBenchLibrary &library)
{
    if (QFileInfo::exists(exportTarget() + QStringLiteral("/Collection.json")))
        return;
    QDir().mkpath(QFileInfo(exportTarget()).path());
    VeskCompleteArchive::exportArchive(library.items, {}, exportTarget(), QStringLiteral("Vesk"), library.locations);
}

void CopyAndOneSha256Pass(benchmark::State &state)
{
    const ArchiveBenchLibrary &library = benchLibrary();
    const QString copy = archiveScratch->path() + QStringLiteral("/Copy");
    for (auto _ : state) {
        copyTree(library.library(), copy);
        sha256Pass(copy);
        state.PauseTiming();
        removeTree(copy);
        ::sync();
        state.ResumeTiming();
    }
    state.counters["library_MB"] = double(library.bytes) / (1024 * 1024);
}
BENCHMARK(CopyAndOneSha256Pass)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExportCompleteArchive(benchmark::State &state)
{
    const ArchiveBenchLibrary &library = benchLibrary();
    QDir().mkpath(QFileInfo(exportTarget()).path());
    qint64 growthKB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(exportTarget());
        ::sync();
        const qint64 before = statusKB("VmRSS:");
        resetPeakMemory();
        state.ResumeTiming();
        VeskCompleteArchive::exportArchive(library.items, {}, exportTarget(), QStringLiteral("Vesk"), library.locations);
        growthKB = std::max(growthKB, statusKB("VmHWM:") - before);
    }
    state.counters["library_MB"] = double(library.bytes) / (1024 * 1024);
    state.counters["peak_memory_growth_MB"] = double(growthKB) / 1024;
}
BENCHMARK(ExportCompleteArchive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Run after the export: validation plus one copy of the archive, the launch restore's goal.
void ValidateAndCopyArchive(benchmark::State &state)
{
    const ArchiveBenchLibrary &library = benchLibrary();
    const QString copy = archiveScratch->path() + QStringLiteral("/ArchiveCopy");
    ensureExported(library);
    for (auto _ : state) {
        benchmark::DoNotOptimize(VeskCompleteArchive::validateArchive(exportTarget()));
        copyTree(exportTarget(), copy);
        state.PauseTiming();
        removeTree(copy);
        ::sync();
        state.ResumeTiming();
    }
    state.counters["library_MB"] = double(library.bytes) / (1024 * 1024);
}
BENCHMARK(ValidateAndCopyArchive)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The launch delay: the store's start-up waits while the pending restore is applied.
void LaunchRestoreDelay(benchmark::State &state)
{
    const ArchiveBenchLibrary &library = benchLibrary();
    const VeskCompleteArchive::Locations target{archiveScratch->path() + QStringLiteral("/restored"),
                                                archiveScratch->path() + QStringLiteral("/restored.ini")};
    UserDefaults defaults(target.settingsFile);
    ensureExported(library);
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(target.applicationSupport);
        VeskCompleteArchive::stageRestore(exportTarget(), target);
        ::sync();
        state.ResumeTiming();
        // As at launch, the applied folder is removed beside the start-up, not before it goes on.
        QString applied;
        const auto notice = VeskCompleteArchive::applyPendingRestore(target, defaults,
                                                                     [&](const QString &folder) { applied = folder; });
        state.PauseTiming();
        VeskCompleteArchive::removeAppliedRestore(applied);
        state.ResumeTiming();
        if (!notice || notice->isError)
            state.SkipWithError("the restore did not complete");
    }
    removeTree(target.applicationSupport);
    state.counters["library_MB"] = double(library.bytes) / (1024 * 1024);
}
BENCHMARK(LaunchRestoreDelay)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runInScratchHome<QCoreApplication>(argc, argv, archiveScratch);
}
