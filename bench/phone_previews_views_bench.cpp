// The phone's package previews with twenty 12-megapixel photos: how long the GUI thread is held at
// most while the activity preview and the photo-note preview build and their pictures arrive (the
// goal is under 16 ms), and the time until every picture is shown. For comparison, the longest hold
// of decoding the same photos on the GUI thread, scaled to the pane, as a preview that reads them
// there would.
#include "app/VeskApp.h"
#include "phone/views/ActivityMediaViews.h"
#include "phone/views/VeskActivityPreview.h"
#include "phone/views/VeskPhotoNotePreview.h"
#include "platform/Clock.h"
#include "platform/ImageDecoding.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

QTemporaryDir *phoneBenchScratch = nullptr;

// One 4000 × 3000 JPEG, copied `count` times into the package's media folder.
QString phoneBenchPackage(const QString &name, int count)
{
    const QString package = phoneBenchScratch->path() + QLatin1Char('/') + name;
    if (QDir(package).exists())
        return package;
    QDir().mkpath(package + QStringLiteral("/media"));
    const QString original = phoneBenchScratch->path() + QStringLiteral("/original.jpg");
    if (!QFile::exists(original)) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(1, QColor(220, 180, 90));
        painter.fillRect(image.rect(), gradient);
        for (int i = 0; i < 400; ++i)
            painter.fillRect((i * 97) % 4000, (i * 61) % 3000, 120, 80, QColor::fromHsv(i % 360, 160, 200));
        painter.end();
        image.save(original, "JPEG", 88);
    }
    QStringList attachments;
    QStringList events;
    for (int i = 0; i < count; ++i) {
        const QString file = QStringLiteral("media/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        QFile::copy(original, package + QLatin1Char('/') + file);
        attachments << QLatin1Char('"') + file + QLatin1Char('"');
        events << QStringLiteral(R"({"eventID":"e%1","kind":"photo","createdAt":"2026-05-01T09:%2:00Z","relativePath":"%3"})")
                      .arg(i)
                      .arg(i % 60, 2, 10, QLatin1Char('0'))
                      .arg(file);
    }
    const QString json = name.endsWith(QLatin1String(".vesknote"))
        ? QStringLiteral(R"({"schemaVersion":1,"kind":"note","text":"Lake","attachments":[%1]})").arg(attachments.join(','))
        : QStringLiteral(R"({"activityType":"Walk","events":[%1]})").arg(events.join(','));
    QFile manifest(package + (name.endsWith(QLatin1String(".vesknote")) ? QStringLiteral("/note.json") : QStringLiteral("/activity.json")));
    manifest.open(QIODevice::WriteOnly);
    manifest.write(json.toUtf8());
    return package;
}

// The CPU time this thread has used, in milliseconds.
double phoneBenchThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Measures the longest gap between ticks of a 1 ms timer on the GUI thread, and the longest time
// the thread itself ran between two ticks: on a busy machine the gaps also hold the turns other
// processes had, the running time does not.
class GuiStallMeter : public QObject
{
public:
    GuiStallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
            const double ran = phoneBenchThreadCpuMs();
            m_longestRunning = std::max(m_longestRunning, ran - m_ran);
            m_ran = ran;
        });
        m_clock.start();
        m_ran = phoneBenchThreadCpuMs();
        m_timer.start();
    }
    qint64 longestMs() const { return m_longest; }
    double longestRunningMs() const { return m_longestRunning; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    double m_ran = 0;
    double m_longestRunning = 0;
};

VeskStore *phoneBenchLibrary = nullptr;

VeskStore &phoneBenchStore()
{
    return *phoneBenchLibrary;
}

// Runs the GUI thread until `done` holds.
void phoneBenchUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Shows the pane-sized scrolling window a preview is measured in.
void phoneBenchShow(QScrollArea &window)
{
    window.setWidgetResizable(true);
    window.resize(520, 900);
    window.show();
    QCoreApplication::processEvents();
}

