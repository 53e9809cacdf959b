// Capture costs: importing small files into libraries of 1k, 10k and 100k memories (time per file and the
// longest time the GUI thread is held), and the familiar-text check against 10k and 100k notes.
#include "capture/FamiliarText.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "search/VeskSearchIndex.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"
#include "store/ImportQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QTemporaryDir *scratch = nullptr;

QStringList vocabulary()
{
    static QStringList words;
    if (words.isEmpty()) {
        const char *syllables[] = {"ka", "lo", "mi", "ren", "sta", "vor", "lin", "tra", "be", "gu", "shi", "pol",
                                   "da", "fen", "or", "qui", "zen", "ma", "tor", "el"};
        QRandomGenerator random(7);
        for (int i = 0; i < 3000; ++i) {
            QString word;
            const int parts = 2 + int(random.bounded(3));
            for (int p = 0; p < parts; ++p)
                word += QLatin1String(syllables[random.bounded(20)]);
            words << word;
        }
        words << "the" << "and" << "with" << "for" << "that" << "this";
    }
    return words;
}

QString sentence(QRandomGenerator &random, int words)
{
    const QStringList &list = vocabulary();
    QStringList chosen;
    for (int i = 0; i < words; ++i)
        chosen << list.at(int(random.bounded(list.size())));
    return chosen.join(QLatin1Char(' ')) + QLatin1Char('.');
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + random.bounded(26));
    return bytes;
}

// A library folder holding `count` memories: 60 % notes, 40 % files with small stored files.
QString makeLibrary(int count)
{
    const QString folder = scratch->path() + QStringLiteral("/library-%1").arg(count);
    if (QFile::exists(folder + QStringLiteral("/vesk.sqlite3")))
        return folder;
    QRandomGenerator random{quint32(count)};
    QVector<VeskItem> items;
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.createdAt = start.addSecs(i * 600);
        if (i % 5 < 3) {
            item.kind = VeskKind::text;
            const QString text = sentence(random, 20 + int(random.bounded(80)));
            item.text = text;
            item.searchableText = text;
            item.title = text.left(40);
        } else {
            item.kind = VeskKind::file;
            const QString name = QStringLiteral("stored %1.txt").arg(i);
            const QString path = folder + QStringLiteral("/Items/") + uuidText(item.id) + QLatin1Char('/') + name;
            writeFile(path, randomBytes(random, 200 + int(random.bounded(3800))));
            item.filePath = path;
            item.title = QStringLiteral("stored %1").arg(i);
            item.searchableText = name;
        }
        items << item;
    }
    SQLiteDatabase database(folder);
    database.saveAll(items);
    return folder;
}

// 1,000 new small files with varied sizes and names.
QStringList makeIncomingFiles(const QString &folder)
{
    QDir(folder).removeRecursively();
    QRandomGenerator random(99);
    QStringList paths;
    for (int i = 0; i < 1000; ++i) {
        const QString path = folder + QStringLiteral("/note %1 draft.txt").arg(i);
        writeFile(path, randomBytes(random, 200 + int(random.bounded(3800))));
        paths << path;
    }
    return paths;
}

// A store opened on a fresh copy of the library's database in `folder` under the scratch folder, so each run
// starts at the same size.
std::unique_ptr<VeskStore> storeOnCopyOf(const QString &source, const QString &folder)
{
    const QString library = scratch->path() + folder;
    QDir(library).removeRecursively();
    QDir().mkpath(library);
    QFile::copy(source + QStringLiteral("/vesk.sqlite3"), library + QStringLiteral("/vesk.sqlite3"));
    VeskStoreServices services;
    services.libraryFolder = library;
    services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
    return std::make_unique<VeskStore>(services);
}

