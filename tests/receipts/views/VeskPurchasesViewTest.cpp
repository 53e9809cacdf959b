/*
 * Drives a purchases window through its accessors and checks what a user would see: the summary
 * cards, the list or the page that replaces it, the filters, the receipt editor and the accountant
 * export. Tests that need a window open their own on the fixture's library, after storing records
 * if they need some. Clicks, signals and chooser callbacks go in; labels, the view's state and
 * files on disk are read back. Text recognition, the export and the closing of the editor may
 * finish later, so the tests wait for them before looking at the result.
 */
#include "receipts/views/VeskPurchasesView.h"

#include "ui/NolvarisButton.h"
#include "receipts/views/AccountantPackagePreview.h"
#include "receipts/views/NolvarisPoolReceiptPicker.h"
#include "receipts/views/PurchaseEditor.h"
#include "receipts/views/ReceiptList.h"
#include "ui/PaletteWidgets.h"
#include "receipts/views/ReceiptsViewsTestSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace ReceiptViewTesting;
using C = VeskReceipt::Classification;
using T = VeskReceipt::ReceiptType;

namespace {

class PurchasesViewTest : public ReceiptViewTest
{
protected:
    // The caller owns the window, which goes when the test body ends. Records stored before this
    // call are in the view from the start, so tests that need them store them first.
    std::unique_ptr<VeskPurchasesView> openWindow()
    {
        auto view = std::make_unique<VeskPurchasesView>(nullptr, PurchasesState::Services{library(), nullptr, {}});
        view->resize(990, 680);
        view->show();
        return view;
    }
};

// An UnavailableView answers with its title. Another page answers with its object name, so a
// failed comparison prints which page was there instead. The page must not be null, as its object
// name is read directly.
QString purchasesViewTitleOf(QWidget *page)
{
    if (auto *unavailable = qobject_cast<PaletteWidgets::UnavailableView *>(page))
        return unavailable->title();
    return page->objectName();
}

} // namespace

TEST_F(PurchasesViewTest, AnEmptyLedgerShowsNoReceiptsYet)
{
    auto view = openWindow();
    EXPECT_EQ(purchasesViewTitleOf(view->listArea()), QStringLiteral("No Receipts Yet"));
    EXPECT_EQ(view->emptyView()->description(),
              QStringLiteral("Select Import Receipt to add a PDF or image. We’ll preserve a copy and flag it for review."));
    // With no receipts there is nothing to package, so the button is off; the next test finds it
    // on with seven records.
    EXPECT_FALSE(view->prepareButton()->isEnabled());
    EXPECT_EQ(view->cardValue(0), QStringLiteral("$0.00"));
    EXPECT_EQ(view->cardValue(1), QStringLiteral("$0.00"));
    EXPECT_EQ(view->cardValue(2), QStringLiteral("0"));
    EXPECT_FALSE(view->cardTitle(2).isEmpty());
    // isHidden() tells whether the widget itself is hidden, so the answer does not depend on its
    // parents being on screen.
    EXPECT_TRUE(view->clearFiltersButton()->isHidden());
    QStringList menu;
    for (QAction *action : view->importMenu()->actions())
        menu << action->text();
    // The lists are compared whole, so the order of the entries counts and an extra action would
    // fail too.
    EXPECT_EQ(menu, (QStringList{QStringLiteral("Choose from NOLVARIS"), QStringLiteral("Choose from Linux")}));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search merchant, category, or notes"));
    EXPECT_EQ(view->searchField()->accessibleName(), QStringLiteral("Search receipts"));
}

