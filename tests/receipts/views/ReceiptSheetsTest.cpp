/*
 * Drives the receipt sheets (the editor, the accountant package preview, the pool picker and the
 * preview of the original) as real widgets, and checks what they show and what they hand back. The
 * small helpers build memories and write pictures and PDFs into the temp folder, while records
 * come from the shared support header. No test here uses a store: a sheet's result is seen through
 * its callbacks, which append to local variables, or through its accessors. The fixture sets US
 * English before each test.
 */
#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "receipts/views/AccountantPackagePreview.h"
#include "receipts/views/NolvarisPoolReceiptPicker.h"
#include "receipts/views/PurchaseEditor.h"
#include "receipts/views/ReceiptOriginalPreview.h"
#include "receipts/views/ReceiptsViewsTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>

using namespace ReceiptViewTesting;
using C = VeskReceipt::Classification;
using T = VeskReceipt::ReceiptType;

namespace {

struct EditorCalls
{
    // Each entry pairs the saved record with the category to add to the known ones; that second
    // part is nullopt when nothing new is to be added.
    QVector<std::pair<VeskReceipt, std::optional<QString>>> saves;
    QVector<QUuid> removals;
};

// Both callbacks hold calls by reference, so a test must declare its EditorCalls before the editor
// and keep it alive as long as the editor can still save or remove.
std::unique_ptr<PurchaseEditor> sheetsEditor(const VeskReceipt &receipt, EditorCalls &calls,
                                             const QStringList &categories = {})
{
    return std::make_unique<PurchaseEditor>(
        receipt, categories,
        [&calls](const VeskReceipt &saved, const std::optional<QString> &category) { calls.saves.append({saved, category}); },
        [&calls](const QUuid &id) { calls.removals.append(id); });
}

QString sheetsPdf(const QString &name)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QPdfWriter writer(path);
    // Declared after the writer, so it is destroyed first and finishes the page while the writer
    // still exists. The PDF is therefore complete by the time the caller gets the path.
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Receipt"));
    return path;
}

// Writing the same name again replaces the file or brings a removed one back at the same path,
// which the test that follows a file relies on.
QString sheetsPicture(const QString &name)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QImage picture(30, 50, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    picture.save(path, "PNG");
    return path;
}

VeskItem sheetsMemory(const char *title, const QDateTime &created, const QString &file)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QString::fromUtf8(title);
    // The kind is image even when the file is a PDF, as with hotel.pdf, which the picker lists all
    // the same.
    item.kind = VeskKind::image;
    item.createdAt = created;
    item.filePath = file;
    return item;
}

} // namespace

using ReceiptSheetsTest = ReceiptViewTest;

// Five cents must appear as 0.05, with the leading zero kept. Changing the type swaps the label
// and the note but must leave the amount in the field alone.
TEST_F(ReceiptSheetsTest, TheEditorStartsFromTheRecordAndFollowsTheType)
{
    VeskReceipt receipt = record("Hardware", C::business, T::purchase, 5);
    EditorCalls calls;
    auto editor = sheetsEditor(receipt, calls);
    EXPECT_EQ(editor->amountField()->text(), QStringLiteral("0.05"));
    // record() sets no purchase date, so the box starts unchecked.
    EXPECT_FALSE(editor->dateKnownBox()->isChecked());
    EXPECT_EQ(editor->amountLabel()->text(), QStringLiteral("Total paid ($)"));
    EXPECT_TRUE(editor->amountNote()->isHidden());
    EXPECT_TRUE(editor->categoryGroup()->isHidden());

    editor->typePicker()->setCurrentIndex(editor->typePicker()->findText(QStringLiteral("Refund")));
    EXPECT_EQ(editor->amountLabel()->text(), QStringLiteral("Amount refunded ($)"));
    EXPECT_TRUE(editor->amountNote()->text().startsWith(QStringLiteral("Refunds reduce")));
    editor->typePicker()->setCurrentIndex(editor->typePicker()->findText(QStringLiteral("Service")));
    EXPECT_EQ(editor->amountLabel()->text(), QStringLiteral("Amount (optional, $)"));
    EXPECT_EQ(editor->amountField()->text(), QStringLiteral("0.05"));
    EXPECT_EQ(editor->size(), QSize(1110, 720));
}

