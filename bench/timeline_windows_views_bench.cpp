// The timeline windows over 2,000 photos: the person timeline from its creation to its first frame
// (capture dates and previews cold, then warm), a frame scrolled while thumbnails stream in, a drop
// to the repainted list with the settings written, and a keystroke in the pet photo chooser to its
// painted grid over 10k photos.
#include "platform/UserDefaults.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/NolvarisPetTimelineView.h"
#include "timelines/views/PersonTimelineList.h"
#include "timelines/views/PetPhotoChooser.h"
#include "timelines/views/TimelinePhotoGrid.h"
#include "timelines/views/VeskPersonTimelineView.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

QTemporaryDir *windowsScratch = nullptr;
const VeskPersonPoolSummary benchPerson{QUuid::createUuid(), QStringLiteral("Ada")};

// 2,000 photos of 1024 × 768 named with their capture dates, listed newest first as the store lists them.
const QVector<VeskItem> &windowPhotos2000()
{
    static const QVector<VeskItem> items = [] {
        QVector<VeskItem> made;
        const QDateTime import(QDate(2024, 5, 1), QTime(8, 0));
        for (int i = 0; i < 2000; ++i) {
            QImage picture(QSize(1024, 768), QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((i * 37) % 360, 120, 200));
            const QString name = QStringLiteral("Vesk-Photo-%1-%2-14-101010.jpg")
                                     .arg(2000 + i / 100)
                                     .arg((i % 12) + 1, 2, 10, QLatin1Char('0'));
            const QString path = windowsScratch->filePath(QStringLiteral("%1-%2").arg(i).arg(name));
            picture.save(path, "JPG", 80);
            VeskItem item;
            item.id = QUuid::createUuid();
            item.kind = VeskKind::image;
            item.title = name;
            item.note = i % 4 == 0 ? QStringLiteral("A day at the coast with the whole family, and the dog.") : QString();
            item.filePath = path;
            item.createdAt = import.addSecs(i);
            made.prepend(item);
        }
        return made;
    }();
    return items;
}

std::unique_ptr<VeskPersonTimelineView> openPersonTimeline(VeskTimelineMediaCache &cache, UserDefaults &defaults)
{
    VeskPersonTimelineView::Services services;
    services.people = {[] { return QVector<VeskPersonPoolSummary>{benchPerson}; },
                       [](const QUuid &) { return windowPhotos2000(); }};
    services.defaults = &defaults;
    services.cache = &cache;
    auto view = std::make_unique<VeskPersonTimelineView>(std::move(services));
    view->resize(1100, 800);
    return view;
}

void showFirstFrame(VeskPersonTimelineView &view)
{
    view.show();
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(view.grab());
}

// Arg 0: a new media cache (capture dates read from the files); arg 1: the cache of an earlier opening.
void PersonTimelineOpenToFirstFrame(benchmark::State &state)
{
    // The photo files are made before the clock runs: writing 2,000 JPEGs is not part of an opening.
    windowPhotos2000();
    UserDefaults defaults(windowsScratch->filePath(QStringLiteral("open.ini")));
    VeskTimelineMediaCache warm;
    if (state.range(0) == 1) {
        auto view = openPersonTimeline(warm, defaults);
        showFirstFrame(*view);
        warm.waitForPreviews();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto cold = std::make_unique<VeskTimelineMediaCache>();
        VeskTimelineMediaCache &cache = state.range(0) == 1 ? warm : *cold;
        state.ResumeTiming();
        auto view = openPersonTimeline(cache, defaults);
        showFirstFrame(*view);
        state.PauseTiming();
        view.reset();
        cache.waitForPreviews();
        state.ResumeTiming();
    }
}
BENCHMARK(PersonTimelineOpenToFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One frame per screen scrolled down the list, previews being made behind it.
void PersonTimelineScrollFrame(benchmark::State &state)
{
    UserDefaults defaults(windowsScratch->filePath(QStringLiteral("scroll.ini")));
    VeskTimelineMediaCache dates;
    {
        auto view = openPersonTimeline(dates, defaults);
        view->timeline().shownPhotos();
    }
    VeskTimelineMediaCache cache;
    // The dates warm, the previews cold.
    for (const VeskItem &item : windowPhotos2000())
        cache.captureDate(item);
    auto view = openPersonTimeline(cache, defaults);
    showFirstFrame(*view);
    // Scrolling starts once the window is on screen: its first paint belongs to the opening.
    while (!view->windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->list()->verticalScrollBar();
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bar->setValue(bar->value() + view->list()->viewport()->height() / 3 >= bar->maximum() ? 0
                                                                                               : bar->value() + view->list()->viewport()->height() / 3);
        view->list()->viewport()->repaint();
        QCoreApplication::processEvents();
        worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["worst_ms"] = worst;
    cache.waitForPreviews();
}
BENCHMARK(PersonTimelineScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(120);

// The last photo dropped on the first, the order written to the settings file, the list painted.
void PersonTimelineDropToRepaint(benchmark::State &state)
{
    UserDefaults defaults(windowsScratch->filePath(QStringLiteral("drop.ini")));
    VeskTimelineMediaCache cache;
    auto view = openPersonTimeline(cache, defaults);
    showFirstFrame(*view);
    cache.waitForPreviews();
    for (auto _ : state) {
        const QVector<VeskTimelinePhoto> &rows = view->list()->rows().photos();
        std::unique_ptr<QMimeData> data(view->beginDrag(rows.last()));
        view->handleDrop(*data, rows.first().id());
        view->endDrag();
        defaults.sync();
        QCoreApplication::sendPostedEvents();
        view->list()->viewport()->repaint();
    }
}
BENCHMARK(PersonTimelineDropToRepaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// A keystroke in the chooser's search to its painted grid, over 10k library photos.
void PetChooserKeystroke10k(benchmark::State &state)
{
    static const char *const words[] = {"harbour", "garden", "sunset", "museum", "coast", "kitchen", "walk", "park"};
    QVector<VeskItem> items;
    const QDateTime import(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 10000; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.kind = VeskKind::image;
        item.title = QStringLiteral("%1 %2 %3").arg(QLatin1String(words[i % 8]), QLatin1String(words[(i / 8) % 8])).arg(i);
        item.note = i % 3 == 0 ? QStringLiteral("With Rex by the water, late in the afternoon") : QString();
        item.filePath = windowsScratch->filePath(QStringLiteral("absent-%1.jpg").arg(i));
        item.createdAt = import.addSecs(i);
        items.append(item);
    }
    UserDefaults defaults(windowsScratch->filePath(QStringLiteral("pets.ini")));
    VeskTimelineMediaCache cache;
    NolvarisPetTimelineView::Services services{[&] { return items; }, &defaults, &cache};
    NolvarisPetTimelineView view(std::move(services));
    view.show();
    view.pets().newName = QStringLiteral("Rex");
    view.pets().createPet();
    view.refresh();
    view.openPhotoChooser();
    timelines::PetPhotoChooser *chooser = view.photoChooser();
    QCoreApplication::sendPostedEvents();
    const QStringList typed{QStringLiteral("h"), QStringLiteral("ha"), QStringLiteral("har"), QStringLiteral("harb"),
                            QStringLiteral("harbo"), QStringLiteral("")};
    int step = 0;
    for (auto _ : state) {
        chooser->searchField()->setText(typed[step++ % typed.size()]);
        chooser->grid()->viewport()->repaint();
    }
    cache.waitForPreviews();
}
BENCHMARK(PetChooserKeystroke10k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    QTemporaryDir root;
    benchsupport::keepHomeIn(root);
    QTemporaryDir scratch;
    windowsScratch = &scratch;
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
