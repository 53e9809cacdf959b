/*
 * Runs the receipt export from end to end: receipts are built in memory, original files are laid
 * on disk, and the package is read back as CSV, plain text, PDF and copied files. The fixture
 * resets the test folders before each test, so the checks on folder contents see what that test
 * made. Counts in the result, files on disk and the issues reported for single receipts are
 * compared with one another. Refusals and copy failures are expected as ExportError and must leave
 * no package behind.
 */
#include "ReceiptsTestSupport.h"

#include "platform/FileSystemError.h"
#include "receipts/VeskReceiptExporter.h"
#include "values/VeskItem.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace VeskReceiptExporter;
using C = VeskReceipt::Classification;
using T = VeskReceipt::ReceiptType;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a caller that must
// tell them apart has to compare with real content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are made first, because opening a file for writing does not create
    // them.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion leaves this helper only. The calling test carries on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Rows of a CSV file as this exporter writes it (every field quoted, CRLF rows), after its byte-order mark.
QVector<QStringList> readCsv(const QString &path)
{
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << path.toStdString();
    EXPECT_TRUE(bytes.endsWith("\r\n")) << path.toStdString();
    // Skips the three bytes of the byte-order mark, which would otherwise become part of the text
    // before the first quote.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QVector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // The flag tells whether a comma, quote or line break is content or structure. A field is
    // stored at the comma or CRLF after it, not at its closing quote, so "" still yields an empty
    // field.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Two quotes inside a quoted field stand for one, so "a""b" reads as a"b. This has to
            // be tested before the lone quote, and the second quote is skipped, or it would end
            // the field early.
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Only a CRLF outside quotes ends a row, so a line feed inside a note stays in its
            // field. The last row is stored here too, which is why the file has to end with CRLF.
            row << field;
            field.clear();
            rows << row;
            row.clear();
            ++i;
        } else {
            // The stray character is reported and dropped, and reading goes on, so the test can
            // show what else differs.
            ADD_FAILURE() << "unquoted character in " << path.toStdString();
        }
    }
    return rows;
}

QString pdfText(const QString &path)
{
    QPdfDocument document;
    // A report that does not load gives empty text, so a search for expected words fails in the
    // calling test.
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int page = 0; page < document.pageCount(); ++page)
        pages << document.getAllText(page).text();
    // The marker between pages keeps the end of one page and the start of the next from joining
    // into a false match.
    return pages.join(QStringLiteral("\n<page>\n"));
}

// File permissions bind this thread even when it runs as root, while alive.
class FilePermissionsEnforced
{
public:
    // Takes from the thread's effective set the two capabilities that let root pass over file
    // permissions. The permitted set stays as it was, which is what allows the destructor to raise
    // them again. Without root nothing needs changing and the object is active at once; if either
    // system call fails it stays inactive.
    FilePermissionsEnforced()
    {
        if (geteuid() != 0) {
            m_active = true;
            return;
        }
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 of the capability interface splits each set into two 32-bit words, hence two
        // elements. Both capabilities have numbers below 32, so their bits lie in the first.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = syscall(SYS_capset, &m_header, reduced) == 0;
        // Kept apart from m_active because an ordinary user is active with nothing to give back.
        m_dropped = m_active;
    }
    ~FilePermissionsEnforced()
    {
        // Puts the saved sets back, so that later tests on this thread run with the rights they
        // had before.
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // When this is false, permission bits may not stop a read, and a test that relies on an
    // unreadable file has to be skipped.
    bool isActive() const { return m_active; }

private:
    // A process id of 0 addresses the calling thread, so other threads keep their capabilities.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
    bool m_dropped = false;
};

class ReceiptExporterTest : public ::testing::Test
{
protected:
    // The folders are made after the reset, so that it cannot take them away again.
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        destination = QDir(TestEnvironment::tempDir()).filePath(QStringLiteral("Accountant"));
        QDir().mkpath(destination);
        QDir().mkpath(VeskReceiptStore::originalsFolder());
    }