// Return in a field belongs to no button of the category group: it opens no new category row.
TEST_F(ReceiptSheetsTest, ReturnInAFieldPressesNoCategoryButton)
{
    EditorCalls calls;
    auto editor = sheetsEditor(record("Hardware", C::business, T::purchase, 5), calls);
    // isVisible() is true only when the whole chain of parents is shown, so this test has to show
    // the editor. The tests that ask isHidden() can work on an editor that was never shown.
    editor->show();
    editor->categoryDisclosure()->click();
    ASSERT_TRUE(editor->addCategoryButton()->isVisible());
    editor->merchantField()->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers at once, and a key the field leaves unhandled travels up to its parents,
    // where a dialog would press its default button. That is the path by which Return could reach
    // a category button.
    QApplication::sendEvent(editor->merchantField(), &press);
    EXPECT_FALSE(editor->newCategoryField()->isVisible());
    EXPECT_TRUE(editor->isVisible());
}

// Both refusals must stop before the save callback and leave the record's 100 cents unchanged.
// Each has its own message: one for text that is no amount, one for an amount that does not fit.
TEST_F(ReceiptSheetsTest, ARefusedAmountShowsItsMessageAndCallsNothing)
{
    EditorCalls calls;
    auto editor = sheetsEditor(record("Hardware", C::business, T::purchase, 100), calls);
    editor->amountField()->setText(QStringLiteral("abc"));
    editor->save();
    EXPECT_EQ(editor->validationLabel()->text(), QStringLiteral("Enter a valid, non-negative dollar amount."));
    EXPECT_FALSE(editor->validationLabel()->isHidden());
    // This is 9223372036854775808 cents, exactly one more than a qint64 can hold, so it is the
    // smallest amount that has to be refused as too large.
    editor->amountField()->setText(QStringLiteral("92233720368547758.08"));
    editor->save();
    EXPECT_EQ(editor->validationLabel()->text(), QStringLiteral("This amount is too large."));
    EXPECT_TRUE(calls.saves.isEmpty());
    EXPECT_EQ(editor->purchase().totalCents, 100);
}

TEST_F(ReceiptSheetsTest, SavingHandsTheEditedRecordAndANewCategory)
{
    VeskReceipt receipt = record("Hardware", C::business, T::purchase, 100);
    receipt.purchaseDate = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    // Set to true so that the check after saving can show that an edit does not clear the review
    // mark on its own.
    receipt.needsReview = true;
    EditorCalls calls;
    auto editor = sheetsEditor(receipt, calls, {QStringLiteral("Photography")});

    editor->dateKnownBox()->setChecked(false);
    // The dollar sign and the thousands comma are accepted: the saved total is 123450 cents.
    editor->amountField()->setText(QStringLiteral("$1,234.50"));
    editor->addCategoryButton()->click();
    EXPECT_FALSE(editor->useCategoryButton()->isEnabled());
    // Blanks alone do not count as a name, so the button stays disabled. The next name, with
    // blanks around it, is accepted and trimmed to "Boats".
    editor->newCategoryField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(editor->useCategoryButton()->isEnabled());
    editor->newCategoryField()->setText(QStringLiteral(" Boats "));
    editor->useCategoryButton()->click();
    EXPECT_EQ(editor->purchase().category, QStringLiteral("Boats"));
    EXPECT_EQ(editor->categoryPicker()->currentText(), QStringLiteral("Boats"));
    EXPECT_TRUE(editor->newCategoryField()->parentWidget()->isHidden());
    editor->save();

    ASSERT_EQ(calls.saves.size(), 1);
    // Both names refer into the vector. The second save below appends to it and may move its
    // storage, so neither may be read after that.
    const auto &[saved, category] = calls.saves.first();
    EXPECT_EQ(saved.totalCents, 123450);
    EXPECT_FALSE(saved.purchaseDate);
    EXPECT_EQ(saved.category, QStringLiteral("Boats"));
    EXPECT_EQ(category, QStringLiteral("Boats"));
    EXPECT_TRUE(saved.needsReview);
    EXPECT_EQ(saved.id, receipt.id);

    // "None" makes the category absent; a known category is not handed on.
    editor->categoryPicker()->setCurrentIndex(0);
    EXPECT_FALSE(editor->purchase().category);
    editor->categoryPicker()->setCurrentIndex(editor->categoryPicker()->findText(QStringLiteral("Photography")));
    editor->save();
    // Photography was passed in as a known category, so the callback gets nullopt, whereas the new
    // "Boats" was handed on with the first save.
    EXPECT_EQ(calls.saves.last().second, std::nullopt);
}

