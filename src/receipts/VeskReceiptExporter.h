#pragma once
#include "platform/DescribedError.h"
#include "receipts/AccountantPDF.h"
#include "receipts/VeskReceipt.h"
#include "receipts/VeskReceiptStore.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>
#include <exception>
#include <optional>
#include <string>

// The accountant package: two CSV tables, a summary, the report PDF and copies of the originals, written into a
// new folder inside a folder the user chose. Also the one rule for the review issues of a receipt.
namespace VeskReceiptExporter {

struct ExportResult
{
    QString folderURL;
    int exportedRecords = 0;
    int copiedOriginals = 0;
    int missingOriginals = 0;
    int flaggedRecords = 0;
};

class ExportError : public DescribedError
{
public:
    enum class Case { unableToCopyOriginal, destinationNotDirectory, unableToCreatePDF };

    static ExportError unableToCopyOriginal(const QString &name) { return {Case::unableToCopyOriginal, name}; }
    static ExportError destinationNotDirectory() { return {Case::destinationNotDirectory, {}}; }
    static ExportError unableToCreatePDF() { return {Case::unableToCreatePDF, {}}; }

    Case errorCase() const { return m_case; }
    // The merchant, or the id text, of the receipt whose original could not be copied.
    const QString &detail() const { return m_detail; }

private:
    ExportError(Case errorCase, QString detail);
    static QString describeCase(Case errorCase, const QString &detail);
    Case m_case;
    QString m_detail;
};

// Why the receipt needs the user's attention, in a fixed order; empty when it needs nothing. Looks at the file
// system: an original counts only as a regular file (not a link) whose real path lies in `originalsFolder`.
QStringList reviewIssues(const VeskReceipt &receipt,
                         const QString &originalsFolder = VeskReceiptStore::originalsFolder());

// Whether `path` names an original the package may copy: a regular file, not a link, inside `originalsFolder`.
bool isUsableOriginal(const std::optional<QString> &path, const QString &originalsFolder);

// Many receipts checked against one originals folder: the folder's real path is looked up once, and the regular
// files directly inside it are listed once, on the first question about one. Answers as isUsableOriginal does.
class OriginalsCheck
{
public:
    explicit OriginalsCheck(const QString &originalsFolder = VeskReceiptStore::originalsFolder());
    bool isUsable(const std::optional<QString> &path) const;

private:
    QString m_folder;
    QString m_root;
    mutable std::optional<QSet<QString>> m_regularFiles;
};

// Whether reviewIssues would name at least one issue; the file is looked at only when nothing else is missing.
bool hasReviewIssues(const VeskReceipt &receipt, const OriginalsCheck &originals);

// Oldest first by purchase date (import date when undated), then by id text.
bool exportOrder(const VeskReceipt &a, const VeskReceipt &b);

// Writes the rows as CSV for spreadsheets: byte-order mark, every field quoted, formula-like fields guarded
// with an apostrophe, CRLF line ends. Throws FileSystemError.
void writeCSV(const QVector<QStringList> &rows, const QString &path);

// "yyyy-MM-dd" in the local time zone.
QString dateText(const QDateTime &date);

// Writes the package into `destination` and returns what it wrote. Throws ExportError or FileSystemError; a
// failure leaves no package behind. Originals are taken only from `originalsFolder`.
ExportResult exportReceipts(const QVector<VeskReceipt> &receipts, const QString &destination,
                            const QString &originalsFolder = VeskReceiptStore::originalsFolder());

} // namespace VeskReceiptExporter
