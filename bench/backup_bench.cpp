// Backup costs: how long a destructive change holds the GUI thread for its snapshot of a 10k-memory
// library (200 MB database, 10k managed files), and validating an archive against one plain
// SHA-256 pass over the same files. BACKUP_BENCH_ARCHIVE_MB sets the archive's size (5120 by
// default); it shrinks to fit the free disk space, and the counters report the size used.
#include "backup/VeskCompleteArchive.h"
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "library/SQLiteDatabase.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QTemporaryDir *scratch = nullptr;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray randomBytes(QRandomGenerator &random, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(bytes.data());
    random.fillRange(words, size / 4);
    return bytes;
}

// 10k memories: every one with ~20 KB of searchable text (a 200 MB database) and a managed file.
QString makeLibrary()
{
    const QString folder = scratch->path() + QStringLiteral("/library");
    if (QFile::exists(folder + QStringLiteral("/vesk.sqlite3")))
        return folder;
    QRandomGenerator random(27);
    QVector<VeskItem> items;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < 10000; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.createdAt = start.addSecs(i * 600);
        item.kind = VeskKind::file;
        item.title = QStringLiteral("stored %1").arg(i);
        const QString path = folder + QStringLiteral("/Items/") + uuidText(item.id) + QStringLiteral("/stored.bin");
        writeFile(path, randomBytes(random, 2048 + random.bounded(6144)));
        item.filePath = path;
        item.searchableText = QString::fromLatin1(randomBytes(random, 20000).toBase64().left(20000));
        items << item;
    }
    SQLiteDatabase database(folder);
    database.saveAll(items);
    return folder;
}

void DestructiveSnapshotWait(benchmark::State &state)
{
    const QString library = makeLibrary();
    // The store's own connection stays open, as in the running application.
    SQLiteDatabase live(library);
    VeskRecoverySnapshots service(Clock::system(), library, Paths::settingsFile());
    double longestMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        service.snapshotBeforeDestructiveChange(QStringLiteral("before-bulk-delete"));
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        // Pruning the oldest snapshot follows on the worker, after the caller has gone on.
        state.PauseTiming();
        service.waitUntilIdle();
        state.ResumeTiming();
    }
    state.counters["longest_wait_ms"] = longestMs;
    state.counters["database_MB"] = double(QFileInfo(library + QStringLiteral("/vesk.sqlite3")).size()) / 1e6;
}
BENCHMARK(DestructiveSnapshotWait)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

struct ArchiveFixture
{
    QString root;
    QStringList files;
    qint64 bytes = 0;
};

// Photos and videos of 1 to 8 MB below Originals/, a small database and the manifest.
const ArchiveFixture &archive()
{
    static ArchiveFixture fixture = [] {
        ArchiveFixture made;
        qint64 wanted = qgetenv("BACKUP_BENCH_ARCHIVE_MB").isEmpty()
            ? 5120
            : qgetenv("BACKUP_BENCH_ARCHIVE_MB").toLongLong();
        const qint64 freeMB = QStorageInfo(scratch->path()).bytesAvailable() / (1024 * 1024);
        wanted = std::min(wanted, std::max<qint64>(64, freeMB - 4096));
        made.root = scratch->path() + QStringLiteral("/Archive");
        QRandomGenerator random(5);
        const QByteArray pool = randomBytes(random, 9 * 1024 * 1024);
        VeskCompleteArchive::ArchiveManifest manifest;
        manifest.exportedAt = QDateTime::currentDateTimeUtc();
        for (int i = 0; made.bytes < wanted * 1024 * 1024; ++i) {
            const qsizetype size = 1024 * 1024 + random.bounded(7 * 1024 * 1024);
            const QString relative = QStringLiteral("Originals/%1/IMG_%2.jpg").arg(uuidText(QUuid::createUuid())).arg(i);
            // A different window of the pool per file, so no two files are alike.
            writeFile(made.root + QLatin1Char('/') + relative, pool.mid(random.bounded(1024 * 1024), size));
            made.files << made.root + QLatin1Char('/') + relative;
            made.bytes += size;
        }
        { SQLiteDatabase closedOnceMade(made.root + QStringLiteral("/Data")); }
        made.files << made.root + QStringLiteral("/Data/vesk.sqlite3");
        for (const QString &path : made.files) {
            const auto [size, digest] = VeskCompleteArchive::sizeAndSHA256(path);
            manifest.files.append({path.mid(made.root.size() + 1), size, digest});
        }
        VeskCompleteArchive::writeJSON(manifest.toJson(), made.root + QStringLiteral("/Collection.json"));
        return made;
    }();
    return fixture;
}

// The yardstick: each file read once in 1 MiB pieces into one SHA-256, nothing else.
void PlainSha256Pass(benchmark::State &state)
{
    const ArchiveFixture &fixture = archive();
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        for (const QString &path : fixture.files)
            benchsupport::sha256OfFile(path, piece);
    }
    state.SetBytesProcessed(state.iterations() * fixture.bytes);
    state.counters["archive_MB"] = double(fixture.bytes) / (1024 * 1024);
}
BENCHMARK(PlainSha256Pass)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ValidateArchive(benchmark::State &state)
{
    const ArchiveFixture &fixture = archive();
    for (auto _ : state)
        benchmark::DoNotOptimize(VeskCompleteArchive::validateArchive(fixture.root));
    state.SetBytesProcessed(state.iterations() * fixture.bytes);
    state.counters["archive_MB"] = double(fixture.bytes) / (1024 * 1024);
}
BENCHMARK(ValidateArchive)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runInScratchHome<QCoreApplication>(argc, argv, scratch);
}