TEST_F(ReceiptSheetsTest, RemovalAsksFirstAndCancelCallsNothing)
{
    VeskReceipt receipt = record("Hardware", C::business, T::purchase, 100);
    EditorCalls calls;
    auto editor = sheetsEditor(receipt, calls);
    editor->show();
    editor->askToRemove();
    ASSERT_TRUE(editor->removalConfirmation());
    EXPECT_EQ(editor->removalConfirmation()->text(), QStringLiteral("Remove this receipt record?"));
    editor->removalConfirmation()->reject();
    // Lets the events left by the rejected box run, so that a removal arriving late would also be
    // caught by the next check.
    settleEvents();
    EXPECT_TRUE(calls.removals.isEmpty());

    // Both choices that remove the record read in red.
    auto *footerRemove = editor->findChild<NolvarisButton *>(QStringLiteral("RemoveRecordButton"));
    ASSERT_TRUE(footerRemove);
    EXPECT_TRUE(footerRemove->isDestructive());
    footerRemove->click();
    ASSERT_TRUE(editor->removalConfirmation());
    QAbstractButton *remove = nullptr;
    // The button is found by its text, so rewording it makes the assertion after the loop fail
    // rather than pressing another button.
    for (QAbstractButton *button : editor->removalConfirmation()->buttons()) {
        if (button->text() == QLatin1String("Remove Record"))
            remove = button;
    }
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), NolvarisTheme::of(remove).destructive);
    remove->click();
    // Comparing the whole list shows that the id arrived exactly once, and that the cancelled
    // attempt before it added nothing.
    EXPECT_EQ(calls.removals, QVector<QUuid>{receipt.id});

    // A second editor shares the same calls, so the last check covers both: neither a removal nor
    // a cancelled edit may save anything.
    auto cancelled = sheetsEditor(receipt, calls);
    cancelled->merchantField()->setText(QStringLiteral("Changed"));
    cancelled->reject();
    EXPECT_TRUE(calls.saves.isEmpty());
}

