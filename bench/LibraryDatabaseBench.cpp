// Inserting memories into the library database and loading them back.
#include "library/SQLiteDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Ids are new in each process, while texts, times and kinds depend only on the position. Of 10'000
// memories, 3'334 are images (0, 3, 6 and so on) and 2'500 share one group; the image paths are
// only strings, as no file is written here.
QVector<VeskItem> makeItems(int count)
{
    QVector<VeskItem> items;
    items.reserve(count);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QUuid group = QUuid::createUuid();
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("Memory number %1 about a trip to the coast").arg(i);
        item.kind = i % 3 == 0 ? VeskKind::image : VeskKind::text;
        // Strictly rising times; the last of 100'000 lies 3'699'963 seconds in, well within int.
        item.createdAt = start.addSecs(i * 37);
        item.text = QStringLiteral("Notes taken on the way: the weather, the road, the people met. ").repeated(3);
        if (i % 3 == 0)
            item.filePath = QStringLiteral("/home/user/.local/share/Vesk/Items/%1/IMG_%2.jpg")
                                .arg(uuidText(item.id))
                                .arg(i);
        item.searchableText = QStringLiteral("beach sand sky ocean label words recognised in the picture");
        item.note = QStringLiteral("remember this");
        if (i % 4 == 0)
            item.groupID = group;
        items.append(std::move(item));
    }
    return items;
}

// Builds each size once, so the benchmarks of one size share the same memories and ids. Don't keep
// the reference across a call with a new count: the insertion may move the cached values.
const QVector<VeskItem> &itemsFor(int count)
{
    static QHash<int, QVector<VeskItem>> cache;
    auto it = cache.find(count);
    if (it == cache.end())
        it = cache.insert(count, makeItems(count));
    return *it;
}

// Member order matters: the folder exists before the database opens in it, and the database is
// destroyed before the folder is removed.
struct FreshLibrary
{
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/nolvaris-bench-XXXXXX")};
    std::unique_ptr<SQLiteDatabase> db = std::make_unique<SQLiteDatabase>(folder.path());
};

void insertInOneTransaction(benchmark::State &state)
{
    const auto &items = itemsFor(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<FreshLibrary>();
        state.ResumeTiming();
        library->db->saveAll(items);
        state.PauseTiming();
        // Closing the database and deleting its folder happen with the clock stopped, as does the
        // set-up above, so only saveAll is timed.
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}

void insertOneTransactionPerMemory(benchmark::State &state)
{
    const auto &items = itemsFor(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<FreshLibrary>();
        state.ResumeTiming();
        // One upsert call per memory, against the single saveAll call above, on an equally fresh
        // library.
        for (const VeskItem &item : items)
            library->db->upsert(item);
        state.PauseTiming();
        library.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}

void loadItems(benchmark::State &state)
{
    const auto &items = itemsFor(int(state.range(0)));
    FreshLibrary library;
    // Filled once, before the loop, so the passes time reading alone.
    library.db->saveAll(items);
    for (auto _ : state) {
        const QVector<VeskItem> loaded = library.db->loadItems();
        if (loaded.size() != items.size())
            state.SkipWithError("wrong number of memories loaded");
        benchmark::DoNotOptimize(loaded.data());
    }
    state.SetItemsProcessed(state.iterations() * items.size());
}

} // namespace

// Real time counts waits for the disk, which CPU time would leave out.
BENCHMARK(insertInOneTransaction)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(insertOneTransactionPerMemory)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(loadItems)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