void BM_ActivityPreviewWithPhotos(benchmark::State &state)
{
    const int count = int(state.range(0));
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::activity;
    item.title = QStringLiteral("Walk");
    item.filePath = phoneBenchPackage(QStringLiteral("walk-%1.veskactivity").arg(count), count);
    qint64 longest = 0;
    double running = 0;
    for (auto _ : state) {
        // The window is up before the preview is made: only the preview's own work is measured.
        QScrollArea window;
        phoneBenchShow(window);
        GuiStallMeter meter;
        auto *preview = new VeskActivityPreview(phoneBenchStore(), item, Clock::system());
        window.setWidget(preview);
        phoneBenchUntil([preview] { return preview->packageLoaded() && !preview->buildingRows(); });
        // Views of an earlier build go first, then every row of the timeline is scrolled into view so
        // that its picture is read; the last rows may still be moving into place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<ActivityPhotoTile *> tiles = preview->findChildren<ActivityPhotoTile *>();
        for (ActivityPhotoTile *tile : tiles) {
            phoneBenchUntil([&window, tile] {
                window.ensureWidgetVisible(tile);
                return !tile->isLoading();
            });
        }
        longest = std::max(longest, meter.longestMs());
        running = std::max(running, meter.longestRunningMs());
    }
    state.counters["longest_gui_hold_ms"] = double(longest);
    state.counters["longest_gui_running_ms"] = running;
}

void BM_PhotoNotePreviewWithPhotos(benchmark::State &state)
{
    const int count = int(state.range(0));
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QStringLiteral("Lake");
    item.text = QStringLiteral("At the lake");
    item.filePath = phoneBenchPackage(QStringLiteral("lake-%1.vesknote").arg(count), count);
    qint64 longest = 0;
    double running = 0;
    for (auto _ : state) {
        QScrollArea window;
        phoneBenchShow(window);
        GuiStallMeter meter;
        auto *preview = new VeskPhotoNotePreview(item, 1.22);
        window.setWidget(preview);
        phoneBenchUntil([preview] { return preview->photosLoaded() && !preview->buildingEntries(); });
        // Scrolled to the end, so every picture is painted once.
        for (int step = 0; step < 40; ++step) {
            window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum() * step / 39);
            QCoreApplication::processEvents();
        }
        longest = std::max(longest, meter.longestMs());
        running = std::max(running, meter.longestRunningMs());
    }
    state.counters["longest_gui_hold_ms"] = double(longest);
    state.counters["longest_gui_running_ms"] = running;
}

// The photos decoded whole, one after another, scaled to a 480-point pane on the GUI thread.
void BM_PhotosDecodedOnTheGuiThread(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString package = phoneBenchPackage(QStringLiteral("walk-%1.veskactivity").arg(count), count);
    qint64 longest = 0;
    for (auto _ : state) {
        QElapsedTimer held;
        held.start();
        for (int i = 0; i < count; ++i) {
            QImage image(package + QStringLiteral("/media/photo-%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
            benchmark::DoNotOptimize(image.scaledToWidth(480, Qt::SmoothTransformation));
        }
        longest = std::max(longest, held.elapsed());
    }
    state.counters["longest_gui_hold_ms"] = double(longest);
}

BENCHMARK(BM_ActivityPreviewWithPhotos)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhotoNotePreviewWithPhotos)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PhotosDecodedOnTheGuiThread)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    phoneBenchScratch = &root;
    benchsupport::keepHomeIn(root);
    qputenv("TMPDIR", root.path().toUtf8());
    benchsupport::preferOffscreen();
    QApplication app(argc, argv);
    // Drawn as the application draws: its style (the pane's scroll bar included), font and style sheet.
    VeskApp::configureApplication(app);
    {
        VeskStoreServices services;
        services.libraryFolder = root.path() + QStringLiteral("/data/Vesk");
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        VeskStore store(services);
        phoneBenchLibrary = &store;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        phoneBenchLibrary = nullptr;
    }
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
