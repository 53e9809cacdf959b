// Field reports: a scan that takes in 20 packages of 20 MB beside 500 local reports (how long the GUI
// thread is held at most), and the PDF of 40 note pages and 30 photos of 12 MP (time, peak memory).
#include "capture/CloudInboxWatcher.h"
#include "fieldreports/NolvarisFieldReportPDF.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"
#include "fieldreports/PackageFiles.h"
#include "platform/Clock.h"
#include "platform/VeskLog.h"
#include "BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <fstream>

namespace {

// Null until main points it at its own directory, so both scenes are built lazily inside functions
// and must not be touched during static initialisation.
QTemporaryDir *scratch = nullptr;

// Manifest ids and package folder names share this spelling, so a folder can be found again from
// its id alone, as removeIncoming does.
QString upper(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The parent folders are made first because QFile::open does not create them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// The manifest's storedName has to match the file written under Attachments, photo.jpg. The index
// moves the report date, so no two packages of a scene share one: index 0 gives 790000000, index
// 1019 gives 790061140.
void writePackage(const QString &folder, const QUuid &id, int index, const QByteArray &attachment)
{
    const QJsonObject report{
        {"id", upper(id)},
        {"title", QString("Report %1").arg(index)},
        {"clientProject", "Acme"},
        {"location", "North yard"},
        {"reportDate", 790000000.0 + index * 60},
        {"createdAt", 790000000.0},
        {"updatedAt", 790000000.0},
        {"notes", "Crack in the east wall."},
        {"attachments", QJsonArray{QJsonObject{{"id", upper(QUuid::createUuid())},
                                               {"originalName", "IMG.JPG"},
                                               {"storedName", "photo.jpg"},
                                               {"addedAt", 790000000.0}}}},
    };
    writeFile(folder + "/manifest.json",
              QJsonDocument(QJsonObject{{"format", "nolvaris.fieldreport"}, {"version", 1}, {"report", report}})
                  .toJson(QJsonDocument::Compact));
    writeFile(folder + "/Attachments/photo.jpg", attachment);
}

struct ScanScene
{
    QString library;
    QString container;
    QString localRoot;
    // Ids of the packages in the container only; the 500 local reports are not listed, so
    // removeIncoming can never delete them.
    QVector<QUuid> incoming;
};

// Built on the first call and kept for the whole run, so benchmarks share the same folders and
// must leave the local store with its 500 reports. The first call writes about 400 MiB, which is
// why callers fetch the scene before their timed loop.
const ScanScene &scanScene()
{
    static const ScanScene scene = [] {
        ScanScene s;
        s.library = scratch->path() + "/scan/Vesk";
        s.localRoot = s.library + "/FieldReports";
        s.container = scratch->path() + "/scan/cloud";
        for (int i = 0; i < 500; ++i) {
            const QUuid id = QUuid::createUuid();
            writePackage(s.localRoot + "/" + upper(id), id, i, QByteArray(4096, 'p'));
        }
        const QByteArray big(20 * 1024 * 1024, 'x');
        for (int i = 0; i < 20; ++i) {
            const QUuid id = QUuid::createUuid();
            // Indexes 1000 to 1019 keep titles and dates apart from those of the local reports, 0
            // to 499.
            writePackage(s.container + "/Documents/NolvarisFieldReports/" + upper(id), id, 1000 + i, big);
            s.incoming << id;
        }
        return s;
    }();
    return scene;
}

// Takes the received copies out of the local store but leaves the container's packages in place,
// so the next scan has all 20 to import again. A folder that does not exist yet is no error, which
// covers the first iteration.
void removeIncoming(const ScanScene &scene)
{
    for (const QUuid &id : scene.incoming)
        QDir(scene.localRoot + "/" + upper(id)).removeRecursively();
}

// Counts only CPU time of the calling thread, so time spent asleep in the event loop adds nothing.
// 2 s and 500,000,000 ns give 2500 ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Ticks every millisecond on the GUI thread and keeps the longest gap between two ticks, in wall
// time (what a user would see, scheduling of a busy machine included) and in the GUI thread's own
// CPU time (the work that held it).
struct TickMonitor
{
    TickMonitor()
    {
        ticker.setInterval(1);
        ticker.setTimerType(Qt::PreciseTimer);
        // The lambda keeps a pointer to this monitor; the connection ends with the ticker, which
        // is a member and so cannot outlive it.
        QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
    }
    // Sets both baselines before the first tick and must run on the thread that ticks, since the
    // CPU reading belongs to the calling thread.
    void start()
    {
        wall.start();
        cpuAtTick = threadCpuMs();
        ticker.start();
    }
    // Closes the current gap and opens the next. Ticks at 0, 1 and 41 ms with 5 ms of CPU time in
    // the second gap leave 40 ms wall and 5 ms CPU. The two maxima are kept separately and may
    // come from different gaps; the timer's own 1 ms interval is part of the wall figure.
    void tick()
    {
        longestWallMs = std::max(longestWallMs, wall.nsecsElapsed() / 1e6);
        wall.restart();
        const double cpu = threadCpuMs();
        longestCpuMs = std::max(longestCpuMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
    }
    QTimer ticker;
    QElapsedTimer wall;
    double cpuAtTick = 0;
    double longestWallMs = 0;
    double longestCpuMs = 0;
};

// The scan as the receiver runs it: file work in the background, the GUI thread's longest hold
// measured by a 1 ms timer that notes every gap between its ticks.
void BM_ScanGuiThreadHold(benchmark::State &state)
{
    const ScanScene &scene = scanScene();
    // Log output is swallowed during the run so that writing it does not count; the previous sink
    // is put back at the end.
    const VeskLogSink previous = setVeskLogSink([](const QString &) {});
    double longestHoldMs = 0;
    double longestBusyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeIncoming(scene);
        // Declared before the receiver, which is given a pointer to it through the options, so the
        // clock is destroyed last.
        ManualClock clock;
        int handOvers = 0;
        NolvarisFieldReportReceiver::Options options;
        options.clock = &clock;
        options.libraryFolder = scene.library;
        options.containerLookup = [&scene] { return scene.container; };
        NolvarisFieldReportReceiver receiver(
            [&](const QVector<NolvarisReceivedFieldReport> &reports) {
                // Two hand-overs are expected in each iteration. The first is not checked for
                // size; from the second on the list must hold the 500 local reports and the 20
                // received ones, 520 in all.
                ++handOvers;
                if (handOvers > 1 && reports.size() != 520)
                    state.SkipWithError("the hand-over lacks reports");
            },
            options);
        receiver.start();
        state.ResumeTiming();

        TickMonitor monitor;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        // Ends the loop at the first poll that finds no import running. The clock therefore has to
        // be advanced before the loop starts, or the first poll could quit before the scan has
        // begun.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!receiver.importInProgress())
                loop.quit();
        });
        // Started ahead of the clock, so whatever the advance does directly on this thread falls
        // into the first measured gap.
        monitor.start();
        clock.advance(0); // the first scan is due at once
        poll.start();
        loop.exec();
        // The loop can quit between two ticks; this closes the last gap so that work done at the
        // end of the scan is counted.
        monitor.tick();
        longestHoldMs = std::max(longestHoldMs, monitor.longestWallMs);
        longestBusyMs = std::max(longestBusyMs, monitor.longestCpuMs);
        if (handOvers != 2)
            state.SkipWithError("the scan did not hand over once");
    }
    // The worst value over all iterations, not an average.
    state.counters["gui_hold_ms"] = longestHoldMs;
    state.counters["gui_busy_ms"] = longestBusyMs;
    removeIncoming(scene);
    setVeskLogSink(previous);
}

