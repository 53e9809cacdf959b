/*
 * Builds an export package of receipts in a fresh folder and holds the checks that decide which
 * receipts need review. exportReceipts sorts the receipts, then makes one pass that copies
 * originals, adds up the figures and collects table rows and report records. The tables, summary
 * and PDF are written after that pass, because they need its finished figures. Failures travel as
 * exceptions, and a guard object deletes the folder unless the last step was reached.
 * OriginalsCheck and hasReviewIssues give the same verdict as the full issue list at less cost
 * when many receipts are checked.
 */
#include "receipts/VeskReceiptExporter.h"

#include "capture/CaptureText.h"
#include "platform/FileSystemError.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VeskReceiptExporter {

namespace {

const QString originalsFolderName = QStringLiteral("Original-Receipts");

// Appended word for word to the summary. The statements about purchases, refunds and other records
// describe the switch on the receipt type in exportReceipts, so a change there must be carried
// over here.
const QStringList summaryNotes = {
    QStringLiteral("• Purchases add to gross recorded spending; refunds with a known amount reduce net recorded "
                   "spending in the same classification."),
    QStringLiteral("• Returns are documentation only and never create an additional deduction, even when a separate "
                   "refund also exists."),
    QStringLiteral("• Shipping/drop-off, service, and other records do not change spending totals."),
    QStringLiteral("• Store credits, exchanges, and accounting or tax treatment require accountant review."),
    QStringLiteral("• Unclassified purchases are shown separately; review before tax preparation."),
    QStringLiteral("• A receipt marked for review may still appear in totals if an amount exists."),
    QStringLiteral("• This is a record export, not a tax calculation or a determination of deductibility."),
    QStringLiteral("• Originals in Original-Receipts are copies; NOLVARIS originals remain unchanged."),
    QStringLiteral("• Open Receipts-To-Review.csv to identify incomplete or uncertain records."),
};

// Removes the package folder unless the export completed.
class PackageGuard
{
public:
    explicit PackageGuard(QString folder) : m_folder(std::move(folder)) {}
    // Runs during stack unwinding too, so an exception thrown anywhere after the guard was set up
    // takes the half-written package with it.
    ~PackageGuard()
    {
        if (m_armed)
            QDir(m_folder).removeRecursively();
    }
    void complete() { m_armed = false; }

private:
    QString m_folder;
    bool m_armed = true;
};

// Copies a regular file without following a link at its last component; false on any failure.
bool copyRegularFile(const QString &source, const QString &destination)
{
    // The open itself refuses a link, so a file that was replaced by one after isUsableOriginal
    // looked at it is not followed.
    const int input = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (input < 0)
        return false;
    struct stat status {};
    bool copied = false;
    // Asks the open descriptor and not the path, so the file that is checked is the file that is
    // read.
    if (::fstat(input, &status) == 0 && S_ISREG(status.st_mode)) {
        QFile output(destination);
        // NewOnly fails when the destination exists. Two receipts with the same id and extension
        // therefore make the copy fail instead of overwriting the first one.
        if (output.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            copied = true;
            std::vector<char> buffer(1 << 18);
            for (;;) {
                const ssize_t count = ::read(input, buffer.data(), buffer.size());
                if (count == 0)
                    break;
                // A read interrupted by a signal has lost nothing and is tried again; other errors
                // end the copy.
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    copied = false;
                    break;
                }
                if (output.write(buffer.data(), count) != count) {
                    copied = false;
                    break;
                }
            }
            // QFile buffers its writes, so a full disk may show only at the flush. The flush
            // stands first in the expression so that it runs even after an earlier failure.
            copied = output.flush() && copied;
            output.close();
        }
    }
    ::close(input);
    return copied;
}

void writeText(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure on the way
    // leaves no partial file under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(QStringLiteral("The file \"%1\" couldn't be saved: %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
}

