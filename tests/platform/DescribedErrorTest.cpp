/*
 * Checks the text and the details that the program's error types carry. A table pairs callables
 * that throw with the text expected from them; a loop runs each callable, catches the result as
 * DescribedError and compares three ways of reading the text. Two further tests cover exceptions
 * from the standard library, which reach describe() through what(), and the accessors that give
 * back codes, paths, cases and details apart from the text. No state passes from one test to
 * another.
 */
#include "platform/DescribedError.h"

#include "backup/BackupErrors.h"
#include "backup/VeskCompleteArchive.h"
#include "phone/ExchangeError.h"
#include "platform/DomainError.h"
#include "platform/FileSystemError.h"
#include "preview/VeskVideoMomentExporter.h"
#include "receipts/VeskReceiptExporter.h"
#include "receipts/VeskReceiptStore.h"
#include "richtext/RichTextError.h"
#include "library/DatabaseError.h"
#include "timelines/VeskTimelinePDF.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

// One row of the table in EveryErrorOfOursCarriesItsTextThreeWays. The throw sits inside a
// callable, so building the table raises nothing and each error is thrown inside the loop's try
// block.
struct ThrownError
{
    // Used only in the trace output, to tell which row failed.
    const char *name;
    // Must throw when called; returning normally counts as a failure in the loop.
    std::function<void()> raise;
    // The whole expected text, compared for equality, so prefixes, quotes and line breaks count as
    // well.
    QString text;
};

} // namespace