// The longest gap between the 1 ms ticks of an idle GUI thread over the same span: what the machine
// itself adds to the measurement above.
void BM_IdleGuiThreadHold(benchmark::State &state)
{
    double longestHoldMs = 0;
    double longestBusyMs = 0;
    for (auto _ : state) {
        TickMonitor monitor;
        QEventLoop loop;
        // Apart from the ticker, this single shot is all the loop has to serve.
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        monitor.start();
        loop.exec();
        longestHoldMs = std::max(longestHoldMs, monitor.longestWallMs);
        longestBusyMs = std::max(longestBusyMs, monitor.longestCpuMs);
    }
    state.counters["gui_hold_ms"] = longestHoldMs;
    state.counters["gui_busy_ms"] = longestBusyMs;
}

// The same work done in one go on the calling thread, as a scan held the GUI thread before: each
// package validated, copied, checked and moved, then the whole local store read.
void BM_ScanAllOnOneThread(benchmark::State &state)
{
    const ScanScene &scene = scanScene();
    const VeskLogSink previous = setVeskLogSink([](const QString &) {});
    LocalDownloadState downloads;
    for (auto _ : state) {
        state.PauseTiming();
        removeIncoming(scene);
        ManualClock clock;
        NolvarisFieldReportReceiver::Options options;
        options.clock = &clock;
        options.libraryFolder = scene.library;
        // Never started: it only serves the final read of the local store, so its handler is empty
        // and no container lookup is set.
        NolvarisFieldReportReceiver receiver([](const QVector<NolvarisReceivedFieldReport> &) {}, options);
        state.ResumeTiming();
        for (const QUuid &id : scene.incoming) {
            const QString package = scene.container + "/Documents/NolvarisFieldReports/" + upper(id);
            // Staged inside the local root, so the final step is a rename within one folder and
            // not a second copy of 20 MB. The fresh id keeps staging names from colliding.
            const QString staging = scene.localRoot + "/.staging-" + upper(QUuid::createUuid());
            // The order matters, as the chain stops at the first failure: check the source, copy
            // it, check the copy, and only then give it its final name. Validation returns true on
            // success, while the copy and the rename return something true on failure, hence the
            // mixed negations. The copy is checked against the package's id, although its folder
            // carries another name.
            if (!NolvarisFieldReportReceiver::validateReportFolder(package, id, downloads)
                || OutsideFiles::copyFolder(package, staging, Async::CancellationToken())
                || !NolvarisFieldReportReceiver::validateReportFolder(staging, id, downloads)
                || PackageFiles::renameNoReplace(staging, scene.localRoot + "/" + upper(id)))
                state.SkipWithError("import failed");
        }
        receiver.loadLocalReports();
    }
    removeIncoming(scene);
    setVeskLogSink(previous);
}