    // With its default arguments this builds a receipt whose one review issue is the missing
    // original, because no path is set. A test can then change a single field and know where a
    // further issue comes from.
    static VeskReceipt receipt(int number, T type = T::purchase, std::optional<qint64> cents = 1000,
                               C classification = C::business)
    {
        VeskReceipt r;
        // The number is padded to twelve decimal digits, so 1 ends in 000000000001 and 10 in
        // 000000000010. For numbers of zero or more, the order of the id texts is therefore the
        // order of the numbers.
        r.id = QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(number, 12, 10, QLatin1Char('0')));
        r.receiptType = type;
        r.merchant = QStringLiteral("Shop %1").arg(number);
        // The remainder keeps the day between 1 and 28: number 1 falls on 2 March, 27 on the 28th,
        // and 28 wraps round to the 1st. Up to 27, a higher number means a later date.
        r.purchaseDate = QDateTime(QDate(2025, 3, number % 28 + 1), QTime(0, 0), Qt::LocalTime);
        r.totalCents = cents;
        r.classification = classification;
        r.needsReview = false;
        r.importedAt = QDateTime(QDate(2025, 4, 1), QTime(9, 0), Qt::LocalTime);
        return r;
    }

    // Writes a file into the originals folder and returns its path for the receipt to use. Using a
    // name again overwrites the earlier bytes.
    QString original(const QString &name, const QByteArray &bytes = "original bytes")
    {
        const QString path = QDir(VeskReceiptStore::originalsFolder()).filePath(name);
        writeFile(path, bytes);
        return path;
    }

    // Hidden entries are listed too, so a leftover temporary file in the package would be noticed.
    // Sorting by name makes the list comparable; an empty sub lists the package folder itself.
    QStringList packageEntries(const ExportResult &result, const QString &sub = {}) const
    {
        return QDir(QDir(result.folderURL).filePath(sub)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                                   QDir::Name);
    }

    // Row 0 is the header, so the first receipt is row 1. The file is read afresh on each call.
    QVector<QStringList> transactions(const ExportResult &result) const
    {
        return readCsv(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Transactions.csv")));
    }

    QString summary(const ExportResult &result) const
    {
        return QString::fromUtf8(readAll(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Summary.txt"))));
    }

    QString destination;
};

// The tests pick cells by position in this list: 7 is the amount, 8 the expense flag, 9 the review
// flag, 10 the notes, 11 the original file and 12 the spending impact. Moving a column means
// changing those indexes as well.
const QStringList transactionHeader = {
    "Receipt ID",        "Receipt Date", "Imported Date",  "Merchant / Provider",   "Receipt Type",
    "Classification",    "Category",     "Amount (USD)",   "Counts as Expense",     "Needs Review",
    "Notes",             "Original File", "Spending Impact (USD)"};

} // namespace

TEST_F(ReceiptExporterTest, AnEmptyLedgerGivesACompletePackageWithZeros)
{
    const ExportResult result = exportReceipts({}, destination);

    const QString name = QFileInfo(result.folderURL).fileName();
    // The digits and the hexadecimal ending differ between exports, so the name is matched by its
    // shape.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^NOLVARIS-Receipts-Export-\\d{4}-\\d{2}-\\d{2}-\\d{6}-[0-9A-F]{8}$"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(QFileInfo(result.folderURL).path(), destination);
    EXPECT_EQ(packageEntries(result),
              (QStringList{"Original-Receipts", "Receipts-Accountant-Report.pdf", "Receipts-Summary.txt",
                           "Receipts-To-Review.csv", "Receipts-Transactions.csv"}));
    EXPECT_TRUE(packageEntries(result, QStringLiteral("Original-Receipts")).isEmpty());
    // One sum is enough to show four zeros, as none of these counts can be negative.
    EXPECT_EQ(result.exportedRecords + result.copiedOriginals + result.missingOriginals + result.flaggedRecords, 0);

    QByteArray header = "\xEF\xBB\xBF";
    // The expected header is put together byte by byte instead of being read with readCsv, so
    // quoting, commas and line ending are checked as well.
    for (const QString &title : transactionHeader)
        header += (title == transactionHeader.first() ? "\"" : ",\"") + title.toUtf8() + '"';
    EXPECT_EQ(readAll(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Transactions.csv"))), header + "\r\n");
    EXPECT_EQ(readAll(QDir(result.folderURL).filePath(QStringLiteral("Receipts-To-Review.csv"))),
              QByteArray("\xEF\xBB\xBF\"Receipt ID\",\"Merchant / Provider\",\"Issues\"\r\n"));

    QStringList lines = summary(result).split(QLatin1Char('\n'));
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Prepared: ")));
    // The rest of this line is not fixed by the test, so it is checked by its start and then taken
    // out. What remains can be compared as a whole.
    lines.removeAt(1);
    EXPECT_EQ(lines, (QStringList{
                         "NOLVARIS ZENTHAR — RECEIPTS EXPORT",
                         "",
                         "All receipt records: 0",
                         "Purchase records: 0",
                         "Refund records: 0",
                         "Other receipt records (including refunds, returns, shipping, service, other): 0",
                         "Original files copied: 0",
                         "Original files missing: 0",
                         "Records with review warnings: 0",
                         "",
                         "RECORDED SPENDING (USD)",
                         "Business: purchases 0; refunds -0; net 0",
                         "Personal: purchases 0; refunds -0; net 0",
                         "Unclassified: purchases 0; refunds -0; net 0",
                         "",
                         "Notes",
                         "• Purchases add to gross recorded spending; refunds with a known amount reduce net recorded "
                         "spending in the same classification.",
                         "• Returns are documentation only and never create an additional deduction, even when a "
                         "separate refund also exists.",
                         "• Shipping/drop-off, service, and other records do not change spending totals.",
                         "• Store credits, exchanges, and accounting or tax treatment require accountant review.",
                         "• Unclassified purchases are shown separately; review before tax preparation.",
                         "• A receipt marked for review may still appear in totals if an amount exists.",
                         "• This is a record export, not a tax calculation or a determination of deductibility.",
                         "• Originals in Original-Receipts are copies; NOLVARIS originals remain unchanged.",
                         "• Open Receipts-To-Review.csv to identify incomplete or uncertain records.",
                     }));
    // Unlike the two tables, the summary has no byte-order mark. An unreadable file would pass
    // this check too, but the comparison above has already shown that the text is there.
    EXPECT_FALSE(readAll(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Summary.txt"))).startsWith("\xEF\xBB\xBF"));

    QPdfDocument report;
    ASSERT_EQ(report.load(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Accountant-Report.pdf"))),
              QPdfDocument::Error::None);
    ASSERT_EQ(report.pageCount(), 2);
    // 612 by 792 points is US Letter, 8.5 by 11 inches.
    EXPECT_EQ(report.pagePointSize(0), QSizeF(612, 792));
    const QString first = report.getAllText(0).text();
    EXPECT_TRUE(first.contains(QStringLiteral("No receipt records were included in this export.")));
    EXPECT_TRUE(first.contains(QStringLiteral("No records were flagged for review.")));
    // With no records the report shows its sentence alone, without the heading of an empty table.
    EXPECT_FALSE(first.contains(QStringLiteral("Merchant")));
    // The advance before the notes passes the lowest line, so they begin the second page.
    EXPECT_TRUE(report.getAllText(1).text().contains(QStringLiteral("Important accounting notes")));
}

TEST_F(ReceiptExporterTest, AmountsAndTotalsByReceiptType)
{
    // Amounts lose their trailing zeros (1250 cents is 12.5, 500 is 5), but a known amount without
    // impact is written 0.00. An unknown amount leaves both cells empty instead of claiming zero.
    // A refund's impact of -12.5 begins with a minus and so gets the apostrophe of the formula
    // guard. A missing amount is an issue for purchases and refunds, not for the returns and
    // services here.
    const struct
    {
        const char *name;
        T type;
        std::optional<qint64> cents;
        const char *amount;
        const char *expense;
        const char *impact;
        bool missingAmountIssue;
    } cases[] = {
        {"purchase", T::purchase, 1250, "12.5", "Yes", "12.5", false},
        {"refund", T::refund, 1250, "12.5", "No", "'-12.5", false},
        {"return", T::returnReceipt, 999, "9.99", "No", "0.00", false},
        {"return without amount", T::returnReceipt, std::nullopt, "", "No", "", false},
        {"purchase without amount", T::purchase, std::nullopt, "", "Yes", "", true},
        {"refund without amount", T::refund, std::nullopt, "", "No", "", true},
        {"service without amount", T::service, std::nullopt, "", "No", "", false},
        {"shipping", T::shippingDropoff, 500, "5", "No", "0.00", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VeskReceipt r = receipt(1, c.type, c.cents);
        // With an original in place, the missing-file issue cannot arise, so the review column
        // depends on the amount alone.
        r.originalFilePath = original(QStringLiteral("one.jpg"));
        const ExportResult result = exportReceipts({r}, destination);
        const QVector<QStringList> rows = transactions(result);
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1][7], QString::fromLatin1(c.amount));
        EXPECT_EQ(rows[1][8], QString::fromLatin1(c.expense));
        EXPECT_EQ(rows[1][12], QString::fromLatin1(c.impact));
        EXPECT_EQ(reviewIssues(r).contains(QStringLiteral("Missing purchase amount")), c.missingAmountIssue);
        EXPECT_EQ(rows[1][9], c.missingAmountIssue ? QStringLiteral("Yes") : QStringLiteral("No"));
        QDir(result.folderURL).removeRecursively();
    }

    // Business purchases of 1000 and refunds of 2500; returns and services never change a total.
    const QVector<VeskReceipt> ledger = {receipt(1, T::purchase, 1000), receipt(2, T::refund, 2500),
                                         receipt(3, T::returnReceipt, 4000), receipt(4, T::service, 700),
                                         receipt(5, T::purchase, 1, C::personal)};
    const ExportResult result = exportReceipts(ledger, destination);
    const QString text = summary(result);
    // The line feeds at both ends make this match a whole line. Business comes to 1000 - 2500 =
    // -1500 cents, written -15; the return of 4000 and the service of 700 leave it untouched.
    EXPECT_TRUE(text.contains(QStringLiteral("\nBusiness: purchases 10; refunds -25; net -15\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nPersonal: purchases 0.01; refunds -0; net 0.01\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nPurchase records: 2\nRefund records: 1\n")));
    // The three are the refund, the return and the service: everything but the purchases. The
    // refund is thus counted here and on its own line.
    EXPECT_TRUE(text.contains(QStringLiteral("other): 3\n")));
    // The report puts the dollar sign after the minus, as in -$25, where the summary writes a bare
    // -25.
    const QString report = pdfText(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Accountant-Report.pdf")));
    for (const char *expected : {"Business purchases", "$10", "Business refunds", "-$25", "Business net", "-$15",
                                 "Refund (-)", "Documentation", "Purchase (+)"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(ReceiptExporterTest, SumsBeyondSixtyFourBitsAreWrittenExactly)
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    // Each amount fits in a qint64 but both sums pass it. The personal purchases reach
    // 9223372036854775808 cents, one above the limit, and the unclassified refunds twice the
    // limit, so totals need a wider type than single amounts.
    const QVector<VeskReceipt> ledger = {receipt(1, T::purchase, largest, C::personal),
                                         receipt(2, T::purchase, 1, C::personal),
                                         receipt(3, T::refund, largest, C::unclassified),
                                         receipt(4, T::refund, largest, C::unclassified)};
    const ExportResult result = exportReceipts(ledger, destination);
    const QString text = summary(result);
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nPersonal: purchases 92233720368547758.08; refunds -0; net 92233720368547758.08\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\nUnclassified: purchases 0; refunds -184467440737095516.14; net -184467440737095516.14\n")));
    const QString report = pdfText(QDir(result.folderURL).filePath(QStringLiteral("Receipts-Accountant-Report.pdf")));
    // The sum shows up once as gross purchases and once as net, there being no personal refunds.
    // The single large amount ends in .07 and so does not count.
    EXPECT_EQ(report.count(QStringLiteral("$92233720368547758.08")), 2);
}

TEST_F(ReceiptExporterTest, FieldsThatLookLikeFormulasAreGuardedAndQuotesDoubled)
{
    // The apostrophe is added when the first character after any leading spaces is =, +, - or @,
    // so " -1" is guarded as well. A sign further in, as in "a=b", is left alone, and "'-12.5"
    // does not get a second apostrophe.
    const QVector<QStringList> rows = {
        {"=HYPERLINK(\"http://x.example\",\"y\")", " -1", "+1", "@cmd", "-", "Joe's \"Best\" Diner"},
        {"", "  ", "a=b", "line one\nline two", "12.5", "'-12.5"},
    };
    const QString path = QDir(TestEnvironment::tempDir()).filePath(QStringLiteral("table.csv"));
    writeCSV(rows, path);
    // Raw bytes are compared because readCsv would undo the doubled quotes. They also show that a
    // line feed inside a field is kept and not turned into CRLF.
    EXPECT_EQ(readAll(path),
              QByteArray("\xEF\xBB\xBF"
                         "\"'=HYPERLINK(\"\"http://x.example\"\",\"\"y\"\")\",\"' -1\",\"'+1\",\"'@cmd\",\"'-\","
                         "\"Joe's \"\"Best\"\" Diner\"\r\n"
                         "\"\",\"  \",\"a=b\",\"line one\nline two\",\"12.5\",\"'-12.5\"\r\n"));

    // In the package: a hostile merchant reaches both tables with its apostrophe.
    VeskReceipt r = receipt(1);
    r.merchant = QStringLiteral("=HYPERLINK(\"http://x.example\",\"y\")");
    r.note = QStringLiteral(" -1");
    r.needsReview = true;
    const ExportResult result = exportReceipts({r}, destination);
    // Reading back removes the CSV quoting but not the apostrophe, which is part of the cell's
    // content.
    EXPECT_EQ(transactions(result)[1][3], QStringLiteral("'=HYPERLINK(\"http://x.example\",\"y\")"));
    EXPECT_EQ(transactions(result)[1][10], QStringLiteral("' -1"));
    const QVector<QStringList> review =
        readCsv(QDir(result.folderURL).filePath(QStringLiteral("Receipts-To-Review.csv")));
    ASSERT_EQ(review.size(), 2);
    // The second issue comes from the receipt having no original path. Several issues share one
    // cell, joined by a semicolon and a space.
    EXPECT_EQ(review[1], (QStringList{uuidText(r.id), "'=HYPERLINK(\"http://x.example\",\"y\")",
                                      "Marked needs review; Original receipt file missing"}));
}

TEST_F(ReceiptExporterTest, OriginalsAreCopiedByIdWithTheirExtensionLowerCased)
{
    VeskReceipt scan = receipt(1);
    // The copy is named after the receipt's id, with the source's extension in lower case. A
    // source without an extension gives the bare id, with no dot at the end.
    scan.originalFilePath = original(QStringLiteral("Scan.PDF"), "pdf bytes");
    VeskReceipt bare = receipt(2);
    bare.originalFilePath = original(QStringLiteral("noextension"), "bare bytes");
    VeskReceipt gone = receipt(3);
    // Three ways to have no original: a path to a file that does not exist, a path that is empty,
    // and no path at all. Each is counted as missing and flagged, and none of them stops the
    // export.
    gone.originalFilePath = QDir(VeskReceiptStore::originalsFolder()).filePath(QStringLiteral("gone.jpg"));
    VeskReceipt empty = receipt(4);
    empty.originalFilePath = QString();
    VeskReceipt absent = receipt(5);

    // The receipts go in by falling date, so the column check below also shows that the export
    // sorts them itself.
    const ExportResult result = exportReceipts({absent, empty, gone, bare, scan}, destination);
    EXPECT_EQ(result.exportedRecords, 5);
    EXPECT_EQ(result.copiedOriginals, 2);
    EXPECT_EQ(result.missingOriginals, 3);
    EXPECT_EQ(result.flaggedRecords, 3);
    const QString copies = QDir(result.folderURL).filePath(QStringLiteral("Original-Receipts"));
    EXPECT_EQ(readAll(QDir(copies).filePath(uuidText(scan.id) + QStringLiteral(".pdf"))), QByteArray("pdf bytes"));
    EXPECT_EQ(readAll(QDir(copies).filePath(uuidText(bare.id))), QByteArray("bare bytes"));
    EXPECT_EQ(packageEntries(result, QStringLiteral("Original-Receipts")).size(), 2);

    const QVector<QStringList> rows = transactions(result);
    ASSERT_EQ(rows.size(), 6);
    QStringList originals;
    for (const QStringList &row : rows.mid(1))
        originals << row[11];
    // Export order: the purchase dates are days 2 to 6 of March, so ids 1 to 5.
    EXPECT_EQ(originals, (QStringList{"Original-Receipts/" + uuidText(scan.id) + ".pdf",
                                      "Original-Receipts/" + uuidText(bare.id), "", "", ""}));
    EXPECT_TRUE(reviewIssues(gone).contains(QStringLiteral("Original receipt file missing")));
    EXPECT_TRUE(summary(result).contains(QStringLiteral("\nOriginal files copied: 2\nOriginal files missing: 3\n")));
}

TEST_F(ReceiptExporterTest, OriginalsThatAreLinksOrLieOutsideTheOriginalsFolderAreNeverCopied)
{
    const QString outside = QDir(TestEnvironment::tempDir()).filePath(QStringLiteral("secret.txt"));
    writeFile(outside, "not a receipt");
    const QString originals = VeskReceiptStore::originalsFolder();
    ASSERT_TRUE(QFile::link(outside, QDir(originals).filePath(QStringLiteral("link.jpg"))));
    // With a linked folder in the middle, the last part of elsewhere/secret.txt is an ordinary
    // file. Looking at that part alone would not reveal that the path leaves the originals folder.
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir(), QDir(originals).filePath(QStringLiteral("elsewhere"))));
    const QString inside = original(QStringLiteral("inside.jpg"), "receipt");
    // This link stays within the originals folder and must still be refused: being a link is
    // reason enough.
    ASSERT_TRUE(QFile::link(inside, QDir(originals).filePath(QStringLiteral("inner-link.jpg"))));
    QDir().mkpath(QDir(originals).filePath(QStringLiteral("folder.jpg")));

    // The fourth path begins with the originals folder and then climbs out of it through "..", so
    // comparing the start of the text would let it pass. The last one is a folder with a file's
    // name.
    const QString hostilePaths[] = {
        QDir(originals).filePath(QStringLiteral("link.jpg")),
        QDir(originals).filePath(QStringLiteral("elsewhere/secret.txt")),
        QDir(originals).filePath(QStringLiteral("inner-link.jpg")),
        originals + QLatin1Char('/') + QDir(originals).relativeFilePath(outside),
        outside,
        QDir(originals).filePath(QStringLiteral("folder.jpg")),
    };
    QVector<VeskReceipt> ledger;
    int number = 0;
    for (const QString &path : hostilePaths) {
        VeskReceipt r = receipt(++number);
        r.originalFilePath = path;
        ledger << r;
        // A refused path is reported just like a file that is gone, so the review list and the
        // export's count of missing originals agree.
        EXPECT_EQ(reviewIssues(r), QStringList{QStringLiteral("Original receipt file missing")}) << path.toStdString();
    }
    // Proves that the climbing path leads to an existing file. Otherwise it could be refused for
    // pointing at nothing, and the test would say little.
    ASSERT_TRUE(QFileInfo(hostilePaths[3]).exists());

    const ExportResult result = exportReceipts(ledger, destination);
    EXPECT_EQ(result.copiedOriginals, 0);
    EXPECT_EQ(result.missingOriginals, int(std::size(hostilePaths)));
    EXPECT_TRUE(packageEntries(result, QStringLiteral("Original-Receipts")).isEmpty());
}

TEST_F(ReceiptExporterTest, ADestinationThatIsNoFolderIsRefusedBeforeAnythingIsMade)
{
    const QString file = QDir(destination).filePath(QStringLiteral("a-file"));
    writeFile(file, "x");
    for (const QString &path : {file, QDir(destination).filePath(QStringLiteral("missing"))}) {
        try {
            exportReceipts({receipt(1)}, path);
            // Reached when no exception was thrown. The failure is recorded without leaving the
            // loop, so the other path is still tried.
            ADD_FAILURE() << "exported into " << path.toStdString();
        } catch (const ExportError &error) {
            EXPECT_EQ(error.errorCase(), ExportError::Case::destinationNotDirectory);
            EXPECT_EQ(error.description(), QStringLiteral("Choose an existing folder for the Receipts export."));
        }
    }
    // The one entry is the file the test put there, so the missing folder was not created and no
    // started package remains.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a-file"});
}

TEST_F(ReceiptExporterTest, AnOriginalThatCannotBeReadLeavesNoPackage)
{
    // Has to outlive both exports, since its destructor gives root back the right to read the
    // locked file.
    FilePermissionsEnforced permissions;
    if (!permissions.isActive())
        GTEST_SKIP() << "this process cannot give up its override of file permissions";
    VeskReceipt readable = receipt(1);
    readable.originalFilePath = original(QStringLiteral("first.jpg"));
    VeskReceipt locked = receipt(2);
    locked.originalFilePath = original(QStringLiteral("locked.jpg"));
    // With no permissions left the file exists but cannot be read. That ends the export with an
    // error, whereas an original that is absent is merely counted.
    ASSERT_TRUE(QFile::setPermissions(*locked.originalFilePath, QFileDevice::Permissions()));
    // Copied once the path is set, so both variants point at the same locked file. Without a
    // merchant the message names the receipt by its id.
    VeskReceipt lockedWithoutMerchant = locked;
    lockedWithoutMerchant.merchant.reset();

    const struct
    {
        VeskReceipt receipt;
        QString description;
    } cases[] = {
        {locked, QStringLiteral("Could not copy the original for Shop 2. No export was completed.")},
        {lockedWithoutMerchant,
         QStringLiteral("Could not copy the original for ") + uuidText(locked.id) +
             QStringLiteral(". No export was completed.")},
    };
    for (const auto &c : cases) {
        try {
            exportReceipts({readable, c.receipt}, destination);
            ADD_FAILURE() << "an unreadable original was exported";
        } catch (const ExportError &error) {
            EXPECT_EQ(error.errorCase(), ExportError::Case::unableToCopyOriginal);
            EXPECT_EQ(error.description(), c.description);
        }
        // The readable receipt has the earlier date and so comes first in export order, yet
        // nothing of it may remain once the other one fails.
        EXPECT_TRUE(QDir(destination).isEmpty());
    }
}

TEST_F(ReceiptExporterTest, ReceiptsAreOrderedByDateThenIdText)
{
    const QDateTime day = QDateTime(QDate(2025, 6, 1), QTime(0, 0), Qt::LocalTime);
    VeskReceipt later = receipt(1);
    later.purchaseDate = day.addDays(2);
    // Ids 11 and 10 share a day and are passed in the wrong order, so the id text has to settle
    // their places.
    VeskReceipt sameDayB = receipt(11);
    sameDayB.purchaseDate = day;
    VeskReceipt sameDayA = receipt(10);
    sameDayA.purchaseDate = day;
    VeskReceipt undated = receipt(5);
    undated.purchaseDate.reset();
    // With no purchase date the import date takes its place for sorting: 2 June falls between the
    // pair on the 1st and the receipt on the 3rd.
    undated.importedAt = day.addDays(1);

    const ExportResult result = exportReceipts({later, sameDayB, undated, sameDayA}, destination);
    QStringList ids;
    for (const QStringList &row : transactions(result).mid(1))
        ids << row[0];
    EXPECT_EQ(ids, (QStringList{uuidText(sameDayA.id), uuidText(sameDayB.id), uuidText(undated.id),
                                uuidText(later.id)}));
    // Row 3 is the undated receipt, after the header and the pair sharing a day. The import date
    // serves to order it but is not passed off as its receipt date, so that cell stays empty.
    EXPECT_EQ(transactions(result)[3][1], QString());
    EXPECT_EQ(transactions(result)[3][2], QStringLiteral("2025-06-02"));
}

TEST_F(ReceiptExporterTest, ReviewIssuesInTheirFixedOrder)
{
    // The default values alone already raise most of the issues. A merchant made up of white space
    // counts as missing although it is set.
    VeskReceipt everything;
    everything.id = QUuid::createUuid();
    everything.merchant = QStringLiteral(" \n");
    EXPECT_EQ(reviewIssues(everything),
              (QStringList{"Marked needs review", "Unclassified", "Missing merchant/provider", "Missing receipt date",
                           "Missing purchase amount", "Original receipt file missing"}));

    // This type needs no amount, so leaving it out raises no issue.
    VeskReceipt clean = receipt(1, T::other, std::nullopt);
    clean.originalFilePath = original(QStringLiteral("clean.png"));
    EXPECT_TRUE(reviewIssues(clean).isEmpty());
    // The receipt itself is unchanged and just the file goes, which shows that the disk is looked
    // at on each call.
    QFile::remove(*clean.originalFilePath);
    EXPECT_EQ(reviewIssues(clean), QStringList{QStringLiteral("Original receipt file missing")});
}