TEST_F(PurchasesViewTest, CardsListAndFiltersFollowTheState)
{
    storeRecords({record("Cafe Roma", C::business, T::purchase, 1234), record("Bank", C::business, T::refund, 200),
                  record("Shop", C::business, T::returnReceipt, 500), record("Fixer", C::business, T::service, 700),
                  record("Unknown", C::business, T::purchase, std::nullopt), record("Pharmacy", C::personal, T::refund, 300),
                  record("Loose", C::unclassified, T::purchase, 9900)});
    auto view = openWindow();
    EXPECT_EQ(view->list()->model()->rowCount(), 7);
    // Amounts are stored in cents: 1234 - 200 = 1034, the business purchase less the business
    // refund. The return of 500, the service receipt of 700 and the purchase without an amount
    // leave the total alone, and the personal and unclassified records stay out of it.
    EXPECT_EQ(view->cardValue(0), QStringLiteral("$10.34"));
    // The one personal record is a refund of 300 cents, so this total falls below zero. The
    // expected text is built with QLocale because the way a negative amount is written depends on
    // the locale.
    EXPECT_EQ(view->cardValue(1), QLocale().toCurrencyString(-3.0, QStringLiteral("$"), 2));
    EXPECT_TRUE(view->prepareButton()->isEnabled());

    // No record matches, so a page takes the list's place. The card keeps $10.34 because its total
    // covers the whole ledger and not the filtered rows.
    view->searchField()->setText(QStringLiteral("nothing like this"));
    EXPECT_EQ(purchasesViewTitleOf(view->listArea()), QStringLiteral("No Matching Receipts"));
    EXPECT_EQ(view->cardValue(0), QStringLiteral("$10.34"));
    EXPECT_FALSE(view->clearFiltersButton()->isHidden());

    // The search is emptied before the other two filters are set, so the click below is tested on
    // the type and review filters. Both are checked in the state first, to show that the controls
    // reach it.
    view->searchField()->setText(QString());
    view->typePicker()->setCurrentIndex(view->typePicker()->findData(QStringLiteral("refund")));
    view->reviewOnlyBox()->setChecked(true);
    EXPECT_EQ(view->state().typeFilter(), QStringLiteral("refund"));
    EXPECT_TRUE(view->state().reviewOnly());
    view->clearFiltersButton()->click();
    EXPECT_EQ(view->typePicker()->currentData().toString(), QStringLiteral("all"));
    EXPECT_FALSE(view->reviewOnlyBox()->isChecked());
    EXPECT_TRUE(view->clearFiltersButton()->isHidden());
    EXPECT_EQ(view->list()->model()->rowCount(), 7);

    // Spaces match like an empty search, so all seven rows stay, yet the button shows because the
    // field still holds something to clear.
    view->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(view->list()->model()->rowCount(), 7);
    EXPECT_FALSE(view->clearFiltersButton()->isHidden());
}

TEST_F(PurchasesViewTest, AnErrorTakesTheListsPlaceWhileCardsStay)
{
    storeRecords({record("Cafe Roma", C::business, T::purchase, 1234)});
    auto view = openWindow();
    // Nothing in this test creates missing.png, so the import fails. The error is in place as soon
    // as the call returns, with no events to wait for.
    view->state().importReceipt(TestEnvironment::tempDir() + QStringLiteral("/missing.png"));
    EXPECT_EQ(view->listArea(), view->errorLine());
    EXPECT_TRUE(view->errorLine()->text().startsWith(QStringLiteral("Unable to import receipt: ")));
    EXPECT_EQ(view->cardValue(0), QStringLiteral("$12.34"));
}

