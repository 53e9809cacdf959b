// The deep search stage over generated libraries with sentence vectors, the analysis of one 12-megapixel photo
// with the real models, and the longest stall of the GUI thread while 100 dropped photos are imported and analysed.
#include "platform/ModelFiles.h"
#include "platform/SentenceEmbedder.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/TextRecognizer.h"
#include "search/ItemAnalysis.h"
#include "search/ItemAnalyzer.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskUsageSignals.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"
#include "store/AnalysisScheduler.h"
#include "store/ImportQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The order matters: runDeep takes the vector of topic 1, and BM_DeepStageCandidates searches for
// that topic's word, "harbour".
const char *kDeepTopics[] = {"lisbon", "harbour", "receipt", "invoice", "budget", "recipe", "garden", "concert",
                             "birthday", "mountain", "beach", "sunset", "kitten", "wedding", "project", "report",
                             "museum", "train", "airport", "hotel", "dinner", "coffee", "school", "doctor"};
constexpr int kTopicCount = int(std::size(kDeepTopics));

// Memories about 24 topics; a memory's vector lies near its topic's direction (cosine about 0.5).
struct DeepCorpus
{
    QVector<VeskItem> items;
    VeskSearchIndex index;
    SentenceVectorTable table;
    VeskUsageSignals usage;
    // One direction per topic, at the same index as its word in kDeepTopics.
    std::vector<QVector<double>> topics;
    // A fixed moment, so the ages of memories and selections don't change with the day of the run.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

// Each component lies in [-1, 1) and the result is not scaled to unit length.
QVector<double> randomDirection(QRandomGenerator &random, int dimensions)
{
    QVector<double> v(dimensions);
    for (double &x : v)
        x = random.generateDouble() * 2 - 1;
    return v;
}

// Builds a corpus once per pair of size and dimensions and keeps it until the process ends. The
// map holds pointers, so a returned reference stays valid while other corpora are added.
DeepCorpus &deepCorpus(int size, int dimensions)
{
    static std::map<std::pair<int, int>, std::unique_ptr<DeepCorpus>> cache;
    auto &slot = cache[{size, dimensions}];
    if (slot)
        return *slot;
    slot = std::make_unique<DeepCorpus>();
    DeepCorpus &c = *slot;
    // Seeded from the arguments (1000 and 100 give 1100), so topics, ages and vectors repeat from
    // run to run; the ids don't. Adding or reordering draws below changes the whole corpus.
    QRandomGenerator random(quint32(size + dimensions));
    for (int t = 0; t < kTopicCount; ++t)
        c.topics.push_back(randomDirection(random, dimensions));
    for (int i = 0; i < size; ++i) {
        const int topic = int(random.bounded(kTopicCount));
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("%1 note %2").arg(QString::fromLatin1(kDeepTopics[topic])).arg(i);
        // The note names the next topic, wrapping from the last to the first. So "harbour" stands
        // in the titles of topic 1 and the notes of topic 0: about 2 memories in 24, or some 830
        // of 10'000.
        item.note = QStringLiteral("words about the %1 and more").arg(QString::fromLatin1(kDeepTopics[(topic + 1) % kTopicCount]));
        // Up to 400 days before `now`, never after it; the bound of 34'560'000 seconds fits an
        // int.
        item.createdAt = c.now.addSecs(-qint64(random.bounded(400 * 86400)));
        c.items.append(item);
        QVector<double> v = randomDirection(random, dimensions);
        // The topic keeps its full weight and the noise gets 0.55. As both have similar lengths,
        // the cosine between this vector and its topic comes to about 1 / sqrt(1 + 0.55 * 0.55),
        // or 0.88.
        for (int d = 0; d < dimensions; ++d)
            v[d] = v[d] * 0.55 + c.topics[size_t(topic)][d];
        c.table.set(item.id, v);
        // A sparse usage history: in 1000 memories, the 11 at 0, 97, up to 970 were each selected
        // an hour before `now`.
        if (i % 97 == 0)
            c.usage.recordSelection(item.id, c.now.addSecs(-3600));
    }
    // Built last, over the finished list: runDeep uses the index's ranks as positions in `items`,
    // so the list must not change afterwards.
    c.index.rebuild(c.items, {}, {});
    return c;
}

// From the query's vector to the list the grid shows: the ranking and the memories in its order.
void runDeep(benchmark::State &state, const QString &query)
{
    DeepCorpus &c = deepCorpus(int(state.range(0)), int(state.range(1)));
    // Taken before the loop, so the lexical search is not part of the measured time.
    const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(c.index, query);
    // Both queries use the direction of topic 1 in place of an embedded text, so no sentence model
    // is needed and the time holds no embedding.
    const std::optional<QVector<double>> vector = c.topics[1];
    size_t shown = 0;
    for (auto _ : state) {
        const VeskDeepSearch::Input input{c.index, snap, vector, c.table, c.usage, c.now,
                                          [&](const QUuid &id) { return c.items[c.index.itemsRank(c.index.slotOf(id))].title; },
                                          std::nullopt};
        const auto result = VeskDeepSearch::rank(input);
        QVector<VeskItem> list;
        list.reserve(result->ids.size());
        // Copying the memories is timed too, since the grid needs them and not just their ids.
        // Each id goes through its slot to its position in `items`.
        for (const QUuid &id : result->ids)
            list.append(c.items[c.index.itemsRank(c.index.slotOf(id))]);
        shown = size_t(list.size());
        benchmark::DoNotOptimize(list);
    }
    // The lexical count shows which of the two cases below a run really measured.
    state.counters["lexical"] = double(snap.ranked.size());
    state.counters["results"] = double(shown);
}

// Fewer than 24 lexical matches: the query meets every vector of the library.
void BM_DeepStageWholeLibrary(benchmark::State &state)
{
    // This word is in no generated title or note.
    runDeep(state, QStringLiteral("quayside"));
}
BENCHMARK(BM_DeepStageWholeLibrary)
    ->ArgsProduct({{1000, 10000, 100000}, {100, 384, 512}})
    ->Unit(benchmark::kMillisecond);

// A common word: the best 240 lexical matches and 24 by prior.
void BM_DeepStageCandidates(benchmark::State &state)
{
    runDeep(state, QStringLiteral("harbour"));
}
// The same sizes at 100 dimensions as above, so these corpora come from the cache when both
// benchmarks run.
BENCHMARK(BM_DeepStageCandidates)->ArgsProduct({{1000, 10000, 100000}, {100}})->Unit(benchmark::kMillisecond);

// A 12-megapixel photo: a sample group photo scaled to 4032x3024 with a line of text on it.
QString twelveMegapixelPhoto()
{
    // Static, so the photo is made once per process and its folder lasts until exit.
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/photo-12mp.jpg");
    if (QFile::exists(path))
        return path;
    const QImage sample(ModelFiles::locate(QStringLiteral("samples/faces/sample1.jpg")));
    // An empty path tells the caller that the sample could not be loaded.
    if (sample.isNull())
        return {};
    // Ignoring the aspect ratio gives exactly 4032 x 3024, or 12'192'768 pixels, whatever the
    // sample's shape.
    QImage photo = sample.scaled(4032, 3024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&photo);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(160);
    painter.setFont(font);
    // A white band along the bottom edge (2700 + 324 = 3024) keeps the text readable on any photo.
    painter.fillRect(QRect(0, 2700, 4032, 324), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 2700, 4032, 324), Qt::AlignCenter, QStringLiteral("HARBOUR LISBON 2026"));
    painter.end();
    photo.save(path, "JPG", 90);
    return path;
}

