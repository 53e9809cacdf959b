// The field-report section of the card grid: a frame of a grid of 500 report cards, each with its
// working copy on disk, with the titles kept by the working file's stamp and, for comparison, with
// every drawn card reading its working file again; the shown titles of all 500 reports, as the
// search filter asks for them at each keystroke, kept and read afresh.
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "fieldreports/views/NolvarisIncomingFieldReportCard.h"
#include "mainwindow/CardGridView.h"
#include "mainview/MainViewState.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"
#include "store/FieldReportIntake.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QTemporaryDir *reportScratch = nullptr;

QVector<NolvarisReceivedFieldReport> benchReports(int count)
{
    static QVector<NolvarisReceivedFieldReport> reports;
    if (reports.size() == count)
        return reports;
    reports.clear();
    const QString root = reportScratch->path() + QStringLiteral("/data/Vesk/FieldReports");
    for (int i = 0; i < count; ++i) {
        NolvarisReceivedFieldReport report;
        report.id = QUuid::createUuid();
        report.title = QStringLiteral("Site visit %1").arg(i);
        report.clientProject = QStringLiteral("Harbour works");
        report.location = QStringLiteral("Pier %1").arg(i % 40);
        report.reportDate = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addDays(-i);
        report.notes = QStringLiteral("Cracks along the east wall, photographed from the north side.");
        report.folderURL = QUrl::fromLocalFile(root + QLatin1Char('/') + report.id.toString(QUuid::WithoutBraces).toUpper());
        for (int a = 0; a < i % 5; ++a)
            report.attachments.append({QUuid::createUuid(), QStringLiteral("photo %1.jpg").arg(a),
                                       QStringLiteral("photo-%1.jpg").arg(a), report.reportDate});
        NolvarisReportWorkingDraft draft(report);
        draft.title = QStringLiteral("Inspection of the harbour wall, section %1").arg(i);
        NolvarisReportWorkingDraft::write(draft, report);
        reports.append(report);
    }
    return reports;
}

struct ReportGridBench
{
    explicit ReportGridBench(bool freshTitles) : view(UserDefaults::standard())
    {
        VeskStoreServices services;
        services.libraryFolder = reportScratch->path() + QStringLiteral("/data/Vesk");
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        services.makeInboxWatcher = [](InboxWatcher::Handler) { return nullptr; };
        services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) { return nullptr; };
        services.makeFieldReportReceiver = [](NolvarisFieldReportReceiver::Handler) { return nullptr; };
        store = std::make_unique<VeskStore>(services);
        QCoreApplication::processEvents();
        CardGridView::setFieldReportPainter([freshTitles](QPainter &painter, const QRectF &frame,
                                                          const NolvarisReceivedFieldReport &report, bool selected,
                                                          const QWidget &widget) {
            if (freshTitles)
                benchmark::DoNotOptimize(NolvarisReportWorkingDraft::readTitleFor(report));
            NolvarisIncomingFieldReportCard::paint(painter, frame, report, selected, NolvarisTheme::of(&widget), 1.0);
        });
        FieldReportIntake::reportsDidLoad(&store->fieldReportIntake(), benchReports(500));
        grid = std::make_unique<CardGridView>(store.get(), view);
        grid->resize(1100, 800);
        frame = QImage(grid->size(), QImage::Format_ARGB32_Premultiplied);
        paint();
    }
    void paint()
    {
        frame.fill(Qt::transparent);
        grid->render(&frame);
    }
    std::unique_ptr<VeskStore> store;
    MainViewState view;
    std::unique_ptr<CardGridView> grid;
    QImage frame;
};

// One frame of the grid scrolled one screen further each time; range 1 reads every drawn title afresh.
void ReportGridFrame(benchmark::State &state)
{
    ReportGridBench bench(state.range(0) == 1);
    QScrollBar *bar = bench.grid->verticalScrollBar();
    int position = 0;
    for (auto _ : state) {
        position = position + bar->pageStep() > bar->maximum() ? 0 : position + bar->pageStep();
        bar->setValue(position);
        bench.paint();
    }
    state.counters["cards"] = double(bench.grid->gridModel()->fieldReportCount());
}

// The shown titles of all reports, as one keystroke of the search filter reads them.
void ReportTitlesOfAll(benchmark::State &state)
{
    const QVector<NolvarisReceivedFieldReport> reports = benchReports(500);
    const bool fresh = state.range(0) == 1;
    for (auto _ : state) {
        for (const NolvarisReceivedFieldReport &report : reports)
            benchmark::DoNotOptimize(fresh ? NolvarisReportWorkingDraft::readTitleFor(report)
                                           : NolvarisReportWorkingDraft::titleFor(report));
    }
}

// The grid's section for a search text that matches about half of the reports.
void ReportSearchFilter(benchmark::State &state)
{
    const QVector<NolvarisReceivedFieldReport> reports = benchReports(500);
    for (auto _ : state)
        benchmark::DoNotOptimize(MainViewState::listedFieldReports(reports, QStringLiteral(" section 1")));
}

BENCHMARK(ReportGridFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportTitlesOfAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReportSearchFilter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    benchsupport::keepHomeIn(root);
    benchsupport::preferOffscreen();
    reportScratch = &root;
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
