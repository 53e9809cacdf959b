/*
 * Carries out the Receipts window's actions against the store and keeps the results for drawing.
 * An action runs its throwing part inside purchasesFailure(), which turns an exception into text;
 * changes that succeed are followed by loadReceipts(), which refills the list and its review
 * flags. An import copies the file, writes a record, then has the text recognized on another
 * thread, and applyRecognition() brings the result back to the store. Filters and totals are
 * computed from the loaded rows, and changed() tells the window to redraw.
 */
#include "receipts/PurchasesState.h"

#include "backup/SafeFiles.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/LocalizedText.h"
#include "receipts/VeskReceiptStore.h"
#include "values/VeskItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <exception>

namespace {

// The user-facing description of whatever an action threw.
QString purchasesErrorText(const std::exception_ptr &error)
{
    // An exception_ptr can be inspected only by throwing it again. FileSystemError derives from
    // std::runtime_error and so takes the first branch.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &other) {
        return describe(other);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// Runs an action's work; when it throws, answers `phrase` followed by the reason, the text the window shows.
std::optional<QString> purchasesFailure(const QString &phrase, const std::function<void()> &work)
{
    // No value means success. Whatever the work did before it threw stays done, so callers clean
    // up for themselves, as importReceipt() does with its copy.
    try {
        work();
    } catch (...) {
        return phrase + purchasesErrorText(std::current_exception());
    }
    return std::nullopt;
}

std::optional<VeskReceipt> purchasesFind(const QVector<VeskReceipt> &receipts, const QUuid &id)
{
    for (const VeskReceipt &receipt : receipts) {
        if (receipt.id == id)
            return receipt;
    }
    return std::nullopt;
}

QString plural(qint64 count, const char *one, const char *many)
{
    // Zero takes the plural form: "0 files", "1 file", "2 files".
    return QString::fromLatin1(count == 1 ? one : many);
}

} // namespace

PurchasesState::PurchasesState(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    // The clock is held as a plain pointer and not owned, so one passed in must outlive this
    // object and any recognition still running, whose result handler copies the pointer.
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    if (!m_services.openStore)
        m_services.openStore = [](const QString &libraryFolder, Clock &clock) {
            return std::make_unique<VeskReceiptStore>(libraryFolder, clock);
        };
}

PurchasesState::~PurchasesState() = default;

VeskReceiptStore &PurchasesState::store()
{
    // A database moved or deleted under the open store would take the writes out of sight: open the one at the
    // path, as the next action would find it.
    if (m_store && m_store->hasMoved())
        m_store.reset();
    // When opening throws, m_store stays empty and the next action tries again. The returned
    // reference holds only until a later call replaces the store, so actions ask for it anew
    // instead of keeping it.
    if (!m_store)
        m_store = m_services.openStore(m_services.libraryFolder, *m_services.clock);
    return *m_store;
}

QString PurchasesState::originalsFolder() const
{
    return VeskReceiptStore::originalsFolder(m_services.libraryFolder);
}

void PurchasesState::setEditingReceipt(const std::optional<VeskReceipt> &receipt)
{
    m_editingReceipt = receipt;
    Q_EMIT changed();
}

void PurchasesState::setReceiptSearch(const QString &text)
{
    // An unchanged value sends no signal, so a listener that writes the same text back on
    // changed() causes no endless round. The other filter setters follow the same rule.
    if (text == m_receiptSearch)
        return;
    m_receiptSearch = text;
    Q_EMIT changed();
}

void PurchasesState::setClassificationFilter(const QString &raw)
{
    if (raw == m_classificationFilter)
        return;
    m_classificationFilter = raw;
    Q_EMIT changed();
}

void PurchasesState::setTypeFilter(const QString &raw)
{
    if (raw == m_typeFilter)
        return;
    m_typeFilter = raw;
    Q_EMIT changed();
}

void PurchasesState::setReviewOnly(bool on)
{
    if (on == m_reviewOnly)
        return;
    m_reviewOnly = on;
    Q_EMIT changed();
}

void PurchasesState::loadReceipts()
{
    if (const auto error = purchasesFailure(QStringLiteral("Unable to load Receipts: "), [this] {
            VeskReceiptStore &receipts = store();
            m_receipts = receipts.fetchAll();
            m_customCategories = receipts.fetchCategories();
            m_loadError.reset();
        })) {
        // The rows and their review flags are emptied together, since matches() reads both by the
        // same position. This also drops rows already fetched when only the categories failed to
        // load.
        m_receipts.clear();
        m_reviewIssues.clear();
        m_loadError = error;
        Q_EMIT changed();
        return;
    }
    // Built once for the whole load and shared by all rows. The flags therefore show the originals
    // as they were at this moment, until the next load.
    const VeskReceiptExporter::OriginalsCheck originals(originalsFolder());
    m_reviewIssues.resize(m_receipts.size());
    for (qsizetype row = 0; row < m_receipts.size(); ++row)
        m_reviewIssues[row] = VeskReceiptExporter::hasReviewIssues(m_receipts.at(row), originals);
    Q_EMIT changed();
}

bool PurchasesState::saveReceipt(const VeskReceipt &receipt, const std::optional<QString> &newCategory)
{
    // The new category is added before the record that uses it. On failure m_editingReceipt is
    // left set, which keeps the editor and its input open.
    if (const auto error = purchasesFailure(QStringLiteral("Unable to save receipt: "), [&] {
            VeskReceiptStore &receipts = store();
            if (newCategory)
                receipts.addCategory(*newCategory);
            receipts.upsert(receipt);
        })) {
        m_loadError = error;
        Q_EMIT changed();
        return false;
    }
    m_editingReceipt.reset();
    // The answer tells only whether the store took the write: if this reload fails, the reason
    // goes to m_loadError and the result is still true.
    loadReceipts();
    return true;
}

bool PurchasesState::removeReceipt(const QUuid &id)
{
    if (const auto error =
            purchasesFailure(QStringLiteral("Unable to remove receipt: "), [&] { store().deleteReceipt(id); })) {
        m_loadError = error;
        Q_EMIT changed();
        return false;
    }
    m_editingReceipt.reset();
    loadReceipts();
    return true;
}

void PurchasesState::handleImporterResult(const QStringList &paths, const std::optional<QString> &error)
{
    // An error takes precedence, and any paths that came with it are not imported.
    if (error) {
        m_loadError = QStringLiteral("Unable to select receipt: ") + *error;
        Q_EMIT changed();
        return;
    }
    for (const QString &path : paths)
        importReceipt(path);
}

void PurchasesState::addFromLibrary(const QStringList &paths)
{
    // Files are imported one after another, and a failed one does not stop those behind it.
    for (const QString &path : paths)
        importReceipt(path);
}

// The file is copied before the record is written, so no record is stored for a copy that failed.
// When either step throws, the copy is removed again and nothing is left to recognize.
void PurchasesState::importReceipt(const QString &path)
{
    QString destination;
    bool copied = false;
    VeskReceipt receipt;
    if (const auto error = purchasesFailure(QStringLiteral("Unable to import receipt: "), [&] {
            const QString folder = originalsFolder();
            SafeFiles::makeFolders(folder);
            receipt.id = QUuid::createUuid();
            const QString extension = QFileInfo(path).suffix().toLower();
            // The stored name comes from the new id, so two files called "Scan.JPG" do not
            // collide: each becomes its own id plus ".jpg". The original name survives in the
            // note.
            const QString name =
                extension.isEmpty() ? uuidText(receipt.id) : uuidText(receipt.id) + QLatin1Char('.') + extension;
            destination = QDir(folder).filePath(name);
            // Regular files only: a link is followed to its file, while folders, pipes and devices are refused.
            const QString real = QFileInfo(path).canonicalFilePath();
            copied = true; // a failed copy may leave a partial file behind
            // canonicalFilePath() is empty for a file that does not exist or a broken link. The
            // path as given is then handed on, so the copy has something to fail on.
            SafeFiles::copyRegularFile(real.isEmpty() ? path : real, destination);

            receipt.receiptType = VeskReceipt::ReceiptType::purchase;
            receipt.originalFilePath = destination;
            receipt.classification = VeskReceipt::Classification::unclassified;
            receipt.needsReview = true;
            receipt.note = QFileInfo(path).fileName();
            receipt.importedAt = m_services.clock->now();
            receipt.modifiedAt = m_services.clock->now();
            store().upsert(receipt);
        })) {
        // Without the flag, a failure before copying would lead to a removal with nothing to
        // remove. The flag also covers a copy that succeeded but whose record the store refused.
        if (copied && QFileInfo(destination).isFile())
            QFile::remove(destination);
        m_loadError = error;
        Q_EMIT changed();
        return;
    }
    // Loading first puts the new receipt in the list before its recognition is marked as running.
    loadReceipts();
    startRecognition(receipt.id, destination);
}

void PurchasesState::startRecognition(const QUuid &id, const QString &filePath)
{
    std::optional<VeskReceipt> record;
    // The record is read back from the store instead of using the one just built, so the
    // modifiedAt remembered here and the one compared in applyRecognition() both come from
    // fetchAll().
    if (const auto error = purchasesFailure(QStringLiteral("Receipt saved, but recognition could not begin: "),
                                            [&] { record = purchasesFind(store().fetchAll(), id); })) {
        m_loadError = error;
        Q_EMIT changed();
        return;
    }
    if (!record)
        return;
    const QDateTime expected = record->modifiedAt;
    // finishRecognition() takes the id out again, whether recording the result succeeds or fails.
    m_recognizingIDs.insert(id);
    Q_EMIT changed();

    // The result is written even when the window has closed meanwhile; only the window's own state is then lost.
    // Only the recognizer runs off the GUI thread, on a low-priority thread of its own rather than the shared pool
    // whose threads also carry the GUI thread's large fills; the store is used on the GUI thread alone, where the
    // result is applied, through the window's store or, once it is gone, one opened for that result.
    const Recognize recognize = m_services.recognize;
    // The copy holds what is needed to open a store later without the window. The recognizer is
    // left out because applying a result does not call it.
    Services services = m_services;
    services.recognize = {};
    // Becomes null when the window's state is destroyed, which is how the handler below chooses
    // between the two ways of recording.
    QPointer<PurchasesState> window(this);
    Async::run(
        Pool::ReceiptText, Async::resultRelay(),
        [recognize, filePath] { return recognize ? recognize(filePath) : VeskReceiptRecognizer::Result{}; },
        [id, expected, window, services](const VeskReceiptRecognizer::Result &result) {
            if (window) {
                window->applyRecognition(result, id, expected);
                return;
            }
            // A temporary state with the same folder and clock opens its own store, records the
            // result and goes away at the end of the handler.
            PurchasesState detached(services);
            detached.applyRecognition(result, id, expected);
        });
}

void PurchasesState::applyRecognition(const VeskReceiptRecognizer::Result &result, const QUuid &id,
                                      const QDateTime &expectedModifiedAt)
{
    bool found = false;
    const QString phrase = QStringLiteral("Receipt saved, but recognition could not be recorded: ");
    if (const auto error = purchasesFailure(phrase, [&] {
            VeskReceiptStore &receipts = store();
            std::optional<VeskReceipt> record = purchasesFind(receipts.fetchAll(), id);
            // Noted before the check on modifiedAt, so a record that was changed meanwhile still
            // leads to a reload, while a deleted one does not.
            found = record.has_value();
            // A record changed since recognition began keeps what the user gave it.
            if (!record || record->modifiedAt != expectedModifiedAt)
                return;
            // All three fields are replaced, even by nothing when the recognizer proposed nothing.
            // modifiedAt is not advanced here.
            record->merchant = result.merchant;
            record->purchaseDate = result.purchaseDate;
            record->totalCents = result.totalCents;
            record->needsReview = true;
            receipts.upsert(*record);
        })) {
        // Set before finishRecognition(), whose signal then shows the message too. There is no
        // reload on this path, as a successful one would clear the message.
        m_loadError = error;
        finishRecognition(id);
        return;
    }
    finishRecognition(id);
    if (found)
        loadReceipts();
}

void PurchasesState::finishRecognition(const QUuid &id)
{
    m_recognizingIDs.remove(id);
    Q_EMIT changed();
}

// Takes the records fresh from the store, so the window's filters and an outdated list have no
// influence on the package. The phrase is empty because the title already says what failed.
void PurchasesState::exportAccountantPackage(const QString &folder)
{
    if (const auto error = purchasesFailure({}, [&] {
            const VeskReceiptExporter::ExportResult result =
                VeskReceiptExporter::exportReceipts(store().fetchAll(), folder, originalsFolder());
            m_exportedFolderURL = result.folderURL;
            if (result.missingOriginals > 0) {
                m_exportOutcome = ExportOutcome::needsAttention;
                m_exportResultTitle = QStringLiteral("Accountant Package Needs Attention");
                m_exportResultMessage = attentionMessage(result);
            } else {
                m_exportOutcome = ExportOutcome::ready;
                m_exportResultTitle = QStringLiteral("Accountant Package Ready");
                m_exportResultMessage = readyMessage(result);
            }
        })) {
        // Replaces every result field, since the work may have set some of them before it threw.
        m_exportOutcome = ExportOutcome::failed;
        m_exportedFolderURL.reset();
        m_exportResultTitle = QStringLiteral("Unable to Export Receipts");
        m_exportResultMessage = *error;
    }
    // All result fields are in place before either signal, so the alert opened on exportFinished()
    // reads a complete set.
    Q_EMIT changed();
    Q_EMIT exportFinished();
}

QString PurchasesState::readyMessage(const VeskReceiptExporter::ExportResult &result)
{
    // arg() fills the lowest-numbered marker left, so the calls must follow the numbering. One
    // record, no files and two flagged give "Prepared 1 receipt record, copied 0 original files,
    // and flagged 2 records for review."
    return QStringLiteral("Prepared %1 receipt %2, copied %3 original %4, and flagged %5 %6 for review. "
                          "Your package is ready to share.")
        .arg(result.exportedRecords)
        .arg(plural(result.exportedRecords, "record", "records"))
        .arg(result.copiedOriginals)
        .arg(plural(result.copiedOriginals, "file", "files"))
        .arg(result.flaggedRecords)
        .arg(plural(result.flaggedRecords, "record", "records"));
}

QString PurchasesState::attentionMessage(const VeskReceiptExporter::ExportResult &result)
{
    // The verb travels with the noun in %6: one missing original gives "1 original receipt file is
    // missing", three give "3 original receipt files are missing".
    return QStringLiteral("Prepared %1 receipt %2 and copied %3 original %4.\n\n%5 original receipt %6 missing from "
                          "the package. The affected records remain included and are listed in "
                          "Receipts-To-Review.csv. Locate the missing %7 before sharing with your accountant.")
        .arg(result.exportedRecords)
        .arg(plural(result.exportedRecords, "record", "records"))
        .arg(result.copiedOriginals)
        .arg(plural(result.copiedOriginals, "file", "files"))
        .arg(result.missingOriginals)
        .arg(plural(result.missingOriginals, "file is", "files are"))
        .arg(plural(result.missingOriginals, "original", "originals"));
}

// The lists are filled in the order of allReceiptTypes() and allClassifications(), so a position
// found there by matches() also picks the title and raw value here.
PurchasesState::FilterPass::FilterPass(const QString &trimmedSearch) : search(trimmedSearch)
{
    for (const VeskReceipt::ReceiptType type : VeskReceipt::allReceiptTypes()) {
        typeTitles.append(VeskReceipt::title(type));
        typeRaws.append(VeskReceipt::rawValue(type));
    }
    for (const VeskReceipt::Classification classification : VeskReceipt::allClassifications()) {
        classificationTitles.append(VeskReceipt::title(classification));
        classificationRaws.append(VeskReceipt::rawValue(classification));
    }
}

QVector<qsizetype> PurchasesState::filteredRows() const
{
    // The search is trimmed and prepared once per walk, so a query of blanks alone lists
    // everything the other filters let through.
    const FilterPass pass(m_receiptSearch.trimmed());
    QVector<qsizetype> rows;
    rows.reserve(m_receipts.size());
    for (qsizetype row = 0; row < m_receipts.size(); ++row) {
        if (matches(row, pass))
            rows.append(row);
    }
    return rows;
}

QVector<VeskReceipt> PurchasesState::filteredReceipts() const
{
    QVector<VeskReceipt> kept;
    for (const qsizetype row : filteredRows())
        kept.append(m_receipts.at(row));
    return kept;
}

bool PurchasesState::matches(qsizetype row, const FilterPass &pass) const
{
    const VeskReceipt &receipt = m_receipts.at(row);
    // Each value a receipt can hold must appear in these lists: a missing one would give -1, which
    // at() does not accept.
    const qsizetype type = VeskReceipt::allReceiptTypes().indexOf(receipt.receiptType);
    const qsizetype classification = VeskReceipt::allClassifications().indexOf(receipt.classification);
    if (!pass.search.isEmpty()) {
        // One hit in any field is enough, and the titles count as well, so typing the name of a
        // type or classification finds its receipts. The filters below must all agree in addition.
        const bool found = (receipt.merchant && pass.search.foundIn(*receipt.merchant)) || pass.search.foundIn(receipt.note)
                           || (receipt.category && pass.search.foundIn(*receipt.category))
                           || pass.search.foundIn(pass.typeTitles.at(type))
                           || pass.search.foundIn(pass.classificationTitles.at(classification));
        if (!found)
            return false;
    }
    if (m_classificationFilter != QLatin1String("all") && m_classificationFilter != pass.classificationRaws.at(classification))
        return false;
    if (m_typeFilter != QLatin1String("all") && m_typeFilter != pass.typeRaws.at(type))
        return false;
    if (m_reviewOnly && !m_reviewIssues.at(row))
        return false;
    return true;
}

// Ignores the filters. Purchases of 5000 and 1999 cents with a refund of 1250 give 5749; other
// types add nothing, and refunds that outweigh purchases make the sum negative.
ReceiptAmounts::WideCents PurchasesState::total(VeskReceipt::Classification classification) const
{
    ReceiptAmounts::WideCents sum = 0;
    for (const VeskReceipt &receipt : m_receipts) {
        if (receipt.classification != classification || !receipt.totalCents)
            continue;
        if (receipt.receiptType == VeskReceipt::ReceiptType::purchase)
            sum += *receipt.totalCents;
        else if (receipt.receiptType == VeskReceipt::ReceiptType::refund)
            sum -= *receipt.totalCents;
    }
    return sum;
}

int PurchasesState::reviewCount() const
{
    return int(m_reviewIssues.count(true));
}

bool PurchasesState::hasActiveFilters() const
{
    // These defaults must stay in step with clearFilters() and the members' initial values, or
    // cleared filters would still count as active.
    return !m_receiptSearch.isEmpty() || m_classificationFilter != QLatin1String("all")
           || m_typeFilter != QLatin1String("all") || m_reviewOnly;
}

void PurchasesState::clearFilters()
{
    // The fields are set directly instead of through their setters, so the window redraws once and
    // not up to four times.
    m_receiptSearch.clear();
    m_classificationFilter = QStringLiteral("all");
    m_typeFilter = QStringLiteral("all");
    m_reviewOnly = false;
    Q_EMIT changed();
}
