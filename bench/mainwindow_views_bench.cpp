// The card grid over generated libraries of 10k and 100k memories: the first frame after the cells
// are set, a frame after the window is resized (the columns change), a frame after scrolling one
// screen, and, on a real store of 10k memories, the GUI thread's work from a keystroke in the search
// to the painted grid of its results (the 55 ms pause before the fast stage is not counted).
#include "mainwindow/BrowserView.h"
#include "mainwindow/CardGridView.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "platform/UserDefaults.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"
#include "store/SearchStages.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

QTemporaryDir *scratch = nullptr;

const char *const gridBenchWords[] = {"harbour", "recipe", "garden", "train", "budget", "letter", "sketch",
                                      "meeting", "invoice", "sunset", "museum", "concert", "coffee", "plan",
                                      "notes", "walk", "coast", "kitchen", "review", "draft"};

QVector<VeskItem> gridBenchItems(int count)
{
    static std::map<int, QVector<VeskItem>> cache;
    auto &items = cache[count];
    if (!items.isEmpty())
        return items;
    QRandomGenerator random{quint32(count)};
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.createdAt = start.addSecs(-i * 600);
        QStringList words;
        for (int w = 0; w < 5; ++w)
            words << QLatin1String(gridBenchWords[random.bounded(int(std::size(gridBenchWords)))]);
        item.title = words.join(QLatin1Char(' '));
        switch (i % 4) {
        case 0:
            item.kind = VeskKind::text;
            item.text = words.join(QLatin1Char(' ')).repeated(4);
            break;
        case 1:
            item.kind = VeskKind::url;
            item.urlString = QStringLiteral("https://example.org/articles/%1").arg(i);
            break;
        case 2:
            item.kind = VeskKind::image;
            item.filePath = QStringLiteral("/nonexistent/Items/%1/photo.jpg").arg(i);
            break;
        default:
            item.kind = VeskKind::file;
            item.filePath = QStringLiteral("/nonexistent/Items/%1/report.pdf").arg(i);
            break;
        }
        item.searchableText = item.title + QLatin1Char(' ') + item.text.value_or(QString());
        items.append(item);
    }
    return items;
}

// A grid showing every memory of the library, with thumbnails answered at once.
struct GridBench
{
    explicit GridBench(int count) : state(UserDefaults::standard())
    {
        MainViewLibrary library;
        library.filteredItems = gridBenchItems(count);
        library.itemCount = int(library.filteredItems.size());
        state.setLibrary(library);
        state.setShowingAllVesks(true);
        grid = std::make_unique<CardGridView>(nullptr, state);
        grid->setThumbnailLoader([](const VeskItem &) { return QtFuture::makeReadyFuture(std::optional<QImage>()); });
        grid->resize(1100, 800);
        frame = QImage(grid->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void paint()
    {
        frame.fill(Qt::transparent);
        grid->render(&frame);
    }
    MainViewState state;
    std::unique_ptr<CardGridView> grid;
    QImage frame;
};

// A new grid each time: nothing of an earlier frame is kept.
void GridFirstPaint(benchmark::State &state)
{
    const int count = int(state.range(0));
    gridBenchItems(count);
    for (auto _ : state) {
        GridBench bench(count);
        bench.paint();
    }
}

void GridRelayout(benchmark::State &state)
{
    GridBench bench(int(state.range(0)));
    bench.paint();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        bench.grid->resize(wide ? 1400 : 1100, 800);
        bench.paint();
    }
}

void GridScrollOneScreen(benchmark::State &state)
{
    GridBench bench(int(state.range(0)));
    bench.paint();
    QScrollBar *bar = bench.grid->verticalScrollBar();
    int position = bar->maximum() / 2;
    for (auto _ : state) {
        position = position + bar->pageStep() > bar->maximum() ? 0 : position + bar->pageStep();
        bar->setValue(position);
        bench.paint();
    }
}

// One wheel step (24 points) at a time through the middle of the grid, in a shown window: the
// visible part moves and only the uncovered strip is painted.
void GridWheelStep(benchmark::State &state)
{
    GridBench bench(int(state.range(0)));
    bench.grid->show();
    QCoreApplication::processEvents();
    QScrollBar *bar = bench.grid->verticalScrollBar();
    int position = bar->maximum() / 2;
    for (auto _ : state) {
        position = position + bar->singleStep() > bar->maximum() ? 0 : position + bar->singleStep();
        bar->setValue(position);
        QCoreApplication::processEvents();
    }
}

QString searchBenchLibrary(int count)
{
    const QString folder = scratch->path() + QStringLiteral("/library-%1").arg(count);
    if (!QFile::exists(folder + QStringLiteral("/vesk.sqlite3"))) {
        QDir().mkpath(folder);
        SQLiteDatabase database(folder);
        database.saveAll(gridBenchItems(count));
    }
    return folder;
}

// Types "harbour walk" one key at a time; each key is timed from the new text to the painted browser.
void SearchKeystrokeToFrame(benchmark::State &state)
{
    VeskStoreServices services;
    services.libraryFolder = searchBenchLibrary(int(state.range(0)));
    services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
    services.makeInboxWatcher = [](InboxWatcher::Handler) { return nullptr; };
    services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) { return nullptr; };
    services.makeFieldReportReceiver = [](NolvarisFieldReportReceiver::Handler) { return nullptr; };
    VeskStore store(services);
    QCoreApplication::processEvents();
    MainViewState view(UserDefaults::standard());
    MainWindowActions actions(store, view);
    BrowserView browser(store, view, actions);
    browser.grid()->setThumbnailLoader(
        [](const VeskItem &) { return QtFuture::makeReadyFuture(std::optional<QImage>()); });
    browser.resize(1400, 800);
    QImage frame(browser.size(), QImage::Format_ARGB32_Premultiplied);
    const QString typed = QStringLiteral("harbour walk");
    int key = 0;
    for (auto _ : state) {
        key = key % typed.size() + 1;
        const QString text = typed.left(key);
        store.search().setSearchText(text);
        store.search().performSearch(text);
        browser.render(&frame);
        if (key == typed.size()) {
            state.PauseTiming();
            store.search().setSearchText(QString());
            store.search().performSearch(QString());
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    state.counters["results"] = double(store.search().filteredItems().size());
}

} // namespace

BENCHMARK(GridFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(GridRelayout)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(GridScrollOneScreen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(GridWheelStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystrokeToFrame)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    return benchsupport::runInScratchHome<QApplication>(argc, argv, scratch);
}