QString csvField(const QString &field)
{
    // The first character is looked at after trimming, so leading spaces don't hide a formula, but
    // the field keeps its spaces. "=1+1" is written as "'=1+1" inside the quotes, and say "hi"
    // becomes "say ""hi""". The rule covers number fields too: a refund impact that starts with a
    // minus also gets the apostrophe.
    const QString trimmed = field.trimmed();
    QString guarded = field;
    if (!trimmed.isEmpty()) {
        const QChar first = trimmed.front();
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@'))
            guarded.prepend(QLatin1Char('\''));
    }
    guarded.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + guarded + QLatin1Char('"');
}

// The position in allClassifications is the slot in the totals arrays: unclassified 0, business 1,
// personal 2. Export and summary both go through here, so they agree on the slots. The arrays have
// three slots, so a fourth classification needs larger ones.
int classificationIndex(VeskReceipt::Classification classification)
{
    return int(VeskReceipt::allClassifications().indexOf(classification));
}

// Refunds are passed as a positive sum and get their minus as text. Purchases of 10000 cents and
// refunds of 2500 leave a net of 7500, and the net is negative when refunds are larger.
QString spendingLine(const QString &name, WideCents purchases, WideCents refunds)
{
    return name + QStringLiteral(": purchases ") + plainAmount(purchases) + QStringLiteral("; refunds -")
        + plainAmount(refunds) + QStringLiteral("; net ") + plainAmount(purchases - refunds);
}

