// Receipt recognition of a phone photo and of a scanned PDF on one core, and the accountant package of a large
// ledger. Recognition needs Tesseract's English data; without it those cases are skipped.
#include "platform/models/TextRecognizer.h"
#include "receipts/VeskReceiptExporter.h"
#include "receipts/VeskReceiptRecognizer.h"
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <functional>

namespace {

// Times receipt recognition on a drawn photo and a drawn scan, and the accountant export of a
// generated ledger. timeRecognition has receiptPicture's output written to a file on first use,
// recognizes that file in the timed loop and reports whether the total and a date were found. It
// gives up early when tesseract() has no recognizer, while the export case does not ask for one.
// Both kinds of case keep their files in the one folder from scratchFolder.
const char *const receiptLines[] = {
    "CORNER MARKET",        "12 Harbor Road",       "Springfield",          "03/04/2024  10:32",
    "Milk 2%         3.49", "Bread           2.50", "Eggs dozen      4.29", "Apples 2 lb     3.98",
    "Coffee beans   11.99", "Paper towels    6.49", "Dish soap       2.99", "Bananas         1.35",
    "SUBTOTAL       37.08", "TAX             2.97", "TOTAL          40.05", "VISA ****1234",
    "Thank you for shopping",
};

// A receipt on a darker table, in the given size, with a little sensor noise.
QImage receiptPicture(int width, int height, int textPixels)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(120, 104, 90));
    QPainter painter(&image);
    const QRectF paper(width * 0.2, height * 0.05, width * 0.6, height * 0.9);
    painter.fillRect(paper, QColor(246, 244, 238));
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(textPixels);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    // Baselines start two text heights below the paper's top. At 3000 × 4000 with 64-pixel text
    // the paper spans 200 to 3800; the 17 lines go from 328 in steps of 115.2 to about 2171, so
    // they fit.
    double y = paper.top() + textPixels * 2;
    for (const char *line : receiptLines) {
        painter.drawText(QPointF(paper.left() + textPixels, y), QString::fromLatin1(line));
        y += textPixels * 1.8;
    }
    // The painter has to let go of the image before its pixels are written directly.
    painter.end();
    QRandomGenerator random(7);
    for (int row = 0; row < height; ++row) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(row));
        for (int x = 0; x < width; ++x) {
            // bounded(13) gives 0 to 12, so delta is -6 to 6. The fixed seed repeats the same
            // noise in every run, and one delta for all three channels changes brightness.
            const int delta = int(random.bounded(13)) - 6;
            const QRgb p = pixels[x];
            pixels[x] = qRgb(std::clamp(qRed(p) + delta, 0, 255), std::clamp(qGreen(p) + delta, 0, 255),
                             std::clamp(qBlue(p) + delta, 0, 255));
        }
    }
    return image;
}

// The folder is made on the first call and deleted when the process ends, so inputs survive from
// one benchmark call to the next.
QString scratchFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

// A failed creation is remembered as well: the null pointer stays and each recognition case skips.
std::shared_ptr<TesseractTextRecognizer> tesseract()
{
    static const auto recognizer = TesseractTextRecognizer::create();
    return recognizer;
}

// Times recognition of the scratch file `name`, made once by `make`.
void timeRecognition(benchmark::State &state, const QString &name, const std::function<void(const QString &)> &make)
{
    if (!tesseract()) {
        state.SkipWithError("no Tesseract English data");
        return;
    }
    const QString path = QDir(scratchFolder()).filePath(name);
    if (!QFile::exists(path))
        make(path);
    const VeskReceiptRecognizer recognizer(tesseract());
    VeskReceiptRecognizer::Result result;
    for (auto _ : state)
        result = recognizer.recognize(path);
    // The printed prices add up to 37.08, and with 2.97 tax to 40.05, that is 4005 cents: changing
    // an amount in receiptLines means changing this. Only the last iteration's result is looked
    // at.
    state.counters["total_found"] = result.totalCents == 4005 ? 1 : 0;
    state.counters["date_found"] = result.purchaseDate ? 1 : 0;
}

} // namespace

static void BM_RecognizeReceiptPhoto12MP(benchmark::State &state)
{
    timeRecognition(state, QStringLiteral("photo.jpg"),
                    [](const QString &path) { receiptPicture(3000, 4000, 64).save(path, "JPG", 90); });
}
BENCHMARK(BM_RecognizeReceiptPhoto12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_RecognizeScannedPdf3Pages(benchmark::State &state)
{
    // Pages scanned at 150 dpi: pictures only, no text layer.
    timeRecognition(state, QStringLiteral("scan.pdf"), [](const QString &path) {
        QPdfWriter writer(path);
        // At 72 dpi one painter unit is one point, so 612 × 792 covers a Letter page of 8.5 × 11
        // inches, and 1275 pixels across 8.5 inches make 150 dpi.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Declared after the writer and so destroyed first, which finishes the document.
        QPainter painter(&writer);
        const QImage page = receiptPicture(1275, 1650, 26);
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                writer.newPage();
            painter.drawImage(QRectF(0, 0, 612, 792), page);
        }
    });
}
BENCHMARK(BM_RecognizeScannedPdf3Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ExportLedgerWithOriginals(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString library = QDir(scratchFolder()).filePath(QStringLiteral("Vesk"));
    const QString originals = VeskReceiptStore::originalsFolder(library);
    QDir().mkpath(originals);
    QRandomGenerator random(11);
    QByteArray photo(64 * 1024, Qt::Uninitialized);
    for (char &byte : photo)
        byte = char(random.bounded(256));

    using T = VeskReceipt::ReceiptType;
    const T types[] = {T::purchase, T::purchase, T::purchase, T::refund, T::returnReceipt, T::service};
    QVector<VeskReceipt> ledger;
    for (int i = 0; i < count; ++i) {
        VeskReceipt receipt;
        receipt.id = QUuid::createUuid();
        receipt.receiptType = types[i % 6];
        receipt.merchant = QStringLiteral("Merchant number %1").arg(i % 250);
        receipt.purchaseDate = QDateTime(QDate(2024, 1, 1).addDays(i % 366), QTime(0, 0));
        // % binds before +, so amounts run from 100 to 50,099 cents: i = 2000 gives 74,000 %
        // 50,000 + 100 = 24,100.
        receipt.totalCents = 100 + i * 37 % 50000;
        receipt.classification = VeskReceipt::allClassifications()[i % 3];
        receipt.needsReview = i % 5 == 0;
        receipt.importedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0));
        const QString original = QDir(originals).filePath(QStringLiteral("%1.jpg").arg(i));
        // Files are named by index, so a repeated call finds them and need not write 5000 × 64 KiB
        // again.
        if (!QFile::exists(original)) {
            QFile file(original);
            file.open(QIODevice::WriteOnly);
            file.write(photo);
        }
        receipt.originalFilePath = original;
        ledger << receipt;
    }

    const QString destination = QDir(scratchFolder()).filePath(QStringLiteral("exports"));
    QDir().mkpath(destination);
    VeskReceiptExporter::ExportResult result;
    for (auto _ : state) {
        result = VeskReceiptExporter::exportReceipts(ledger, destination, originals);
        // Counting pages and deleting the package are untimed; deletion gives the next iteration
        // an empty destination again.
        state.PauseTiming();
        QPdfDocument report;
        report.load(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Accountant-Report.pdf")));
        state.counters["report_pages"] = report.pageCount();
        state.counters["copied"] = result.copiedOriginals;
        QDir(result.folderURL).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExportLedgerWithOriginals)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    // Has to be set before the application object is made, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