// Every error we throw is a DescribedError: one text for description(), what() (in UTF-8) and describe().
TEST(DescribedErrorTest, EveryErrorOfOursCarriesItsTextThreeWays)
{
    using Archive = VeskCompleteArchive::ArchiveError;
    using Exporter = VeskReceiptExporter::ExportError;
    using Moment = VeskVideoMomentExportError;
    // Many texts hold characters outside ASCII, such as “Ä”, so a conversion through Latin-1 or
    // the locale would show up in the what() comparison. Where a factory adds a fixed part, the
    // row spells out the result: openFailed with "unable to open" gives "Could not open NOLVARIS
    // database: unable to open". The "moment format" row passes a detail that must not appear in
    // the text, while "moment load" and "moment export" use their detail as the whole text.
    const std::vector<ThrownError> cases{
        {"domain", [] { throw DomainError(QStringLiteral("NOLVARIS.Restore"), 1, QStringLiteral("No backup “Ä”.")); },
         QStringLiteral("No backup “Ä”.")},
        {"file system", [] { throw FileSystemError(QStringLiteral("Could not write “née”"), QStringLiteral("/x"), 28); },
         QStringLiteral("Could not write “née”")},
        {"database open", [] { throw DatabaseError::openFailed(QStringLiteral("unable to open"), 14); },
         QStringLiteral("Could not open NOLVARIS database: unable to open")},
        {"database prepare", [] { throw DatabaseError::prepareFailed(QStringLiteral("no such table: ä")); },
         QStringLiteral("Could not prepare NOLVARIS database command: no such table: ä")},
        {"database step", [] { throw DatabaseError::stepFailed(QStringLiteral("disk I/O error"), 10); },
         QStringLiteral("Could not complete NOLVARIS database command: disk I/O error")},
        {"database execute", [] { throw DatabaseError::executeFailed(QStringLiteral("full"), 13); },
         QStringLiteral("Could not execute NOLVARIS database command: full")},
        {"decoding", [] { throw DecodingError(QStringLiteral("Bad “item”.")); }, QStringLiteral("Bad “item”.")},
        {"recovery open", [] { throw RecoveryError(RecoveryError::Case::sqliteOpen, QStringLiteral("gone")); },
         QStringLiteral("Could not open recovery database: gone")},
        {"recovery backup", [] { throw RecoveryError(RecoveryError::Case::sqliteBackup, QStringLiteral("busy")); },
         QStringLiteral("Could not snapshot NOLVARIS database: busy")},
        {"archive missing", [] { throw Archive::missingOriginals({QStringLiteral("a.jpg"), QStringLiteral("b.mov")}); },
         QStringLiteral("Archive not completed. Missing originals:\na.jpg\nb.mov")},
        {"archive sqlite", [] { throw Archive::sqlite(QStringLiteral("locked")); },
         QStringLiteral("SQLite backup error: locked")},
        {"archive verification", [] { throw Archive::verificationFailed(QStringLiteral("digest")); },
         QStringLiteral("Archive verification failed: digest")},
        {"archive location", [] { throw Archive::invalidLocation(); },
         QStringLiteral("Choose a new archive folder outside NOLVARIS's live storage.")},
        {"exchange", [] { throw phone::ExchangeError(QStringLiteral("Pairing"), 3, QStringLiteral("Pair “Ö” first.")); },
         QStringLiteral("Pair “Ö” first.")},
        {"photo book photo", [] { throw VeskTimelinePDF::ExportFailure::unreadablePhoto(QStringLiteral("Strand")); },
         QStringLiteral("Could not render the photograph “Strand”. The photo book was not saved.")},
        {"photo book file", [] { throw VeskTimelinePDF::ExportFailure::cannotOpenFile(); },
         QStringLiteral("The PDF destination could not be opened.")},
        {"receipt original", [] { throw Exporter::unableToCopyOriginal(QStringLiteral("Café")); },
         QStringLiteral("Could not copy the original for Café. No export was completed.")},
        {"receipt folder", [] { throw Exporter::destinationNotDirectory(); },
         QStringLiteral("Choose an existing folder for the Receipts export.")},
        {"receipt report", [] { throw Exporter::unableToCreatePDF(); },
         QStringLiteral("Could not create the accountant PDF report. No export was completed.")},
        {"receipt store", [] { throw VeskReceiptStore::StoreError::database(QStringLiteral("locked")); },
         QStringLiteral("Digital Ferrold database error: locked")},
        {"moment exporter", [] { throw Moment(Moment::Case::couldNotCreateExporter); },
         QStringLiteral("NOLVARIS could not create a video exporter.")},
        {"moment format", [] { throw Moment(Moment::Case::noSupportedOutputType, QStringLiteral("ignored")); },
         QStringLiteral("This video cannot be exported in a supported format.")},
        {"moment load", [] { throw Moment(Moment::Case::loadFailed, QStringLiteral("Unreadable “clip”")); },
         QStringLiteral("Unreadable “clip”")},
        {"moment export", [] { throw Moment(Moment::Case::exportFailed, QStringLiteral("No room")); },
         QStringLiteral("No room")},
        {"rich text", [] { throw RichTextError::notRTF(); }, QStringLiteral("The data is not in RTF format.")},
        {"rich text detail", [] { throw RichTextError::notRTF(QStringLiteral("Starts with “{”.")); },
         QStringLiteral("The data is not in RTF format. Starts with “{”.")},
    };
    // Failures inside the loop are non-fatal, so one wrong row does not hide the rows after it.
    for (const ThrownError &error : cases) {
        // Adds the row's name to failures reported in this pass; without it they would all point
        // at the same lines.
        SCOPED_TRACE(error.name);
        try {
            error.raise();
            // Reached only if raise() returned without throwing.
            ADD_FAILURE() << "nothing thrown";
        } catch (const DescribedError &thrown) {
            // Caught by reference to the base class, so the object keeps its derived type and any
            // override of what() or description() is the one called.
            EXPECT_EQ(thrown.description(), error.text);
            // Wrapping what() in a QByteArray compares the bytes rather than the pointer, and
            // comparing with toUtf8() pins the encoding.
            EXPECT_EQ(QByteArray(thrown.what()), error.text.toUtf8());
            // describe() gets a reference to the base type here, so it has to find the text
            // without knowing the concrete error class.
            EXPECT_EQ(describe(thrown), error.text);
        } catch (...) {
            // An exception of another type is recorded as a failure here, so the remaining rows
            // still run.
            ADD_FAILURE() << "not a DescribedError";
        }
    }
}

