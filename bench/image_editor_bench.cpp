// The image editor on 12 MP and 24 MP JPEGs: opening the sheet, a slider move to the repainted
// canvas (goal 33 ms at the 95th percentile), the "Edited" size once changes settle (goal 1 s) and
// the save (goal 1.5 s). Each benchmark reports the peak resident memory of the process so far.
#include "editing/views/VeskImageEditor.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <sys/resource.h>

namespace {

QTemporaryDir &editorBenchScratch()
{
    static QTemporaryDir scratch;
    return scratch;
}

// A photograph-like JPEG: smooth gradients under fine noise, so it encodes at a realistic size.
QString editorBenchPicture(int megapixels)
{
    static std::map<int, QString> made;
    if (const auto found = made.find(megapixels); found != made.end())
        return found->second;
    const QSize size = megapixels >= 24 ? QSize(6000, 4000) : QSize(4000, 3000);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(0.6, QColor(220, 180, 120));
    sky.setColorAt(1, QColor(30, 70, 40));
    painter.fillRect(picture.rect(), sky);
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(noise.bounded(24)) - 12;
            const QRgb p = row[x];
            row[x] = qRgb(std::clamp(qRed(p) + n, 0, 255), std::clamp(qGreen(p) + n, 0, 255),
                          std::clamp(qBlue(p) + n, 0, 255));
        }
    }
    const QString path = editorBenchScratch().path() + QStringLiteral("/picture-%1mp.jpg").arg(megapixels);
    picture.save(path, "JPEG", 90);
    made[megapixels] = path;
    return path;
}

VeskItem editorBenchItem(int megapixels)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::image;
    item.title = QStringLiteral("Picture");
    item.filePath = editorBenchPicture(megapixels);
    return item;
}

void reportPeakMemory(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

struct ShownEditor
{
    explicit ShownEditor(int megapixels)
        : editor(editorBenchItem(megapixels), [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); })
    {
        editor.resize(1100, 720);
        editor.show();
        QApplication::processEvents();
        editor.waitForEditedSize();
    }
    VeskImageEditor editor;
};

void BM_OpenEditor(benchmark::State &state)
{
    const VeskItem item = editorBenchItem(int(state.range(0)));
    for (auto _ : state) {
        VeskImageEditor editor(item, [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
        editor.waitForEditedSize();
    }
    reportPeakMemory(state);
}

// Brightness moves a step, then the canvas paints at once.
void BM_SliderMoveToCanvas(benchmark::State &state)
{
    ShownEditor shown(int(state.range(0)));
    auto *slider = shown.editor.findChild<QWidget *>(QStringLiteral("BrightnessAdjustment"))
                       ->findChild<QSlider *>(QStringLiteral("AdjustmentSlider"));
    QWidget *canvas = shown.editor.findChild<QWidget *>(QStringLiteral("ImageEditorCanvas"));
    std::vector<double> milliseconds;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        slider->setValue(400 + (step++ % 200));
        canvas->repaint();
        milliseconds.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
    shown.editor.waitForEditedSize();
    reportPeakMemory(state);
}

// From the settled change (the pause after the last move has passed) to the size shown.
void BM_EditedSizeAfterChange(benchmark::State &state)
{
    ShownEditor shown(int(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        editing::ImageEditSettings settings;
        settings.brightness = (step++ % 2) ? 0.1 : -0.1;
        settings.cropTop = 0.1;
        settings.quarterTurns = 1;
        shown.editor.setSettings(settings);
        shown.editor.waitForEditedSize();
    }
    reportPeakMemory(state);
}

// "Save Edited Version" after a turn, a crop and a colour change that have settled.
void BM_SaveEditedVersion(benchmark::State &state)
{
    ShownEditor shown(int(state.range(0)));
    editing::ImageEditSettings settings;
    settings.brightness = 0.1;
    settings.saturation = 1.3;
    settings.cropLeft = 0.1;
    settings.quarterTurns = 3;
    shown.editor.setSettings(settings);
    shown.editor.waitForEditedSize();
    for (auto _ : state)
        shown.editor.saveEditedVersion();
    reportPeakMemory(state);
}

BENCHMARK(BM_OpenEditor)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SliderMoveToCanvas)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_EditedSizeAfterChange)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveEditedVersion)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    const QTemporaryDir &scratch = editorBenchScratch();
    benchsupport::keepHomeIn(scratch);
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