TEST_F(PurchasesViewTest, RowsDescribeTheReceipt)
{
    // Without a merchant the first line falls back to the note, and without a category the second
    // trailing line falls back to the receipt type, here "Return". In `full` the category "Home"
    // stands there and the type is not shown.
    VeskReceipt noted = record(nullptr, C::personal, T::returnReceipt, std::nullopt);
    noted.note = QStringLiteral("IMG_0042.PNG");
    noted.category = QString();
    // An amount of 0 is a known amount and shows as $0.00, while the absent amount of `noted`
    // reads "Amount unavailable".
    VeskReceipt blank = record(nullptr, C::unclassified, T::purchase, 0);
    VeskReceipt full = record("Hardware", C::business, T::purchase, 123456);
    full.purchaseDate = QDateTime(QDate(2026, 1, 5), QTime(12, 0));
    full.category = QStringLiteral("Home");

    using M = ReceiptViews::ReceiptListModel;
    EXPECT_EQ(M::firstLine(noted), QStringLiteral("IMG_0042.PNG"));
    EXPECT_EQ(M::firstLine(blank), QStringLiteral("Receipt awaiting details"));
    EXPECT_EQ(M::firstLine(full), QStringLiteral("Hardware"));
    // The flag marks a receipt that is still being read, and it wins over the date: the same
    // receipt gives "Jan 5, 2026" with the flag off.
    EXPECT_EQ(M::secondLine(full, true), QStringLiteral("Reading receipt…"));
    EXPECT_EQ(M::secondLine(full, false), QStringLiteral("Jan 5, 2026"));
    EXPECT_EQ(M::secondLine(noted, false), QStringLiteral("Date unavailable"));
    EXPECT_EQ(M::trailingLines(noted), (QStringList{QStringLiteral("Personal"), QStringLiteral("Return")}));
    EXPECT_EQ(M::trailingLines(full), (QStringList{QStringLiteral("Business"), QStringLiteral("Home")}));
    EXPECT_EQ(M::amountText(noted), QStringLiteral("Amount unavailable"));
    EXPECT_EQ(M::amountText(blank), QStringLiteral("$0.00"));
    EXPECT_EQ(M::amountText(full), QStringLiteral("$1,234.56"));
}

TEST_F(PurchasesViewTest, ClickingARowOpensTheEditorAndSavingClosesIt)
{
    storeRecords({record("Cafe Roma", C::business, T::purchase, 1234)});
    auto view = openWindow();
    const QModelIndex first = view->list()->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::ToolTipRole).toString(), QStringLiteral("Edit receipt details"));
    // Sending the list's own signal opens the editor without mouse events or row positions.
    Q_EMIT view->list()->clicked(first);
    ASSERT_TRUE(view->editor());
    EXPECT_TRUE(view->state().editingReceipt());
    EXPECT_EQ(view->editor()->merchantField()->text(), QStringLiteral("Cafe Roma"));
    EXPECT_EQ(view->editor()->amountField()->text(), QStringLiteral("12.34"));
    view->editor()->merchantField()->clear();
    // QLineEdit sends textEdited for typing but not for clear(), so the signal is sent by hand to
    // make the change count as a user's edit.
    Q_EMIT view->editor()->merchantField()->textEdited(QString());
    view->editor()->save();
    // The editor may still exist when save() returns, so the test waits for the accessor to become
    // null before reading the state.
    EXPECT_TRUE(waitUntil([&] { return !view->editor(); }));
    EXPECT_FALSE(view->state().editingReceipt());
    ASSERT_EQ(view->state().receipts().size(), 1);
    EXPECT_EQ(view->state().receipts().first().merchant, QString()) << "an empty merchant, not an absent one";
}

