// The People sheet over a real store. "DecisionToRepaintedSheet": 50 named people with 12 suggestions
// each among 10k faces whose crops are kept; one decision (a suggestion confirmed) until the sheet is
// up to date and painted. "FirstOpenWithCrops": 700 faces on 700 distinct 12-megapixel photos, no crop
// made yet; counters give the time until the sheet has first painted, the longest the GUI thread was busy
// at one stretch after that while cards are made and crops arrive (on the clock and in processor time),
// and the time until every crop shows.
#include "BenchSupport.h"
#include "people/FaceSuggestions.h"
#include "people/views/VeskFaceClusterInspector.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "people/PeopleSummaries.h"
#include "store/PeopleCoordinator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <benchmark/benchmark.h>
#include <memory>
#include <time.h>

namespace {

QTemporaryDir *peopleScratch = nullptr;
constexpr int kPeople = 50;
constexpr int kPrint = 129;

QVector<double> nearPrint(const QVector<double> &centre, QRandomGenerator &random, double spread)
{
    QVector<double> print = centre;
    for (double &v : print)
        v += (random.generateDouble() * 2 - 1) * spread;
    return print;
}

// A library written before the store opens it: people with their centres, faces as asked.
struct SheetLibrary
{
    explicit SheetLibrary(const QString &name) : folder(peopleScratch->path() + QLatin1Char('/') + name)
    {
        QDir().mkpath(folder);
        db = std::make_unique<SQLiteDatabase>(folder);
        QRandomGenerator random{42};
        for (int p = 0; p < kPeople; ++p) {
            QVector<double> centre(kPrint);
            for (double &v : centre)
                v = random.generateDouble() * 2 - 1;
            centres.append(centre);
            const VeskFaceClusterRecord pool{QUuid::createUuid(), QStringLiteral("Person %1").arg(p, 2, 10, QChar('0')),
                                             start.addSecs(p), start.addSecs(p)};
            db->upsert(pool);
            pools.append(pool.id);
        }
    }
    QUuid addMemory(const QString &filePath)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = QFileInfo(filePath).fileName();
        item.kind = VeskKind::image;
        item.filePath = filePath;
        item.createdAt = start.addSecs(memories++);
        db->upsert(item);
        return item.id;
    }
    void addFace(const QUuid &memoryID, int index, const std::optional<QUuid> &poolID, const QVector<double> &print)
    {
        VeskFaceRecord face;
        face.id = QUuid::createUuid();
        face.veskID = memoryID;
        face.clusterID = poolID;
        face.faceIndex = index;
        // A face of a group photo: 240 pixels square on a 12-megapixel picture.
        face.x = 0.1 + 0.25 * (index % 3);
        face.y = 0.35;
        face.width = 0.06;
        face.height = 0.08;
        face.confidence = 0.9;
        face.featureModel = QStringLiteral("bench-prints");
        face.featureVector = print;
        face.createdAt = start.addSecs(faces++);
        db->upsert(face);
    }
    std::unique_ptr<VeskStore> openStore()
    {
        db.reset();
        VeskStoreServices services;
        services.libraryFolder = folder;
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        return std::make_unique<VeskStore>(services);
    }

    QString folder;
    std::unique_ptr<SQLiteDatabase> db;
    QVector<QVector<double>> centres;
    QVector<QUuid> pools;
    QDateTime start{QDate(2025, 1, 1), QTime(0, 0), Qt::UTC};
    int memories = 0;
    int faces = 0;
};

QString writePhoto(const QString &path, QSize size, int seed)
{
    QImage photo(size, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 200));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 160, 90));
    painter.fillRect(photo.rect(), gradient);
    painter.setBrush(QColor(230, 190, 160));
    for (int i = 0; i < 3; ++i)
        painter.drawEllipse(QRectF(size.width() * (0.1 + 0.25 * i), size.height() * 0.57, size.width() * 0.06,
                                   size.height() * 0.08));
    painter.end();
    photo.save(path, "JPEG", 85);
    return path;
}

struct PaintWatch : QObject
{
    bool eventFilter(QObject *, QEvent *event) override
    {
        seen = seen || event->type() == QEvent::Paint;
        return false;
    }
    bool seen = false;
};

// The processor time this thread has used, in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs the event loop until `done` holds, answering the longest single turn of the loop. The
// longest processor time of a turn goes to `longestCpuNs`: unlike the time on the clock, it does
// not grow when other programs keep the machine busy.
template <typename Done>
qint64 spinUntil(Done &&done, qint64 *elapsedMs, qint64 *longestCpuNs)
{
    QElapsedTimer total;
    total.start();
    qint64 longest = 0;
    *longestCpuNs = 0;
    while (!done()) {
        QElapsedTimer turn;
        turn.start();
        const qint64 cpu = threadCpuNs();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, turn.nsecsElapsed());
        *longestCpuNs = std::max(*longestCpuNs, threadCpuNs() - cpu);
        QThread::usleep(500);
    }
    *elapsedMs = total.elapsed();
    return longest;
}