// The record and the known list both supply "office", yet findText, which respects case by
// default, finds no entry spelled that way. The count of 11 includes "None", which leaves ten
// names.
TEST_F(ReceiptSheetsTest, CategoryPickerShowsEachNameOnce)
{
    VeskReceipt receipt = record("Hardware", C::business, T::purchase, 100);
    receipt.category = QStringLiteral("office");
    EditorCalls calls;
    auto editor = sheetsEditor(receipt, calls, {QStringLiteral("office")});
    EXPECT_EQ(editor->categoryPicker()->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(editor->categoryPicker()->count(), 11);
    EXPECT_EQ(editor->categoryPicker()->findText(QStringLiteral("office")), -1);
    // The group starts open here, unlike in the first test, where the record has no category.
    EXPECT_FALSE(editor->categoryGroup()->isHidden());
}

// Only a count of exactly 1 takes the singular; 0 takes the plural like 12. Escape must call the
// first callback and Return the second, once each, and neither key hides the sheet, so closing it
// is left to the owner.
TEST_F(ReceiptSheetsTest, ThePackagePreviewCountsAndAnswersKeys)
{
    const std::tuple<qint64, qint64, const char *> cases[] = {
        {1, 1, "1 receipt record | 1 record to review"},
        {12, 0, "12 receipt records | 0 records to review"},
        {0, 0, "0 receipt records | 0 records to review"},
    };
    for (const auto &[receipts, reviews, text] : cases) {
        AccountantPackagePreview preview(receipts, reviews, [] {}, [] {});
        EXPECT_EQ(preview.countsText(), QString::fromUtf8(text));
    }
    int cancelled = 0;
    int continued = 0;
    AccountantPackagePreview preview(3, 1, [&] { ++cancelled; }, [&] { ++continued; });
    preview.show();
    // 610 wide, every line of its content in view.
    EXPECT_EQ(preview.width(), 610);
    EXPECT_GE(preview.height(), preview.layout()->totalHeightForWidth(610));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&preview, &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(&preview, &enter);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(preview.isVisible()) << "only the window closes the sheet";
}

// The list follows the library while the sheet is open: a file gone drops out at the next redraw, a new
// memory shows up.
TEST_F(ReceiptSheetsTest, ThePickerFollowsFilesAndMemoriesWhileOpen)
{
    const VeskItem lunch = sheetsMemory("Lunch", DatabaseTesting::utc(2026, 1, 1), sheetsPicture("lunch.png"));
    const VeskItem fuel = sheetsMemory("Fuel", DatabaseTesting::utc(2026, 1, 3), sheetsPicture("fuel.png"));
    NolvarisPoolReceiptPicker picker({lunch, fuel}, [](const QStringList &) {});
    ASSERT_EQ(picker.list()->count(), 2);
    QFile::remove(*fuel.filePath);
    // Both "Lunch" and "Fuel" contain a u, so the drop to one entry comes from the deleted file
    // and not from the search. Changing the text is what triggers the redraw.
    picker.searchField()->setText(QStringLiteral("u"));
    ASSERT_EQ(picker.list()->count(), 1);
    EXPECT_EQ(picker.list()->item(0)->data(Qt::UserRole).toUuid(), lunch.id);

    const VeskItem hotel = sheetsMemory("Hotel", DatabaseTesting::utc(2026, 1, 5), sheetsPdf("hotel.pdf"));
    picker.searchField()->clear();
    // Fuel is passed in again although its file is gone, so two of the three memories remain, with
    // the newest, Hotel, first.
    picker.setItems({lunch, fuel, hotel});
    ASSERT_EQ(picker.list()->count(), 2);
    EXPECT_EQ(picker.list()->item(0)->data(Qt::UserRole).toUuid(), hotel.id);
}

TEST_F(ReceiptSheetsTest, ThePickerKeepsHiddenSelectionsAndAddsInCandidateOrder)
{
    const VeskItem older = sheetsMemory("Older lunch", DatabaseTesting::utc(2026, 1, 1), sheetsPicture("older.png"));
    const VeskItem newer = sheetsMemory("Newer fuel", DatabaseTesting::utc(2026, 1, 3), sheetsPicture("newer.png"));
    QVector<QStringList> chosen;
    NolvarisPoolReceiptPicker picker({older, newer}, [&](const QStringList &files) { chosen.append(files); });
    EXPECT_EQ(picker.footerText(), QStringLiteral("0 selected"));
    EXPECT_FALSE(picker.addButton()->isEnabled());
    ASSERT_EQ(picker.list()->count(), 2);
    // The memories were passed in oldest first, so the picker itself puts the newest on top.
    EXPECT_EQ(picker.list()->item(0)->data(Qt::UserRole).toUuid(), newer.id);

    picker.list()->selectAll();
    EXPECT_EQ(picker.footerText(), QStringLiteral("2 selected"));
    // The search ignores case and outer blanks, so this matches "Older lunch" and hides "Newer
    // fuel". The hidden row must stay selected, hence still 2 in the footer.
    picker.searchField()->setText(QStringLiteral(" LUNCH "));
    EXPECT_EQ(picker.list()->count(), 1);
    EXPECT_EQ(picker.footerText(), QStringLiteral("2 selected"));
    picker.addButton()->click();
    ASSERT_EQ(chosen.size(), 1);
    // The hidden file is handed over too, and the order is that of the unfiltered list: newest
    // first.
    EXPECT_EQ(chosen.first(), (QStringList{*newer.filePath, *older.filePath}));

    picker.searchField()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(picker.contentTitle().contains(QStringLiteral("zzz")));
}

// A text memory is no candidate. With no candidates at all the title stays the same during a
// search, while a search that merely finds nothing among existing ones names the searched text.
TEST_F(ReceiptSheetsTest, ThePickerWithoutPicturesSaysSo)
{
    VeskItem note;
    note.id = QUuid::createUuid();
    note.kind = VeskKind::text;
    NolvarisPoolReceiptPicker picker({note}, [](const QStringList &) {});
    EXPECT_EQ(picker.contentTitle(), QStringLiteral("No Images or PDFs Available"));
    picker.searchField()->setText(QStringLiteral("anything"));
    EXPECT_EQ(picker.contentTitle(), QStringLiteral("No Images or PDFs Available"));
    EXPECT_EQ(picker.size(), QSize(680, 610));
}

// Each press moves the zoom by 0.25. From 1.0, two presses out reach the floor of 0.5 and twelve
// presses in reach the ceiling of 4.0 (1 + 12 × 0.25); further presses change nothing. Quarters
// are exact in binary, so comparing doubles with EXPECT_EQ works.
TEST_F(ReceiptSheetsTest, ZoomStaysBetweenHalfAndFourTimes)
{
    ReceiptOriginalPreview preview(sheetsPicture("zoom.png"));
    EXPECT_TRUE(preview.showsImage());
    EXPECT_TRUE(preview.showsZoomButtons());
    EXPECT_EQ(preview.imageZoom(), 1.0);
    const std::pair<int, double> outs[] = {{1, 0.75}, {2, 0.5}, {5, 0.5}};
    for (const auto &[presses, expected] : outs) {
        // Every case counts its presses from 1.0, so the zoom left by the case before must be
        // cleared first.
        preview.resetZoom();
        for (int i = 0; i < presses; ++i)
            preview.zoomOut();
        EXPECT_EQ(preview.imageZoom(), expected) << presses;
    }
    const std::pair<int, double> ins[] = {{1, 1.25}, {12, 4.0}, {20, 4.0}};
    for (const auto &[presses, expected] : ins) {
        preview.resetZoom();
        for (int i = 0; i < presses; ++i)
            preview.zoomIn();
        EXPECT_EQ(preview.imageZoom(), expected) << presses;
    }
    preview.resetZoom();
    EXPECT_EQ(preview.imageZoom(), 1.0);
}

// No path and a path without a file give the same title, while a file that exists but cannot be
// shown gets another. Zoom buttons appear for the picture and the text file, but not for a missing
// file or a PDF.
TEST_F(ReceiptSheetsTest, TheOriginalPreviewShowsWhatTheFileIs)
{
    ReceiptOriginalPreview missing(std::nullopt);
    EXPECT_EQ(missing.unavailableTitle(), QStringLiteral("Original Not Found"));
    EXPECT_FALSE(missing.showsZoomButtons());
    ReceiptOriginalPreview gone(TestEnvironment::tempDir() + QStringLiteral("/gone.png"));
    EXPECT_EQ(gone.unavailableTitle(), QStringLiteral("Original Not Found"));

    const QString text = TestEnvironment::tempDir() + QStringLiteral("/notes.txt");
    writeTestFile(text, "just words");
    ReceiptOriginalPreview plain(text);
    EXPECT_EQ(plain.unavailableTitle(), QStringLiteral("Preview Unavailable"));
    EXPECT_TRUE(plain.showsZoomButtons());

    // The upper-case suffix checks that such a name still opens in the PDF view.
    ReceiptOriginalPreview pdf(sheetsPdf(QStringLiteral("SCAN.PDF")));
    ASSERT_TRUE(pdf.pdfView());
    EXPECT_FALSE(pdf.showsZoomButtons());
    // No events are processed in between, so the document must already be loaded when the
    // constructor returns.
    EXPECT_EQ(pdf.pdfView()->document()->status(), QPdfDocument::Status::Ready);
}

// The original going or coming back while the editor is open shows at once.
TEST_F(ReceiptSheetsTest, TheOriginalPreviewFollowsItsFile)
{
    const QString picture = sheetsPicture(QStringLiteral("followed.png"));
    ReceiptOriginalPreview preview(picture);
    ASSERT_TRUE(preview.showsImage());
    QFile::remove(picture);
    // The preview learns of the change only after a while, so the test waits for it. It must also
    // keep following the path while no file is there, or the picture written next would go
    // unnoticed.
    EXPECT_TRUE(waitUntil([&] { return preview.unavailableTitle() == QStringLiteral("Original Not Found"); }));
    sheetsPicture(QStringLiteral("followed.png"));
    EXPECT_TRUE(waitUntil([&] { return preview.showsImage(); }));
}

TEST_F(ReceiptSheetsTest, ThePdfViewReloadsOnlyForANewUrl)
{
    const QUrl first = QUrl::fromLocalFile(sheetsPdf(QStringLiteral("first.pdf")));
    const QUrl second = QUrl::fromLocalFile(sheetsPdf(QStringLiteral("second.pdf")));
    ReceiptPDFView view(first);
    int loads = 0;
    // Connected after the view was built, so the first load is not counted and loads starts from 0
    // for the two setUrl calls.
    QObject::connect(view.document(), &QPdfDocument::statusChanged, [&](QPdfDocument::Status status) {
        if (status == QPdfDocument::Status::Loading)
            ++loads;
    });
    // Setting the same URL again must not start a load, which would show up as a Loading status;
    // the new URL causes exactly one.
    view.setUrl(first);
    EXPECT_EQ(loads, 0);
    view.setUrl(second);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(view.url(), second);
    EXPECT_EQ(view.document()->status(), QPdfDocument::Status::Ready);
}