void ImportSmallFiles(benchmark::State &state)
{
    const int libraryCount = int(state.range(0));
    const QString source = makeLibrary(libraryCount);
    double totalMs = 0;
    double longestMs = 0;
    int imported = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList incoming = makeIncomingFiles(scratch->path() + QStringLiteral("/incoming"));
        auto store = storeOnCopyOf(source, QStringLiteral("/run"));
        QCoreApplication::processEvents();
        state.ResumeTiming();

        for (const QString &path : incoming) {
            QElapsedTimer timer;
            timer.start();
            QFuture<bool> answer = store->imports().importFile(path);
            longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
            // The import's steps on the GUI thread (and the sentence-vector task of the insert), each
            // turn of the event loop timed on its own.
            while (!answer.isFinished()) {
                QElapsedTimer turn;
                turn.start();
                QCoreApplication::processEvents();
                longestMs = std::max(longestMs, double(turn.nsecsElapsed()) / 1e6);
            }
            QCoreApplication::processEvents();
            totalMs += double(timer.nsecsElapsed()) / 1e6;
            benchmark::DoNotOptimize(answer.result());
            ++imported;
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["ms_per_file"] = totalMs / std::max(imported, 1);
    state.counters["longest_gui_block_ms"] = longestMs;
}
BENCHMARK(ImportSmallFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Editing one memory's note, then deleting another, on the GUI thread of a settled store listing every memory: the
// median of eight of each, search refresh and database writes included.
void EditAndDelete(benchmark::State &state)
{
    const int libraryCount = int(state.range(0));
    const QString source = makeLibrary(libraryCount);
    std::vector<double> edits, deletes;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = storeOnCopyOf(source, QStringLiteral("/edit-run"));
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < 8; ++i) {
            VeskItem edited = store->items().at(10 + i);
            edited.note = QStringLiteral("edited %1").arg(i);
            QElapsedTimer timer;
            timer.start();
            store->updateItem(edited);
            edits.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            const QUuid gone = store->items().at(100 + i).id;
            timer.restart();
            store->deleteItems({gone});
            deletes.push_back(double(timer.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["edit_ms"] = median(edits);
    state.counters["delete_ms"] = median(deletes);
}
BENCHMARK(EditAndDelete)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One large file, written once: random bytes (no text to read) or lines of words (read as text).
QString makeLargeFile(qint64 megabytes, bool text)
{
    const QString path = scratch->path() + (text ? QStringLiteral("/large/large.txt") : QStringLiteral("/large/large.bin"));
    if (QFileInfo(path).size() == megabytes << 20)
        return path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QRandomGenerator random(3);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 i = 0; i < megabytes; ++i) {
        if (text) {
            QByteArray lines;
            while (lines.size() < chunk.size())
                lines += sentence(random, 12).toUtf8() + '\n';
            chunk = lines.left(1 << 20);
        } else {
            random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        }
        file.write(chunk);
    }
    return path;
}

// The longest time the GUI thread is held while one large file is imported into an empty library.
void ImportLargeFile(benchmark::State &state)
{
    const QString path = makeLargeFile(state.range(0), state.range(1) != 0);
    double longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString library = scratch->path() + QStringLiteral("/large-run");
        QDir(library).removeRecursively();
        VeskStoreServices services;
        services.libraryFolder = library;
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        auto store = std::make_unique<VeskStore>(services);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        QFuture<bool> answer = store->imports().importFile(path);
        longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        // Whatever the import left for the GUI thread, each turn of the event loop timed on its own.
        while (!answer.isFinished()) {
            timer.restart();
            QCoreApplication::processEvents();
            longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
            QThread::usleep(200);
        }
        benchmark::DoNotOptimize(answer.result());
        state.PauseTiming();
        store.reset();
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
    state.counters["longest_gui_block_ms"] = longestMs;
}
BENCHMARK(ImportLargeFile)
    ->ArgNames({"MiB", "text"})
    ->Args({512, 0})
    ->Args({512, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A stand-in for rebuilding a lexical index from every memory after an insert: the per-insert
// work grows with the library, whatever the index keeps.
void FullIndexRebuildProxy(benchmark::State &state)
{
    const QString library = makeLibrary(int(state.range(0)));
    SQLiteDatabase database(library);
    const QVector<VeskItem> items = database.loadItems();
    for (auto _ : state) {
        QHash<QString, QSet<QUuid>> tokens;
        for (const VeskItem &item : items)
            for (const QString &token : item.combinedSearchText().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                tokens[token].insert(item.id);
        benchmark::DoNotOptimize(tokens.size());
    }
}
BENCHMARK(FullIndexRebuildProxy)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Notes of 20 to 100 words, drawn with `random`.
QVector<VeskItem> familiarNotes(QRandomGenerator &random, int count)
{
    QVector<VeskItem> items;
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.kind = VeskKind::text;
        item.text = sentence(random, 20 + int(random.bounded(80)));
        item.searchableText = *item.text;
        items << item;
    }
    return items;
}

void FamiliarTextAgainstNotes(benchmark::State &state)
{
    QRandomGenerator random(5);
    const QVector<VeskItem> items = familiarNotes(random, int(state.range(0)));
    const QString query = sentence(random, 60);
    for (auto _ : state)
        benchmark::DoNotOptimize(FamiliarText::familiarItem(query, items));
}
BENCHMARK(FamiliarTextAgainstNotes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same check as the store makes it: only the notes the search index names are scored.
void FamiliarTextThroughIndex(benchmark::State &state)
{
    QRandomGenerator random(5);
    const QVector<VeskItem> items = familiarNotes(random, int(state.range(0)));
    VeskSearchIndex index;
    index.rebuild(items, {}, {});
    const QString query = sentence(random, 60);
    const QString copied = *items.at(items.size() / 2).text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FamiliarText::familiarItem(query, items, index));
        benchmark::DoNotOptimize(FamiliarText::familiarItem(copied, items, index));
    }
}
BENCHMARK(FamiliarTextThroughIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runInScratchHome<QCoreApplication>(argc, argv, scratch);
}