QString summaryText(int records, const ReportFigures &figures, qint64 missingOriginals)
{
    using C = VeskReceipt::Classification;
    const auto total = [&](const std::array<WideCents, 3> &totals, C classification) {
        return totals[size_t(classificationIndex(classification))];
    };
    QStringList lines = {
        QStringLiteral("NOLVARIS ZENTHAR — RECEIPTS EXPORT"),
        QStringLiteral("Prepared: ") + CaptureText::abbreviatedDateTime(QDateTime::currentDateTime()),
        QString(),
        QStringLiteral("All receipt records: ") + QString::number(records),
        QStringLiteral("Purchase records: ") + QString::number(figures.purchaseRecords),
        QStringLiteral("Refund records: ") + QString::number(figures.refundRecords),
        QStringLiteral("Other receipt records (including refunds, returns, shipping, service, other): ")
            + QString::number(figures.otherRecords),
        QStringLiteral("Original files copied: ") + QString::number(figures.copiedOriginals),
        QStringLiteral("Original files missing: ") + QString::number(missingOriginals),
        QStringLiteral("Records with review warnings: ") + QString::number(figures.flaggedRecords),
        QString(),
        QStringLiteral("RECORDED SPENDING (USD)"),
    };
    // The order is spelled out here and differs from allClassifications, which is why the totals
    // are looked up by classification and not by loop position.
    for (const C classification : {C::business, C::personal, C::unclassified})
        lines.append(spendingLine(VeskReceipt::title(classification), total(figures.purchaseTotals, classification),
                                  total(figures.refundTotals, classification)));
    lines.append(QString());
    lines.append(QStringLiteral("Notes"));
    lines.append(summaryNotes);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The base class is initialized before the members, so describeCase still reads the full detail
// before it is moved into m_detail.
ExportError::ExportError(Case errorCase, QString detail)
    : DescribedError(describeCase(errorCase, detail)), m_case(errorCase), m_detail(std::move(detail))
{
}

QString ExportError::describeCase(Case errorCase, const QString &detail)
{
    switch (errorCase) {
    case Case::unableToCopyOriginal:
        return QStringLiteral("Could not copy the original for ") + detail
            + QStringLiteral(". No export was completed.");
    case Case::destinationNotDirectory:
        return QStringLiteral("Choose an existing folder for the Receipts export.");
    case Case::unableToCreatePDF:
        return QStringLiteral("Could not create the accountant PDF report. No export was completed.");
    }
    return {};
}

bool isUsableOriginal(const std::optional<QString> &path, const QString &originalsFolder)
{
    if (!path || path->isEmpty())
        return false;
    const QFileInfo file(*path);
    // isFile follows links and would accept a link to a regular file, so links are turned away
    // first.
    if (file.isSymLink() || !file.isFile())
        return false;
    // A canonical path has its links and ".." parts resolved, and is empty when the folder doesn't
    // exist. Without the test for an empty root, the prefix would be a bare "/" and match any
    // absolute path.
    const QString root = QFileInfo(originalsFolder).canonicalFilePath();
    const QString real = file.canonicalFilePath();
    // The added slash keeps a sibling out: with root "/data/Originals", the file
    // "/data/Originals-old/a.pdf" does not match.
    return !root.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

QStringList reviewIssues(const VeskReceipt &receipt, const QString &originalsFolder)
{
    using T = VeskReceipt::ReceiptType;
    QStringList issues;
    if (receipt.needsReview)
        issues.append(QStringLiteral("Marked needs review"));
    if (receipt.classification == VeskReceipt::Classification::unclassified)
        issues.append(QStringLiteral("Unclassified"));
    if (!receipt.merchant || receipt.merchant->trimmed().isEmpty())
        issues.append(QStringLiteral("Missing merchant/provider"));
    if (!receipt.purchaseDate)
        issues.append(QStringLiteral("Missing receipt date"));
    // Only purchases and refunds enter the totals, so other types may lack an amount without being
    // flagged. A refund gets the same wording as a purchase.
    if ((receipt.receiptType == T::purchase || receipt.receiptType == T::refund) && !receipt.totalCents)
        issues.append(QStringLiteral("Missing purchase amount"));
    if (!isUsableOriginal(receipt.originalFilePath, originalsFolder))
        issues.append(QStringLiteral("Original receipt file missing"));
    return issues;
}

OriginalsCheck::OriginalsCheck(const QString &originalsFolder)
    : m_folder(originalsFolder), m_root(QFileInfo(originalsFolder).canonicalFilePath())
{
}

// Takes a quick path when the text before the last slash equals the resolved root, and asks the
// cached listing. Other spellings, such as a subfolder or a path through a link, go to
// isUsableOriginal. The method is const but fills the cache, so calls on one object from several
// threads need a lock.
bool OriginalsCheck::isUsable(const std::optional<QString> &path) const
{
    // An empty root means the folder could not be resolved; nothing can lie inside it.
    if (!path || path->isEmpty() || m_root.isEmpty())
        return false;
    // Directly inside the real folder, a file that is no link has that real path itself.
    const qsizetype slash = path->lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(*path).sliced(slash + 1);
    if (slash > 0 && QStringView(*path).first(slash) == m_root && !name.isEmpty() && name != u"." && name != u"..") {
        if (!m_regularFiles) {
            // The set exists before the folder is opened, so a folder that can't be read counts as
            // empty and isn't tried again. The listing is kept for the life of the object: files
            // added or removed later go unnoticed, and a fresh check needs a new object.
            m_regularFiles.emplace();
            if (DIR *folder = ::opendir(QFile::encodeName(m_root).constData())) {
                const int descriptor = ::dirfd(folder);
                while (const dirent *entry = ::readdir(folder)) {
                    bool regular = entry->d_type == DT_REG;
                    // Some file systems don't report the entry type. The entry is then examined
                    // without following links, so a link is left out here just as DT_LNK is above.
                    if (entry->d_type == DT_UNKNOWN) {
                        struct stat status {};
                        regular = ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                                  && S_ISREG(status.st_mode);
                    }
                    if (regular)
                        m_regularFiles->insert(QFile::decodeName(entry->d_name));
                }
                ::closedir(folder);
            }
        }
        return m_regularFiles->contains(name.toString());
    }
    return isUsableOriginal(path, m_folder);
}

// Repeats the conditions of reviewIssues as one test, with the file system left for last. A new
// issue must be added in both places, or a receipt could be listed with issues here and without
// them there.
bool hasReviewIssues(const VeskReceipt &receipt, const OriginalsCheck &originals)
{
    using T = VeskReceipt::ReceiptType;
    if (receipt.needsReview || receipt.classification == VeskReceipt::Classification::unclassified
        || !receipt.merchant || receipt.merchant->trimmed().isEmpty() || !receipt.purchaseDate
        || ((receipt.receiptType == T::purchase || receipt.receiptType == T::refund) && !receipt.totalCents))
        return true;
    return !originals.isUsable(receipt.originalFilePath);
}

bool exportOrder(const VeskReceipt &a, const VeskReceipt &b)
{
    const QDateTime dateA = a.purchaseDate.value_or(a.importedAt);
    const QDateTime dateB = b.purchaseDate.value_or(b.importedAt);
    if (dateA != dateB)
        return dateA < dateB;
    // Equal dates are settled by id, so the order doesn't depend on how the receipts were passed
    // in, as long as their ids differ.
    return uuidText(a.id) < uuidText(b.id);
}

void writeCSV(const QVector<QStringList> &rows, const QString &path)
{
    QStringList lines;
    lines.reserve(rows.size());
    for (const QStringList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QString &field : row)
            fields.append(csvField(field));
        lines.append(fields.join(QLatin1Char(',')));
    }
    // The mark lets spreadsheets recognize the text as UTF-8. The last row ends with CRLF as well.
    const QString text = QChar(0xFEFF) + lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    writeText(path, text.toUtf8());
}

QString dateText(const QDateTime &date)
{
    // The C locale keeps the digits ASCII whatever the user's language. The day is the local one:
    // 23:30 UTC falls on the next day in a zone two hours ahead.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd"));
}

// Works in a fixed order: check the destination, create the folder, arm the guard, process the
// receipts, write the files, disarm the guard. A missing original is only counted, while one that
// exists but can't be copied stops the whole export.
ExportResult exportReceipts(const QVector<VeskReceipt> &receipts, const QString &destination,
                            const QString &originalsFolder)
{
    using T = VeskReceipt::ReceiptType;
    if (!QFileInfo(destination).isDir())
        throw ExportError::destinationNotDirectory();

    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
    // The stamp is exact to the second, so eight characters of a new UUID keep two exports within
    // the same second apart.
    const QString tag = uuidText(QUuid::createUuid()).left(8);
    const QString package =
        QDir(destination).filePath(QStringLiteral("NOLVARIS-Receipts-Export-") + stamp + QLatin1Char('-') + tag);
    // Creating this inner folder creates the package folder above it in the same call.
    const QString copies = QDir(package).filePath(originalsFolderName);
    if (!QDir().mkpath(copies))
        throw FileSystemError(QStringLiteral("The folder \"%1\" couldn't be created.").arg(originalsFolderName));
    PackageGuard guard(package);

    QVector<VeskReceipt> ordered = receipts;
    std::stable_sort(ordered.begin(), ordered.end(), exportOrder);

    // The header row. Its thirteen columns must stay in the order of the rows appended in the loop
    // below, since nothing else ties the two together.
    QVector<QStringList> transactions{{
        QStringLiteral("Receipt ID"), QStringLiteral("Receipt Date"), QStringLiteral("Imported Date"),
        QStringLiteral("Merchant / Provider"), QStringLiteral("Receipt Type"), QStringLiteral("Classification"),
        QStringLiteral("Category"), QStringLiteral("Amount (USD)"), QStringLiteral("Counts as Expense"),
        QStringLiteral("Needs Review"), QStringLiteral("Notes"), QStringLiteral("Original File"),
        QStringLiteral("Spending Impact (USD)"),
    }};
    QVector<QStringList> review{{QStringLiteral("Receipt ID"), QStringLiteral("Merchant / Provider"),
                                 QStringLiteral("Issues")}};
    QVector<PDFRecord> records;
    records.reserve(ordered.size());
    ReportFigures figures;
    qint64 missingOriginals = 0;

    for (const VeskReceipt &receipt : ordered) {
        const QString id = uuidText(receipt.id);
        const QStringList issues = reviewIssues(receipt, originalsFolder);

        QString originalFile;
        if (isUsableOriginal(receipt.originalFilePath, originalsFolder)) {
            // Copies are named by receipt id, so two originals that are both called "scan.pdf"
            // don't collide. Only the last suffix is kept, in lower case: "Bill.2.PDF" becomes the
            // id plus ".pdf".
            const QString extension = QFileInfo(*receipt.originalFilePath).suffix().toLower();
            const QString name = extension.isEmpty() ? id : id + QLatin1Char('.') + extension;
            if (!copyRegularFile(*receipt.originalFilePath, QDir(copies).filePath(name)))
                throw ExportError::unableToCopyOriginal(receipt.merchant.value_or(id));
            ++figures.copiedOriginals;
            originalFile = originalsFolderName + QLatin1Char('/') + name;
        } else {
            ++missingOriginals;
        }

        // An unknown amount stays an empty field, which differs from a known amount of zero.
        const QString amount = receipt.totalCents ? plainAmount(*receipt.totalCents) : QString();
        QString impact;
        const size_t index = size_t(classificationIndex(receipt.classification));
        // Only purchases and refunds touch the totals. A business purchase of 5000 cents and a
        // business refund of 1200 put 5000 in one array and 1200 in the other, both in slot 1, and
        // the subtraction waits for the summary. A record without an amount is still counted.
        switch (receipt.receiptType) {
        case T::purchase:
            ++figures.purchaseRecords;
            if (receipt.totalCents) {
                figures.purchaseTotals[index] += *receipt.totalCents;
                impact = amount;
            }
            break;
        case T::refund:
            // Refunds are counted twice on purpose of the summary, which lists them on their own
            // line and again among the other records.
            ++figures.otherRecords;
            ++figures.refundRecords;
            if (receipt.totalCents) {
                figures.refundTotals[index] += *receipt.totalCents;
                impact = QLatin1Char('-') + amount;
            }
            break;
        case T::returnReceipt:
        case T::shippingDropoff:
        case T::service:
        case T::other:
            ++figures.otherRecords;
            // A known amount has an explicit impact of zero; without an amount the impact stays
            // empty.
            if (receipt.totalCents)
                impact = QStringLiteral("0.00");
            break;
        }

        const QString date = receipt.purchaseDate ? dateText(*receipt.purchaseDate) : QString();
        const bool isPurchase = receipt.receiptType == T::purchase;
        transactions.append({id, date, dateText(receipt.importedAt), receipt.merchant.value_or(QString()),
                             VeskReceipt::title(receipt.receiptType), VeskReceipt::title(receipt.classification),
                             receipt.category.value_or(QString()), amount,
                             isPurchase ? QStringLiteral("Yes") : QStringLiteral("No"),
                             issues.isEmpty() ? QStringLiteral("No") : QStringLiteral("Yes"), receipt.note,
                             originalFile, impact});
        records.append({id, date, receipt.merchant.value_or(QString()), VeskReceipt::title(receipt.receiptType),
                        VeskReceipt::title(receipt.classification), receipt.category.value_or(QString()), amount,
                        isPurchase, receipt.receiptType == T::refund, issues, originalFile});
        // The flag depends on the issue list and not on needsReview alone, so this count, the
        // "Needs Review" column and the review table agree.
        if (!issues.isEmpty()) {
            ++figures.flaggedRecords;
            review.append({id, receipt.merchant.value_or(QString()), issues.join(QStringLiteral("; "))});
        }
    }

    writeCSV(transactions, QDir(package).filePath(QStringLiteral("Receipts-Transactions.csv")));
    writeCSV(review, QDir(package).filePath(QStringLiteral("Receipts-To-Review.csv")));
    writeText(QDir(package).filePath(QStringLiteral("Receipts-Summary.txt")),
              summaryText(int(receipts.size()), figures, missingOriginals).toUtf8());

    // Created after the guard and so destroyed before it: when drawing throws, the report object
    // is gone by the time the folder is removed.
    auto report = AccountantPDF::create(QDir(package).filePath(QStringLiteral("Receipts-Accountant-Report.pdf")));
    if (!report)
        throw ExportError::unableToCreatePDF();
    report->drawReport(records, figures, QDateTime::currentDateTime());

    // Must stay behind the last step that can fail; what follows only copies finished figures into
    // the result.
    guard.complete();
    ExportResult result;
    result.folderURL = package;
    result.exportedRecords = int(receipts.size());
    result.copiedOriginals = int(figures.copiedOriginals);
    result.missingOriginals = int(missingOriginals);
    result.flaggedRecords = int(figures.flaggedRecords);
    return result;
}

} // namespace VeskReceiptExporter