TEST_F(PurchasesViewTest, ImportingFromDiskAndExportingShowTheResult)
{
    auto view = openWindow();
    const QString source = TestEnvironment::tempDir() + QStringLiteral("/Scan.PNG");
    // A real PNG gives the import a readable image. QImage leaves new pixels uninitialised, hence
    // the fill.
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(source, "PNG"));
    const QString destination = TestEnvironment::tempDir() + QStringLiteral("/exports");
    QDir().mkpath(destination);
    // The first callback answers for the file chooser and the second for the folder chooser, so no
    // dialog opens. Both capture locals by reference, which must still be in scope when the view
    // asks.
    view->setChoosers([&](QWidget *) { return QStringList{source}; },
                      [&](QWidget *) { return std::optional<QString>(destination); });

    view->showReceiptImporter();
    // The receipt is listed as soon as the importer returns, but recognition can go on after that.
    // The test waits until no IDs are left, so the record is settled before its package is
    // prepared.
    ASSERT_EQ(view->state().receipts().size(), 1);
    EXPECT_EQ(view->list()->model()->index(0, 0).data().toString(), QStringLiteral("Scan.PNG"));
    ASSERT_TRUE(waitUntil([&] { return view->state().recognizingIDs().isEmpty(); }));

    view->prepareButton()->click();
    ASSERT_TRUE(view->accountantPreview());
    EXPECT_EQ(view->accountantPreview()->countsText(), QStringLiteral("1 receipt record | 1 record to review"));
    view->accountantPreview()->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->exportResultAlert() != nullptr; }));
    EXPECT_FALSE(view->accountantPreview());
    EXPECT_EQ(view->exportResultAlert()->text(), QStringLiteral("Accountant Package Ready"));
    QStringList buttons;
    for (QAbstractButton *button : view->exportResultAlert()->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Show in File Manager")));
    EXPECT_TRUE(buttons.contains(QStringLiteral("OK")));
    // Without NoDotAndDotDot the entries "." and ".." would count as well, and a single package
    // would give 3.
    const QStringList packages = QDir(destination).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(packages.size(), 1);
    // Counts the files and folders directly inside the package, not what lies deeper.
    EXPECT_EQ(QDir(destination + QLatin1Char('/') + packages.first()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 5);
}

// A package without some originals says so in a warning, its two paragraphs in a few wide lines.
TEST_F(PurchasesViewTest, AnExportWithMissingOriginalsWarnsInAWideAlert)
{
    // This record is stored directly, with no file imported for it, so the export ends in the
    // attention alert where the imported receipt above ends in "Ready".
    storeRecords({record("Cafe Roma", C::business, T::purchase, 1234)});
    auto view = openWindow();
    const QString destination = TestEnvironment::tempDir() + QStringLiteral("/exports");
    QDir().mkpath(destination);
    // Nothing is imported here, so the file chooser is left empty.
    view->setChoosers({}, [&](QWidget *) { return std::optional<QString>(destination); });
    view->showAccountantPreview();
    view->accountantPreview()->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->exportResultAlert() != nullptr; }));
    // Pending events are run first so that the label's width is read after the layout has settled.
    settleEvents();
    QMessageBox *alert = view->exportResultAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Accountant Package Needs Attention"));
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_FALSE(alert->iconPixmap().isNull());
    // Qt gives the label of a message box's informative text this object name. QMessageBox has no
    // accessor for the label itself, so it is looked up by name.
    auto *message = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), view->state().exportResultMessage());
    EXPECT_GE(message->width(), 520);
    // One line, a blank line, three lines at most.
    const QRect laid = message->fontMetrics().boundingRect(QRect(0, 0, message->width(), 10000), Qt::TextWordWrap,
                                                           message->text());
    EXPECT_LE(laid.height(), 5 * message->fontMetrics().lineSpacing()) << laid.height();
}

TEST_F(PurchasesViewTest, CancellingTheFolderChooserEndsTheExportQuietly)
{
    storeRecords({record("Cafe Roma", C::business, T::purchase, 1234)});
    auto view = openWindow();
    int asked = 0;
    // An empty optional is the answer of a cancelled chooser. The counter proves that the view
    // asked, so the checks below cannot pass because the export never got this far.
    view->setChoosers({}, [&](QWidget *) {
        ++asked;
        return std::optional<QString>();
    });
    view->showAccountantPreview();
    view->accountantPreview()->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return asked == 1; }));
    // An alert would come after the chooser's answer, so events are run before its absence is
    // checked; otherwise the checks could pass too early.
    settleEvents();
    EXPECT_FALSE(view->exportResultAlert());
    EXPECT_FALSE(view->accountantPreview());
}