// Loading the local store of 500 reports at once, as at launch and after a deletion.
void BM_LoadLocalStore(benchmark::State &state)
{
    const ScanScene &scene = scanScene();
    // Sets the store back to the 500 local reports whatever ran before, which the check at the end
    // relies on.
    removeIncoming(scene);
    ManualClock clock;
    NolvarisFieldReportReceiver::Options options;
    options.clock = &clock;
    options.libraryFolder = scene.library;
    qsizetype count = 0;
    NolvarisFieldReportReceiver receiver([&](const QVector<NolvarisReceivedFieldReport> &r) { count = r.size(); },
                                         options);
    for (auto _ : state)
        receiver.loadLocalReports();
    // Looks at the last load only, as each hand-over overwrites the count.
    if (count != 500)
        state.SkipWithError("not every report loaded");
}

// Peak resident memory since the last reset, and the reset itself (Linux).
double residentPeakMB()
{
    // Reads the first word of each line and skips the rest until the wanted key turns up. A line
    // with VmHWM: 204800 kB gives 200. Where the file cannot be read the result is 0.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

// The same walk through the file, but for the memory resident now and not its peak.
double residentMB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

void resetResidentPeak()
{
    // Writing 5 makes Linux set the peak back to the current resident size. The temporary stream
    // is flushed and closed at the end of the statement, so the reset is done before the caller
    // goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct PdfScene
{
    NolvarisReportWorkingDraft draft;
    QVector<NolvarisFieldReportPDF::Attachment> attachments;
};

// Fetched before the measured loop, so that drawing, encoding and copying the photos adds neither
// to the time nor to the memory peak.
const PdfScene &pdfScene()
{
    static const PdfScene scene = [] {
        PdfScene s;
        s.draft.title = "Site A";
        s.draft.clientProject = "Acme";
        s.draft.location = "North yard";
        s.draft.reportDate = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
        QStringList paragraphs;
        // 480 paragraphs, reckoned at 12 to a page for 40 pages.
        for (int i = 0; i < 40 * 12; ++i)
            paragraphs << QString("Paragraph %1: the east wall shows a crack that runs from the window sill down to "
                                  "the footing; the render has come away in two places and water stands at its foot.")
                              .arg(i + 1);
        s.draft.notes = paragraphs.join("\n");
        const QString photo = scratch->path() + "/photo-12mp.jpg";
        {
            // The scope frees the image, 4000 x 3000 x 4 bytes or 48 MB, as soon as it is saved.
            QImage image(4000, 3000, QImage::Format_RGB32);
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, 4000, 3000);
            gradient.setColorAt(0, QColor(30, 90, 160));
            gradient.setColorAt(1, QColor(200, 160, 60));
            painter.fillRect(image.rect(), gradient);
            painter.end();
            image.save(photo, "JPEG", 85);
        }
        for (int i = 0; i < 30; ++i) {
            // Each attachment gets a file of its own, so the report names 30 different paths
            // though the pictures are alike.
            const QString copy = scratch->path() + QString("/photo-%1.jpg").arg(i);
            QFile::copy(photo, copy);
            s.attachments.append({QString("IMG_%1.JPG").arg(i), "East wall", QUrl::fromLocalFile(copy)});
        }
        return s;
    }();
    return scene;
}

void BM_FieldReportPdf(benchmark::State &state)
{
    const PdfScene &scene = pdfScene();
    const QString output = scratch->path() + "/report.pdf";
    double peak = 0;
    for (auto _ : state) {
        // Read before the reset, so the result is growth over what the process already held: a
        // base of 120 and a peak of 180 count as 60.
        const double base = residentMB();
        resetResidentPeak();
        NolvarisFieldReportPDF::write(scene.draft, scene.attachments, output);
        peak = std::max(peak, residentPeakMB() - base);
    }
    state.counters["peak_extra_mb"] = peak;
    state.counters["pdf_mb"] = QFileInfo(output).size() / 1048576.0;
}

// For comparison: the photos decoded whole and drawn as they are, the way a PDF would be written
// without decoding at the drawn size.
void BM_WholePhotosPdf(benchmark::State &state)
{
    const PdfScene &scene = pdfScene();
    const QString output = scratch->path() + "/whole.pdf";
    double peak = 0;
    for (auto _ : state) {
        const double base = residentMB();
        resetResidentPeak();
        {
            // Painter and writer are destroyed at the end of this scope, painter first, so the PDF
            // is finished before the peak is read and the file size taken.
            QPdfWriter writer(output);
            // At 72 dpi one drawing unit is one point, so the coordinates below are points on the
            // 612 x 792 page.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(612, 792), QPageSize::Point));
            // Without margins the origin is the page corner: x 48 and width 516 end at 564,
            // leaving 48 on the right as well.
            writer.setPageMargins(QMarginsF());
            QPainter painter(&writer);
            for (int i = 0; i < scene.attachments.size(); ++i) {
                // The writer opens with a page already there; a new page before the first photo
                // would leave a blank one.
                if (i > 0)
                    writer.newPage();
                QImageReader reader(scene.attachments[i].url.toLocalFile());
                reader.setAutoTransform(true);
                // 516 x 387 keeps the photo's 4:3 shape. No scaled size is set on the reader, so
                // each photo is decoded at all 12 million pixels.
                painter.drawImage(QRectF(48, 100, 516, 387), reader.read());
            }
        }
        peak = std::max(peak, residentPeakMB() - base);
    }
    state.counters["peak_extra_mb"] = peak;
    state.counters["pdf_mb"] = QFileInfo(output).size() / 1048576.0;
}

} // namespace

// Wall time is reported because the file work runs on other threads, which the main thread's CPU
// time would miss. The iteration count is fixed because each pass copies 400 MiB.
BENCHMARK(BM_ScanGuiThreadHold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_IdleGuiThreadHold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ScanAllOnOneThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadLocalStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldReportPdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholePhotosPdf)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QTemporaryDir root(QDir::tempPath() + "/nolvaris-fieldreports-bench-XXXXXX");
    // The directory lives on main's stack and outlasts every benchmark; it is deleted with its
    // contents when main returns.
    scratch = &root;
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