void DecisionToRepaintedSheet(benchmark::State &state)
{
    SheetLibrary library(QStringLiteral("decisions"));
    const QString picture = writePhoto(library.folder + QStringLiteral("/group.jpg"), QSize(1600, 1200), 1);
    QRandomGenerator random{7};
    // 10k faces, three to a photo: half confirmed across the people, the rest open near some person.
    QUuid memoryID;
    for (int i = 0; i < 10'000; ++i) {
        if (i % 3 == 0)
            memoryID = library.addMemory(picture);
        const int p = int(random.bounded(kPeople));
        library.addFace(memoryID, i % 3, i % 2 == 0 ? std::optional<QUuid>(library.pools.at(p)) : std::nullopt,
                        nearPrint(library.centres.at(p), random, 0.25));
    }
    std::unique_ptr<VeskStore> store = library.openStore();
    QVector<QUuid> everyFace;
    for (const VeskFaceRecord &face : store->parts().faces.records())
        everyFace.append(face.id);
    store->people().requestFaceImages(everyFace);
    store->people().waitForFaceImages();
    QCoreApplication::processEvents();

    VeskFaceClusterInspector sheet(*store);
    sheet.resize(900, 800);
    sheet.show();
    sheet.rebuildNow();
    sheet.repaint();
    QCoreApplication::processEvents();
    int suggestions = 0;
    for (const VeskPersonPoolSummary &person : PeopleSummaries::personPoolSummaries(store->parts().faces.contents()))
        suggestions += int(store->parts().faces.suggestions(person.id, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum).size());

    int next = 0;
    for (auto _ : state) {
        // The first suggestion of the next person is confirmed, as its "Yes" button does.
        const QUuid pool = library.pools.at(next++ % kPeople);
        const QVector<VeskFaceSuggestion> shown =
            store->parts().faces.suggestions(pool, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum);
        if (shown.isEmpty())
            continue;
        store->people().confirmFace(shown.first().faceID, pool);
        do // the sheet brings itself up to date
            QCoreApplication::processEvents();
        while (sheet.isBuildingCards());
        sheet.repaint();
    }
    state.counters["people"] = double(PeopleSummaries::personPoolSummaries(store->parts().faces.contents()).size());
    state.counters["suggestions"] = suggestions;
    state.counters["faces"] = double(store->parts().faces.records().size());
}

void FirstOpenWithCrops(benchmark::State &state)
{
    const int photos = int(state.range(0));
    SheetLibrary library(QStringLiteral("first-open"));
    const QString photoFolder = library.folder + QStringLiteral("/photos");
    QDir().mkpath(photoFolder);
    QVector<int> seeds(photos);
    std::iota(seeds.begin(), seeds.end(), 0);
    const QStringList paths = QtConcurrent::blockingMapped<QStringList>(seeds, [&](int seed) {
        return writePhoto(photoFolder + QStringLiteral("/IMG_%1.jpg").arg(seed, 4, 10, QChar('0')), QSize(4000, 3000),
                          seed);
    });
    // A face per photo: each person's first face, then 12 open faces near every person, the rest
    // open and near no one.
    QRandomGenerator random{11};
    int photo = 0;
    for (int p = 0; p < kPeople && photo < photos; ++p)
        library.addFace(library.addMemory(paths.at(photo++)), 0, library.pools.at(p),
                        nearPrint(library.centres.at(p), random, 0.1));
    for (int p = 0; p < kPeople; ++p)
        for (int k = 0; k < 12 && photo < photos; ++k)
            library.addFace(library.addMemory(paths.at(photo++)), 1, std::nullopt,
                            nearPrint(library.centres.at(p), random, 0.25));
    QVector<double> nobody(kPrint, 0.0);
    nobody[0] = 1;
    while (photo < photos)
        library.addFace(library.addMemory(paths.at(photo++)), 2, std::nullopt, nobody);

    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<VeskStore> store = library.openStore();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        auto sheet = std::make_unique<VeskFaceClusterInspector>(*store);
        sheet->resize(900, 800);
        // Shown once the window has painted for the first time.
        PaintWatch painted;
        sheet->installEventFilter(&painted);
        sheet->show();
        while (!painted.seen && clock.elapsed() < 10'000)
            QCoreApplication::processEvents();
        sheet->removeEventFilter(&painted);
        const qint64 shownMs = clock.elapsed();

        // Every face the sheet shows, until each card is made and each crop is kept and painted.
        QSet<QUuid> wanted;
        for (const VeskPersonPoolSummary &person : PeopleSummaries::personPoolSummaries(store->parts().faces.contents())) {
            wanted.insert(*person.representativeFaceID);
            for (const VeskFaceSuggestion &s :
                 store->parts().faces.suggestions(person.id, FaceSuggestions::sheetLimit, FaceSuggestions::sheetMinimum))
                wanted.insert(s.faceID);
        }
        for (const QUuid &id : PeopleSummaries::unassignedFaces(store->parts().faces.contents(), 48))
            wanted.insert(id);
        qint64 allMs = 0;
        qint64 longestCpuNs = 0;
        const qint64 longestNs = spinUntil(
            [&] {
                if (sheet->isBuildingCards())
                    return false;
                for (const QUuid &id : std::as_const(wanted))
                    if (!store->parts().faces.previews().contains(id))
                        return false;
                return true;
            },
            &allMs, &longestCpuNs);
        QCoreApplication::processEvents();
        state.PauseTiming();
        state.counters["sheet_shown_ms"] = double(shownMs);
        state.counters["longest_gui_turn_ms"] = double(longestNs) / 1e6;
        state.counters["longest_gui_turn_cpu_ms"] = double(longestCpuNs) / 1e6;
        state.counters["all_crops_ms"] = double(shownMs + allMs);
        state.counters["crops"] = double(wanted.size());
        sheet.reset();
        store.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(DecisionToRepaintedSheet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);
BENCHMARK(FirstOpenWithCrops)->Arg(700)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    QTemporaryDir root;
    peopleScratch = &root;
    benchsupport::keepHomeIn(root);
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
