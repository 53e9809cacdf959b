// Image cache costs: a cold card thumbnail of a 12 MP JPEG and of a HEIC (against a full decode
// followed by a scale), the start-up pre-warm of 1,000 pictures (and of 1,000 files that are none),
// and the memory the thumbnails of 10,000 memories hold against the cache's byte budget.
#include "images/ThumbnailCache.h"
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

QTemporaryDir *scratch = nullptr;
int libraryCounter = 0;

// A photo-like picture: gradients and noise, so the encoders do real work.
QImage photoLike(const QSize &size, int noiseLevel = 24)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(12);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = noiseLevel > 0 ? int(random.bounded(noiseLevel)) : 0;
            line[x] = qRgb((x * 255 / size.width() + noise) & 255, (y * 255 / size.height() + noise) & 255,
                           (x + y + noise) & 255);
        }
    }
    return image;
}

QString fixture(const QString &name)
{
    return scratch->filePath(name);
}

const QString &jpeg12MP()
{
    static const QString path = [] {
        const QString file = fixture(QStringLiteral("photo-12mp.jpg"));
        photoLike(QSize(4000, 3000)).save(file, "JPG", 90);
        return file;
    }();
    return path;
}

const QString &heic12MP()
{
    static const QString path = [] {
        const QString png = fixture(QStringLiteral("photo-12mp.png"));
        photoLike(QSize(4000, 3000)).save(png, "PNG", 100);
        const QString file = fixture(QStringLiteral("photo-12mp.heic"));
        QProcess::execute(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("80"), png,
                                                       QStringLiteral("-o"), file});
        return file;
    }();
    return path;
}

QString freshLibrary()
{
    const QString folder = fixture(QStringLiteral("library-%1").arg(++libraryCounter));
    QDir().mkpath(folder);
    return folder;
}

VeskItem pictureAt(const QString &path)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::image;
    item.filePath = path;
    return item;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

void coldThumbnail(benchmark::State &state, const QString &source)
{
    for (auto _ : state) {
        state.PauseTiming();
        ThumbnailCache cache(freshLibrary());
        const VeskItem item = pictureAt(source);
        state.ResumeTiming();
        const auto thumbnail = cache.thumbnail(item, ThumbnailCache::cardSide).result();
        if (!thumbnail)
            state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumbnail);
    }
}

// The straightforward way, for comparison: decode the whole picture, then scale it.
void fullDecodeThenScale(benchmark::State &state, const QString &source)
{
    for (auto _ : state) {
        QImageReader reader(source);
        reader.setAutoTransform(true);
        const QImage full = reader.read();
        const QImage scaled = full.scaled(520, 520, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled);
    }
}

void ColdThumbnailJpeg12MP(benchmark::State &state)
{
    coldThumbnail(state, jpeg12MP());
}
BENCHMARK(ColdThumbnailJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void FullDecodeJpeg12MP(benchmark::State &state)
{
    fullDecodeThenScale(state, jpeg12MP());
}
BENCHMARK(FullDecodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The steps of a cold thumbnail: the scaled decode, and the PNG encoding of the result.
void ScaledDecodeJpeg12MP(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(images::decodedSource(jpeg12MP(), ThumbnailCache::cardSide));
}
BENCHMARK(ScaledDecodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void PngOfThumbnail(benchmark::State &state)
{
    const QImage thumbnail = *images::decodedSource(jpeg12MP(), ThumbnailCache::cardSide);
    for (auto _ : state)
        benchmark::DoNotOptimize(ThumbnailCache::pngData(thumbnail));
}
BENCHMARK(PngOfThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void ColdThumbnailHeic12MP(benchmark::State &state)
{
    coldThumbnail(state, heic12MP());
}
BENCHMARK(ColdThumbnailHeic12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// 1,000 pictures of 1600 × 1200: rendered from their files (cold), read back from the thumbnail
// files at the next launch (warm), and answered from memory (hot); and 1,000 files named as pictures
// that hold none, which every launch tries again.
void Prewarm1000(benchmark::State &state)
{
    static QVector<VeskItem> items;
    static QVector<VeskItem> notPictures;
    if (items.isEmpty()) {
        const QString source = fixture(QStringLiteral("prewarm-source.jpg"));
        photoLike(QSize(1600, 1200)).save(source, "JPG", 88);
        QDir().mkpath(fixture(QStringLiteral("prewarm")));
        for (int i = 0; i < 1000; ++i) {
            const QString copy = fixture(QStringLiteral("prewarm/%1.jpg").arg(i));
            QFile::copy(source, copy);
            items << pictureAt(copy);
        }
        QDir().mkpath(fixture(QStringLiteral("not-pictures")));
        for (int i = 0; i < 1000; ++i) {
            const QString path = fixture(QStringLiteral("not-pictures/%1.jpg").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(64 + (i * 37) % 4000, 'x'));
            notPictures << pictureAt(path);
        }
    }
    const int mode = int(state.range(0)); // 0 cold, 1 warm, 2 hot, 3 not pictures
    const QVector<VeskItem> &list = mode == 3 ? notPictures : items;
    for (auto _ : state) {
        state.PauseTiming();
        const QString library = freshLibrary();
        auto cache = std::make_unique<ThumbnailCache>(library);
        if (mode == 1 || mode == 2) {
            cache->thumbnail(items).waitForFinished();
            if (mode == 1)
                cache = std::make_unique<ThumbnailCache>(library);
        }
        state.ResumeTiming();
        cache->thumbnail(list).waitForFinished();
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(Prewarm1000)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The thumbnails of 10,000 memories loaded through the cache (from their files): what stays resident.
void Load10kThumbnailsMemory(benchmark::State &state)
{
    const QString library = freshLibrary();
    const QString folder = library + QStringLiteral("/Thumbnails");
    QDir().mkpath(folder);
    QByteArray png;
    {
        // Smooth, so that 10,000 files stay small on disk; the pixels in memory are the same.
        const auto thumbnail = ThumbnailCache::scaledImage(photoLike(QSize(1600, 1200), 0), ThumbnailCache::cardSide);
        png = *ThumbnailCache::pngData(*thumbnail);
    }
    QVector<VeskItem> items;
    for (int i = 0; i < 10000; ++i) {
        VeskItem item = pictureAt(QStringLiteral("/nonexistent.jpg"));
        QFile file(folder + QLatin1Char('/') + ThumbnailCache::fileName(item.id));
        file.open(QIODevice::WriteOnly);
        file.write(png);
        items << item;
    }
    for (auto _ : state) {
        const qint64 before = residentBytes();
        ThumbnailCache cache(library);
        cache.thumbnail(items).waitForFinished();
        const qint64 after = residentBytes();
        state.counters["resident_growth_MB"] = double(after - before) / (1024 * 1024);
        state.counters["cache_MB"] = double(cache.memoryBytes()) / (1024 * 1024);
        state.counters["budget_MB"] = double(cache.memoryBudget()) / (1024 * 1024);
        state.counters["unbounded_MB"] = double(items.size()) * 520 * 390 * 4 / (1024 * 1024);
    }
}
BENCHMARK(Load10kThumbnailsMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    return benchsupport::runInScratchHome<QGuiApplication>(argc, argv, scratch);
}