// An error of the libraries we use is told by its what(), read as UTF-8.
TEST(DescribedErrorTest, OtherErrorsAreToldByTheirWhat)
{
    // The literal holds UTF-8 bytes in a plain char string, so “ü” and the curly quotes come out
    // right only if describe() decodes them as UTF-8.
    EXPECT_EQ(describe(std::runtime_error("Kein Speicher für “x”")), QStringLiteral("Kein Speicher für “x”"));
    // The wording of bad_alloc::what() is left to the standard library, so the expected text is
    // taken from it rather than written out.
    EXPECT_EQ(describe(std::bad_alloc()), QString::fromUtf8(std::bad_alloc().what()));
}

// The errors keep what they carry besides their text.
TEST(DescribedErrorTest, ErrorsKeepTheirCasesAndDetails)
{
    // The code 7 and the domain are not part of the description, so the accessors are the only way
    // for a caller to tell such errors apart.
    const DomainError domain(QStringLiteral("NOLVARIS.Restore"), 7, QStringLiteral("text"));
    EXPECT_EQ(domain.domain(), QStringLiteral("NOLVARIS.Restore"));
    EXPECT_EQ(domain.code(), 7);
    // The error number is passed in rather than read from the global errno, which a later call
    // could have changed. The space in the path shows that it is kept as given, without escaping.
    const FileSystemError files = FileSystemError::fromErrno(QStringLiteral("Could not open"), QStringLiteral("/a b"), ENOENT);
    EXPECT_EQ(files.path(), QStringLiteral("/a b"));
    EXPECT_EQ(files.errorNumber(), ENOENT);
    // The description is the given text, the path in straight quotes, a colon and the system's
    // message. That message comes from qt_error_string() because its wording belongs to the
    // platform.
    EXPECT_EQ(files.description(), QStringLiteral("Could not open \"/a b\": ") + qt_error_string(ENOENT));
    // SQLite puts the primary result code in the low eight bits and extra detail above them. Here
    // 5 | 0x100 is 261; resultCode() gives back 261 & 0xFF = 5, and isBusy() has to be true
    // although the full value is not 5.
    const DatabaseError busy = DatabaseError::stepFailed(QStringLiteral("database is locked"), 5 | 0x100);
    EXPECT_EQ(busy.errorCase(), DatabaseError::Case::stepFailed);
    // message() is the bare text from SQLite, without the "Could not complete NOLVARIS database
    // command: " that description() puts before it.
    EXPECT_EQ(busy.message(), QStringLiteral("database is locked"));
    EXPECT_EQ(busy.resultCode(), 5);
    EXPECT_TRUE(busy.isBusy());
    const phone::ExchangeError exchange(QStringLiteral("Pairing"), 3, QStringLiteral("text"));
    EXPECT_EQ(exchange.domain(), QStringLiteral("Pairing"));
    EXPECT_EQ(exchange.code(), 3);
    const auto original = VeskReceiptExporter::ExportError::unableToCopyOriginal(QStringLiteral("Café"));
    EXPECT_EQ(original.errorCase(), VeskReceiptExporter::ExportError::Case::unableToCopyOriginal);
    // The detail is only the receipt's name; the sentence around it, checked in the table above,
    // belongs to the description.
    EXPECT_EQ(original.detail(), QStringLiteral("Café"));
    EXPECT_EQ(VeskReceiptStore::StoreError::database(QStringLiteral("m")).message(), QStringLiteral("m"));
    EXPECT_EQ(RichTextError::notRTF(QStringLiteral("d")).detail(), QStringLiteral("d"));
    // The case stays readable after construction, even when, as for loadFailed, the text alone
    // would not reveal it.
    EXPECT_EQ(VeskVideoMomentExportError(VeskVideoMomentExportError::Case::loadFailed).which(),
              VeskVideoMomentExportError::Case::loadFailed);
}
