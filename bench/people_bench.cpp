// The People sheet's queries after one decision, over libraries of 1k, 10k and 50k faces with 129-element
// prints in 50 named pools: the face summary, the person summaries, every pool's suggestions (12 at most,
// minimum 0.72) and the 48 newest faces to name. "remembered" keeps each pool's best similarities between
// calls and brings them up to date with each decision; "direct" compares every candidate with every pool
// face on each call.
#include "BenchSupport.h"
#include "people/FaceCaches.h"
#include "people/FaceSuggestions.h"
#include "people/PeopleEdits.h"
#include "people/PeopleSummaries.h"
#include "../tests/support/FakeLibrary.h"
#include "library/SQLiteDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kPools = 50;
constexpr int kPrintLength = 129;

// A library in a temporary folder: half the faces confirmed across the pools, the rest open, each
// print near one of the pools' own centres.
struct PeopleLibrary
{
    explicit PeopleLibrary(int faceCount)
    {
        QRandomGenerator random{quint32(faceCount)};
        std::vector<QVector<double>> centres;
        for (int p = 0; p < kPools; ++p) {
            QVector<double> centre(kPrintLength);
            for (double &v : centre)
                v = random.generateDouble() * 2 - 1;
            centres.push_back(centre);
        }
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        db->transaction([&] {
            for (int p = 0; p < kPools; ++p) {
                const VeskFaceClusterRecord pool{QUuid::createUuid(), QStringLiteral("Person %1").arg(p),
                                                 start.addSecs(p), start.addSecs(p)};
                db->upsert(pool);
                pools.append(pool.id);
            }
            const int memories = std::max(1, faceCount / 3);
            QVector<QUuid> memoryIDs;
            for (int m = 0; m < memories; ++m) {
                VeskItem item;
                item.id = QUuid::createUuid();
                item.title = QStringLiteral("photo %1").arg(m);
                item.kind = VeskKind::image;
                item.createdAt = start.addSecs(m);
                db->upsert(item);
                memoryIDs.append(item.id);
            }
            for (int i = 0; i < faceCount; ++i) {
                const int person = int(random.bounded(kPools));
                VeskFaceRecord face;
                face.id = QUuid::createUuid();
                face.veskID = memoryIDs.at(i % memories);
                if (i % 2 == 0)
                    face.clusterID = pools.at(person);
                face.faceIndex = i % 3;
                face.featureModel = QStringLiteral("bench-prints");
                face.featureVector = centres[size_t(person)];
                for (double &v : face.featureVector)
                    v += (random.generateDouble() * 2 - 1) * 0.5;
                face.createdAt = start.addSecs(i);
                db->upsert(face);
            }
        });
        caches.load(db.get());
        writes.openDatabase = db.get();
        for (const VeskFaceRecord &face : caches.records())
            if (!face.clusterID)
                open.append(face.id);
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/nolvaris-people-bench-XXXXXX")};
    std::unique_ptr<SQLiteDatabase> db = std::make_unique<SQLiteDatabase>(folder.path());
    FaceCaches caches{[] {}};
    // The decisions write to the database through the library's one write.
    FakeLibrary writes;
    QVector<QUuid> pools;
    QVector<QUuid> open;
    qsizetype nextOpen = 0;
};

PeopleLibrary &libraryOf(int faceCount)
{
    static QHash<int, std::shared_ptr<PeopleLibrary>> libraries;
    auto &library = libraries[faceCount];
    if (!library)
        library = std::make_shared<PeopleLibrary>(faceCount);
    return *library;
}

// What the sheet asks after a change; answers the number of suggestions so nothing is optimised away.
template <typename Suggest>
qsizetype sheetQueries(PeopleLibrary &library, Suggest &&suggest)
{
    const FaceSuggestions::Caches contents = library.caches.contents();
    qsizetype shown = PeopleSummaries::faceSummary(contents).clusters.size();
    const QVector<VeskPersonPoolSummary> people = PeopleSummaries::personPoolSummaries(contents);
    for (const VeskPersonPoolSummary &person : people)
        shown += suggest(person.id).size();
    shown += PeopleSummaries::unassignedFaces(contents, 48).size();
    return shown;
}

// One decision: the next open face is confirmed for a pool, written to the database.
void decide(PeopleLibrary &library)
{
    const QUuid face = library.open.at(library.nextOpen++ % library.open.size());
    const QUuid pool = library.pools.at(int(library.nextOpen % kPools));
    library.writes.calls.clear();
    PeopleEdits(library.caches, library.writes, QDateTime::currentDateTimeUtc()).confirmFace(face, pool);
}

bool sameAsDirect(PeopleLibrary &library)
{
    for (const QUuid &pool : std::as_const(library.pools))
        if (library.caches.suggestions(pool, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum)
            != FaceSuggestions::compute(library.caches.contents(), pool, FaceSuggestions::sheetLimit,
                                        FaceSuggestions::sheetMinimum))
            return false;
    return true;
}

void decisionThenSheetRemembered(benchmark::State &state)
{
    PeopleLibrary &library = libraryOf(int(state.range(0)));
    const auto remembered = [&](const QUuid &pool) {
        return library.caches.suggestions(pool, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum);
    };
    sheetQueries(library, remembered); // the first opening of the sheet works out every pool once
    qsizetype shown = 0;
    for (auto _ : state) {
        decide(library);
        shown += sheetQueries(library, remembered);
    }
    benchmark::DoNotOptimize(shown);
    if (!sameAsDirect(library))
        state.SkipWithError("remembered suggestions differ from the direct comparison");
}

void decisionThenSheetDirect(benchmark::State &state)
{
    PeopleLibrary &library = libraryOf(int(state.range(0)));
    const auto direct = [&](const QUuid &pool) {
        return FaceSuggestions::compute(library.caches.contents(), pool, FaceSuggestions::sheetLimit,
                                        FaceSuggestions::sheetMinimum);
    };
    qsizetype shown = 0;
    for (auto _ : state) {
        decide(library);
        shown += sheetQueries(library, direct);
    }
    benchmark::DoNotOptimize(shown);
}

// The first opening after launch: every pool's similarities are worked out from nothing.
void firstOpening(benchmark::State &state)
{
    PeopleLibrary &library = libraryOf(int(state.range(0)));
    qsizetype shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        library.caches.load(library.db.get());
        state.ResumeTiming();
        shown += sheetQueries(library, [&](const QUuid &pool) {
            return library.caches.suggestions(pool, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum);
        });
    }
    benchmark::DoNotOptimize(shown);
}

} // namespace

BENCHMARK(decisionThenSheetRemembered)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(decisionThenSheetDirect)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(firstOpening)->Arg(1'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