AnalysisModels sharedModels()
{
    return {SentenceEmbedder::shared(), TextRecognizer::shared(), ImageLabeler::shared(), FaceDetector::shared(),
            FacePrinter::shared()};
}

// Times each recogniser alone, then one analysis through ItemAnalyzer, and reports averages as
// counters. The benchmark's own time is the sum of all five steps, so compare the counters
// instead.
void BM_AnalysisRecognisers(benchmark::State &state)
{
    const QString path = twelveMegapixelPhoto();
    const AnalysisModels models = sharedModels();
    if (path.isEmpty() || !models.faceDetector->isAvailable()) {
        state.SkipWithError("sample photo or models missing");
        return;
    }
    // Runs the work and returns milliseconds: 2'500'000 ns give 2.5.
    const auto timed = [](const std::function<void()> &work) {
        QElapsedTimer timer;
        timer.start();
        work();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    double decode = 0, text = 0, labels = 0, faces = 0, total = 0;
    int found = 0;
    ItemAnalyzer analyzer(models, [] { return QDateTime::currentDateTimeUtc(); });
    QObject guard;
    for (auto _ : state) {
        decode += timed([&] { benchmark::DoNotOptimize(ItemAnalysis::loadPicture(path)); });
        // Includes loading the picture again, so decode_ms is part of text_ms and of faces_ms. The
        // labels load with an extra argument of 1024, so decode_ms doesn't apply to them in the
        // same way.
        text += timed([&] {
            benchmark::DoNotOptimize(ItemAnalysis::recognizedText(models.textRecognizer.get(), ItemAnalysis::loadPicture(path)));
        });
        labels += timed([&] {
            benchmark::DoNotOptimize(ItemAnalysis::labelText(models.imageLabeler.get(), ItemAnalysis::loadPicture(path, 1024)));
        });
        faces += timed([&] {
            found = int(ItemAnalysis::detectFaces(models.faceDetector.get(), models.facePrinter.get(),
                                                  ItemAnalysis::loadPicture(path), QUuid::createUuid(),
                                                  QDateTime::currentDateTimeUtc())
                            .size());
        });
        total += timed([&] {
            bool done = false;
            analyzer.analyze(path, QUuid::createUuid(), &guard, [&](ItemAnalyzer::Result) { done = true; });
            // Events must keep running here for the result to be delivered. The callback writes to
            // `done` by reference, so the loop may not be left before it has run.
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        });
    }
    const double n = double(state.iterations());
    state.counters["decode_ms"] = decode / n;
    state.counters["text_ms"] = text / n;
    state.counters["labels_ms"] = labels / n;
    state.counters["faces_ms"] = faces / n;
    state.counters["all_three_at_once_ms"] = total / n;
    // Faces of the last pass, not a sum as the times are.
    state.counters["faces_found"] = found;
}
BENCHMARK(BM_AnalysisRecognisers)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100 photos dropped one after another into a running store, with the real models (argument 1) or none (0, so
// what the import alone costs shows apart); a 1 ms timer on the GUI thread measures the longest time between two
// of its turns until every analysis and vector is done.
void BM_ImportStall(benchmark::State &state)
{
    const QString sampleFolder = QFileInfo(ModelFiles::locate(QStringLiteral("samples/faces/sample1.jpg"))).path();
    const AnalysisModels models = sharedModels();
    if (!models.faceDetector->isAvailable() || sampleFolder.isEmpty()) {
        state.SkipWithError("sample photos or models missing");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir root;
        // Must come before the store is made, so that settings and data looked up through the
        // environment land in this pass's folder.
        benchsupport::keepHomeIn(root);
        QDir().mkpath(root.path() + "/drops");
        QStringList drops;
        for (int i = 0; i < 100; ++i) {
            const QString to = root.path() + QStringLiteral("/drops/photo-%1.jpg").arg(i);
            // Cycles through sample1 to sample6: photos 0 and 6 both start from sample1.
            QImage photo(sampleFolder + QStringLiteral("/sample%1.jpg").arg(i % 6 + 1));
            // Each photo its own bytes, so none is taken for a duplicate.
            photo.setPixelColor(0, 0, QColor::fromRgb(i, 255 - i, 7));
            photo.save(to, "JPG", 92);
            drops << to;
        }
        VeskStoreServices services;
        services.libraryFolder = root.path() + "/data/Vesk";
        // Without this the store keeps the default `models` of its services.
        if (state.range(0))
            services.models = models;
        services.makeInboxWatcher = [](InboxWatcher::Handler) { return nullptr; };
        services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) { return nullptr; };
        services.makeFieldReportReceiver = [](NolvarisFieldReportReceiver::Handler) { return nullptr; };
        // Declared after `root`, so the store is gone before its folder is deleted.
        VeskStore store(services);

        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed(), longest = 0, longestImport = 0;
        QTimer probe;
        probe.setInterval(1);
        // The gap includes the timer's own interval, so an idle thread shows about 1 ms and a call
        // that blocks for 40 ms shows at least 40.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        probe.start();
        int next = 0;
        QTimer dropper;
        dropper.setInterval(20);
        QObject::connect(&dropper, &QTimer::timeout, [&] {
            // The timer keeps firing after the last photo while the analysis is finishing.
            if (next >= drops.size())
                return;
            QElapsedTimer import;
            import.start();
            // Times only what importFile does before it returns; work it leaves for later shows up
            // in the stall and the total.
            store.imports().importFile(drops[next++]);
            longestImport = std::max(longestImport, import.nsecsElapsed());
        });
        dropper.start();
        // All three conditions are needed: before the first drop nothing is in progress yet, and a
        // finished import may still be waiting for its analysis.
        while (next < drops.size() || store.imports().importCountInProgress() > 0 || store.analysis().indexingCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.counters["longest_stall_ms"] = double(longest) / 1e6;
        state.counters["longest_import_call_ms"] = double(longestImport) / 1e6;
        // Includes the pace of the drops: 100 photos at 20 ms apart take about two seconds by
        // themselves.
        state.counters["seconds_to_done"] = double(clock.nsecsElapsed()) / 1e9;
        state.counters["faces"] = double(store.parts().faces.records().size());
    }
}
// The counters are overwritten in each pass, so a single pass is what they describe.
BENCHMARK(BM_ImportStall)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Set before the application is constructed, as Qt picks its platform then. It replaces any
    // platform the caller chose. The application must be a QGuiApplication because the sample
    // photo is drawn with fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
