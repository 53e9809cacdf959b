// One keystroke in the Receipts window's search with a large ledger: the list is filtered again, both totals and
// the review count are recomputed, and the whole window is painted. Every receipt has its original on disk.
#include "receipts/VeskReceiptStore.h"
#include "receipts/views/VeskPurchasesView.h"
#include "values/VeskItem.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times one search edit in the purchases window, from setting the text to the finished paint.
// buildLedger writes a ledger per size under the temporary folder, and the view opens the same
// path through benchLibrary, so the ledger has to be there before the view is made. main points
// TMPDIR at its own folder first; otherwise the ledgers would land in the system's and be reused
// by later runs.
const char *const benchMerchants[] = {"Corner Market", "Café Roma", "Hardware Depot", "City Fuel", "Paper Goods",
                                      "Lens Shop",     "Bakery 42", "Pharmacy",       "Bookstore", "Airline"};

QString benchLibrary(int count)
{
    return QDir::tempPath() + QStringLiteral("/ledger-%1/Vesk").arg(count);
}

// A ledger of `count` receipts: most complete, some flagged, some refunds and returns.
void buildLedger(int count)
{
    const QString library = benchLibrary(count);
    // The benchmark function can be called several times for one size; a ledger already there is
    // kept.
    if (QFile::exists(VeskReceiptStore::databasePath(library)))
        return;
    VeskReceiptStore store(library);
    const QString originals = VeskReceiptStore::originalsFolder(library);
    QDir().mkpath(originals);
    // One transaction for all rows; otherwise SQLite would commit each insert by itself.
    store.execute("BEGIN");
    for (int i = 0; i < count; ++i) {
        VeskReceipt receipt;
        receipt.id = QUuid::createUuid();
        const QString path = QDir(originals).filePath(uuidText(receipt.id) + QStringLiteral(".png"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        receipt.originalFilePath = path;
        receipt.merchant = QString::fromUtf8(benchMerchants[i % 10]);
        receipt.note = QStringLiteral("order %1").arg(i);
        // Days stop at 28, so the date is valid in every month.
        receipt.purchaseDate = QDateTime(QDate(2025, 1 + i % 12, 1 + i % 28), QTime(12, 0));
        receipt.totalCents = 100 + (i * 37) % 90000;
        receipt.classification = VeskReceipt::allClassifications().at(1 + i % 2);
        // Refund is tested first: i = 117 divides by both 9 and 13 and becomes a refund.
        receipt.receiptType = i % 9 == 0 ? VeskReceipt::ReceiptType::refund
                              : i % 13 == 0 ? VeskReceipt::ReceiptType::returnReceipt
                                            : VeskReceipt::ReceiptType::purchase;
        receipt.needsReview = i % 5 == 0;
        receipt.importedAt = receipt.purchaseDate->addDays(1);
        store.upsert(receipt);
    }
    store.execute("COMMIT");
}

void BM_ReceiptSearchKeystroke(benchmark::State &state)
{
    const int count = int(state.range(0));
    buildLedger(count);
    VeskPurchasesView view(nullptr, PurchasesState::Services{benchLibrary(count), nullptr, {}});
    view.resize(990, 680);
    view.show();
    QCoreApplication::processEvents();
    // Neighbouring entries differ, also from last back to first, because QLineEdit sends no change
    // signal for equal text and such a turn would time no filtering.
    const QStringList keystrokes = {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("caf"),
                                    QStringLiteral("cafe"), QStringLiteral("caf"), QStringLiteral("ca"),
                                    QStringLiteral("c"), QString()};
    qsizetype next = 0;
    for (auto _ : state) {
        view.searchField()->setText(keystrokes.at(next++ % keystrokes.size()));
        // Paints at once, inside the timed turn, where update() would leave it to the event loop.
        view.repaint();
    }
    state.counters["receipts"] = double(view.state().receipts().size());
}
BENCHMARK(BM_ReceiptSearchKeystroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    benchsupport::keepHomeIn(root);
    qputenv("TMPDIR", root.path().toUtf8());
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
