// Timeline costs: capture dates and the order of 2,000 photos (cold and warm), the 900-pixel preview
// of a 12 MP JPEG.
#include "platform/UserDefaults.h"
#include "timelines/TimelineOrders.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelineEdits.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/VeskTimelinePDF.h"
#include "BenchSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <exiv2/exiv2.hpp>
#include <sys/resource.h>

namespace {

// Points at the directory that main owns. It is null until main has set it, so the helpers below
// may be called from running benchmarks but not from a static initializer.
QTemporaryDir *timelineScratch = nullptr;

// The fixed seed makes the same pixels on every run, so timings and file sizes can be compared.
// Each pixel is a gradient plus noise of 0 to 23, and the mask wraps what passes 255: at x = 3999
// of 4000 the gradient gives 254, and with noise 23 the sum 277 becomes 21.
QImage timelinePhotoLike(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x * 255 / size.width() + noise) & 255, (y * 255 / size.height() + noise) & 255,
                           (x + y + noise) & 255);
        }
    }
    return image;
}

// 2,000 small JPEGs: a third with EXIF dates, a third with dated names, a third with neither.
const QVector<VeskItem> &timelinePhotos2000()
{
    // Built on the first call and kept, so the files are written once and the later benchmarks
    // read the same ones. Callers fetch the list before their timed loop, which keeps this work
    // out of the figures.
    static const QVector<VeskItem> items = [] {
        QVector<VeskItem> made;
        QImage tiny = timelinePhotoLike(QSize(64, 48));
        const QDateTime import(QDate(2024, 5, 1), QTime(8, 0));
        for (int i = 0; i < 2000; ++i) {
            // Photo 1 becomes Vesk-Photo-2015-02-10-101010-1.jpg. The number at the end keeps file
            // names apart, since this third has only four different months and so only four
            // different dates.
            const QString name = i % 3 == 1 ? QStringLiteral("Vesk-Photo-2015-%1-10-101010-%2.jpg")
                                                  .arg((i % 12) + 1, 2, 10, QLatin1Char('0'))
                                                  .arg(i)
                                            : QStringLiteral("photo-%1.jpg").arg(i);
            const QString path = timelineScratch->filePath(name);
            tiny.save(path, "JPG", 85);
            if (i % 3 == 0) {
                // The JPEG must already be on disk, as Exiv2 opens it and rewrites it with the new
                // Exif block. Photo 3 gets 2010:04:05 12:00:03. Month and second both follow from
                // i % 60, so this third shares 20 different dates and the sorts meet many equal
                // ones.
                Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
                file->readMetadata();
                Exiv2::ExifData exif;
                exif["Exif.Photo.DateTimeOriginal"] =
                    QStringLiteral("2010:%1:05 12:00:%2").arg((i % 12) + 1, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0')).toStdString();
                file->setExifData(exif);
                file->writeMetadata();
            }
            VeskItem item;
            item.id = QUuid::createUuid();
            item.kind = VeskKind::image;
            item.title = name;
            item.filePath = path;
            item.createdAt = import.addSecs(i);
            made.append(item);
        }
        // Import times rise by a second per photo, so after this the list starts with the newest
        // import, photo 1999, and ends with photo 0.
        std::reverse(made.begin(), made.end());
        return made;
    }();
    return items;
}

QVector<VeskTimelinePhoto> asTimelinePhotos(const QVector<VeskItem> &items)
{
    QVector<VeskTimelinePhoto> photos;
    for (const VeskItem &item : items)
        photos.append({item, {}});
    return photos;
}

// Arg 0: a comparison sort that reads each missing date on first use, one at a time;
// arg 1: missing dates read two at a time first, then one lookup per photo.
void DatesAndSort2000Cold(benchmark::State &state)
{
    const QVector<VeskTimelinePhoto> input = asTimelinePhotos(timelinePhotos2000());
    for (auto _ : state) {
        state.PauseTiming();
        // A new cache each round keeps dates found in one round from serving the next. Cold refers
        // to this cache only: the system may still hold the files in memory.
        auto cache = std::make_unique<VeskTimelineMediaCache>();
        // The vector shares its data with input until it is first written to, then gets its own
        // copy. Input therefore keeps its order, and every round sorts the same sequence.
        QVector<VeskTimelinePhoto> photos = input;
        state.ResumeTiming();
        if (state.range(0) == 0)
            std::stable_sort(photos.begin(), photos.end(), [&](const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) {
                return timelines::personPhotoPrecedes(*cache, a, b);
            });
        else
            timelines::sortPersonPhotos(*cache, photos);
        benchmark::DoNotOptimize(photos.data());
    }
}
// Wall-clock time is reported because the CPU time of the calling thread would leave out work done
// on other threads.
BENCHMARK(DatesAndSort2000Cold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void DatesAndSort2000Warm(benchmark::State &state)
{
    const QVector<VeskTimelinePhoto> input = asTimelinePhotos(timelinePhotos2000());
    VeskTimelineMediaCache cache;
    QVector<VeskTimelinePhoto> warmup = input;
    // This untimed sort fills the cache that all rounds then share, so the loop measures ordering
    // with the dates already looked up.
    timelines::sortPersonPhotos(cache, warmup);
    for (auto _ : state) {
        QVector<VeskTimelinePhoto> photos = input;
        if (state.range(0) == 0)
            std::stable_sort(photos.begin(), photos.end(), [&](const VeskTimelinePhoto &a, const VeskTimelinePhoto &b) {
                return timelines::personPhotoPrecedes(cache, a, b);
            });
        else
            timelines::sortPersonPhotos(cache, photos);
        benchmark::DoNotOptimize(photos.data());
    }
}
BENCHMARK(DatesAndSort2000Warm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Writes the 4000 by 3000 picture on the first call and returns the same path afterwards. The
// preview and the book benchmarks share the file.
const QString &timelineJpeg12MP()
{
    static const QString path = [] {
        const QString file = timelineScratch->filePath(QStringLiteral("photo-12mp.jpg"));
        timelinePhotoLike(QSize(4000, 3000)).save(file, "JPG", 90);
        return file;
    }();
    return path;
}

// Arg 0: the whole picture decoded, then scaled; arg 1: the preview as the cache makes it.
void Preview900Jpeg12MP(benchmark::State &state)
{
    const QString path = timelineJpeg12MP();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // All 12 million pixels are decoded, about 48 MB at four bytes each, before the
            // picture is scaled to 900 by 675 to keep its shape.
            const QImage full(path);
            benchmark::DoNotOptimize(full.scaled(900, 900, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        } else {
            benchmark::DoNotOptimize(VeskTimelineMediaCache::makePreview(path));
        }
    }
}
BENCHMARK(Preview900Jpeg12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// One edit saved with 100 persons whose orders each name 500 photos.
void SettingsWriteAfterOneEdit(benchmark::State &state)
{
    QVector<VeskPersonPoolSummary> pools;
    QMap<QUuid, QVector<VeskItem>> photos;
    const QDateTime import(QDate(2024, 1, 1), QTime(0, 0));
    for (int p = 0; p < 100; ++p) {
        const VeskPersonPoolSummary pool{QUuid::createUuid(), QStringLiteral("Person %1").arg(p)};
        pools.append(pool);
        QVector<VeskItem> items;
        for (int i = 0; i < 500; ++i) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.kind = VeskKind::image;
            item.createdAt = import.addSecs(i);
            items.append(item);
        }
        photos.insert(pool.id, items);
    }
    UserDefaults defaults(timelineScratch->filePath(QStringLiteral("edits.ini")));
    VeskTimelineMediaCache cache;
    // The two lambdas refer to the local pools and photos, and the model is handed pointers to
    // defaults and cache. All four are declared before it and so outlive it.
    VeskPersonTimelineModel timeline(
        {[&] { return pools; }, [&](const QUuid &id) { return photos.value(id); }}, &defaults, &cache);
    // Prepending turns each person's photos round, so the saved order differs from the order of
    // creation. In all, 50,000 ids are stored before timing starts.
    for (const VeskPersonPoolSummary &pool : pools) {
        QVector<QUuid> order;
        for (const VeskItem &item : photos.value(pool.id))
            order.prepend(item.id);
        timeline.saveEdits(order, {}, {}, pool.id);
    }
    // Writes out the setup's changes here, so that the first timed round does not pay for them.
    defaults.sync();
    timeline.selectedPersonID = pools[50].id;
    const QUuid moving = photos.value(pools[50].id).first().id;
    for (auto _ : state) {
        timeline.move(moving, std::nullopt, pools[50].id);
        defaults.sync();
    }
    state.counters["value_KB"] = double(defaults.data(VeskPersonTimelineModel::editsKey)->size()) / 1024;
}
BENCHMARK(SettingsWriteAfterOneEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The two halves of that write, apart: the JSON of 100 persons' 500-photo orders, and storing it.
QMap<QString, VeskTimelineEdits> hundredPersonsEdits()
{
    QMap<QString, VeskTimelineEdits> edits;
    for (int p = 0; p < 100; ++p) {
        VeskTimelineEdits person;
        for (int i = 0; i < 500; ++i)
            person.order.append(QUuid::createUuid());
        edits.insert(uuidText(QUuid::createUuid()), person);
    }
    return edits;
}

void EncodeEditsOfHundredPersons(benchmark::State &state)
{
    // The ids are random and made before the loop, so only the encoding is timed.
    const QMap<QString, VeskTimelineEdits> edits = hundredPersonsEdits();
    for (auto _ : state)
        benchmark::DoNotOptimize(timelines::encodeTimelineEdits(edits));
}
BENCHMARK(EncodeEditsOfHundredPersons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void StoreEncodedEditsOfHundredPersons(benchmark::State &state)
{
    const QByteArray encoded = timelines::encodeTimelineEdits(hundredPersonsEdits());
    UserDefaults defaults(timelineScratch->filePath(QStringLiteral("encoded.ini")));
    // Stores a first value, so that the first timed round replaces an existing one just as the
    // later rounds do.
    defaults.setData(VeskPersonTimelineModel::editsKey, encoded);
    // A value that differs each time, as after an edit.
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy of the large value is made while the clock is stopped. The digits added after
        // the JSON only make the bytes differ; the value is not decoded here.
        const QByteArray changed = encoded + QByteArray::number(++round);
        state.ResumeTiming();
        defaults.setData(VeskPersonTimelineModel::editsKey, changed);
    }
    state.counters["value_KB"] = double(encoded.size()) / 1024;
}
BENCHMARK(StoreEncodedEditsOfHundredPersons)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// On Linux ru_maxrss is in kilobytes. It is the highest value since the process started and never
// falls, so a benchmark's figure includes the peaks of those run before it; filter to a single one
// to see its own.
long peakResidentKB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A book of `range(0)` pages, each a 12 MP JPEG (copies of one file, read afresh for each page).
void PhotoBook12MP(benchmark::State &state)
{
    const QString path = timelineJpeg12MP();
    QVector<VeskTimelinePhoto> photos;
    for (int i = 0; i < state.range(0); ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.kind = VeskKind::image;
        item.title = QStringLiteral("Photo %1").arg(i + 1);
        item.filePath = path;
        item.createdAt = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
        // Odd positions carry a random id and even ones none, so the book contains both kinds of
        // entry.
        photos.append({item, i % 2 ? std::optional<QUuid>(QUuid::createUuid()) : std::nullopt});
    }
    const QString destination = timelineScratch->filePath(QStringLiteral("Book.pdf"));
    VeskTimelineMediaCache cache;
    for (auto _ : state)
        VeskTimelinePDF::render(photos, QStringLiteral("Ada"), destination, &cache);
    // The rate flag divides by the elapsed seconds and the invert flag takes the reciprocal, which
    // leaves milliseconds per page. For 20 pages in 4 seconds, 0.02 / 4 = 0.005, inverted to 200.
    state.counters["ms_per_page"] = benchmark::Counter(double(state.range(0)) * state.iterations() / 1000.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_MB"] = double(QFileInfo(destination).size()) / (1024 * 1024);
    state.counters["peak_rss_MB"] = double(peakResidentKB()) / 1024;
}
BENCHMARK(PhotoBook12MP)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Must outlive the whole run: the directory and every generated file are removed when it goes
    // out of scope. The home and platform settings come before runBenchmarks because Qt picks its
    // platform plugin when the application object is made.
    QTemporaryDir root;
    timelineScratch = &root;
    benchsupport::keepHomeIn(root);
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
