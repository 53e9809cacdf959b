/*
 * Edits a working copy of one receipt beside its original document. Merchant, type,
 * classification, category, notes and the review flag are written to m_purchase as the user
 * changes them, while the amount text, the date and whether it is known are gathered when save()
 * runs. save() passes all of it to PurchaseEditing::save and shows the message that comes back, or
 * hands the resulting receipt to the save callback. Removal asks for confirmation first. Neither
 * callback is followed by closing the dialog here, so that is left to their supplier.
 */
#include "receipts/views/PurchaseEditor.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "receipts/PurchaseEditing.h"
#include "receipts/views/ReceiptOriginalPreview.h"
#include "ui/PaletteWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QLabel *editorHelp(const QString &text, QWidget *parent)
{
    QLabel *label = PaletteWidgets::secondaryLabel(text, NolvarisFonts::ui(11), parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Takes its own copies of the receipt and the category names, so the caller's objects are not
// changed by editing.
PurchaseEditor::PurchaseEditor(const VeskReceipt &receipt, const QStringList &categories, OnSave onSave,
                               OnRemove onRemove, QWidget *parent)
    : QDialog(parent), m_purchase(receipt), m_categories(categories), m_onSave(std::move(onSave)),
      m_onRemove(std::move(onRemove))
{
    setWindowTitle(QStringLiteral("Receipt Details"));
    setFixedSize(1110, 720);
    const PurchaseEditing::Start start = PurchaseEditing::start(receipt, QDateTime::currentDateTime());
    // Must be set before the details column is built, because the date field takes its first value
    // from m_dateValue.
    m_dateValue = start.dateValue;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    addTitles(column);

    auto *body = new QHBoxLayout();
    body->setSpacing(20);
    // The preview gets the width the fixed column leaves: 1110 less 48 for margins, 20 for spacing
    // and 480 for the details is 562.
    m_preview = new ReceiptOriginalPreview(receipt.originalFilePath, this);
    body->addWidget(m_preview, 1);
    body->addWidget(makeDetailsColumn(receipt, start));
    column->addLayout(body, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    addFooter(column);

    // The handlers run on changes only, so the first state of the date row, type texts, category
    // list and new-category row is set by hand here, once the widgets exist.
    m_rows->setRowVisible(m_date, start.hasDate);
    showTypeTexts();
    fillCategories();
    showAddingCategory(false);
}

void PurchaseEditor::addTitles(QVBoxLayout *column)
{
    auto *titles = new QVBoxLayout();
    titles->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Receipt Details"), this);
    title->setFont(NolvarisFonts::ui(24, QFont::Bold));
    titles->addWidget(title);
    titles->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Check the original receipt while correcting the details."), NolvarisFonts::ui(13), this));
    column->addLayout(titles);
}

// The fields in a scrolling form, with the validation message below them.
QWidget *PurchaseEditor::makeDetailsColumn(const VeskReceipt &receipt, const PurchaseEditing::Start &start)
{
    auto *right = new QWidget(this);
    right->setFixedWidth(480);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(12);
    auto *scroll = new QScrollArea(right);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *form = new QWidget();
    // The name lets the style sheet match this widget alone; a bare background rule would also
    // reach the fields inside it.
    form->setObjectName(QStringLiteral("editorForm"));
    form->setStyleSheet(QStringLiteral("#editorForm { background: palette(alternate-base); border-radius: 10px; }"));
    m_rows = new QFormLayout(form);
    m_rows->setContentsMargins(16, 14, 16, 14);
    m_rows->setHorizontalSpacing(14);
    m_rows->setVerticalSpacing(10);
    m_rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_rows->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    addPurchaseRows(form, receipt, start);
    addCategoryRows(form, start);
    addNoteRows(form, receipt);

    scroll->setWidget(form);
    rightColumn->addWidget(scroll, 1);
    // Placed outside the scroll area so that the message can be seen at any scroll position. It
    // stays hidden until save() is refused.
    m_validation = new QLabel(right);
    m_validation->setWordWrap(true);
    m_validation->setStyleSheet(QStringLiteral("color: #e5484d;"));
    m_validation->hide();
    rightColumn->addWidget(m_validation);
    return right;
}

// Adds one row across both form columns, a check box with its help text. The box is set before it
// is returned, so handlers that callers connect afterwards do not run for the starting value.
QCheckBox *PurchaseEditor::addCheckRow(QWidget *form, const QString &text, bool checked, const QString &help)
{
    auto *row = new QWidget(form);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *box = new QCheckBox(text, row);
    box->setChecked(checked);
    layout->addWidget(box);
    layout->addWidget(editorHelp(help, row), 1);
    m_rows->addRow(row);
    return box;
}

// Merchant, type, date, amount and classification.
void PurchaseEditor::addPurchaseRows(QWidget *form, const VeskReceipt &receipt, const PurchaseEditing::Start &start)
{
    m_merchant = new QLineEdit(receipt.merchant.value_or(QString()), form);
    // textEdited comes from typing only. A receipt without a merchant shows an empty field but
    // keeps "no value" until the user edits it; clearing a typed name then leaves an empty string.
    connect(m_merchant, &QLineEdit::textEdited, this, [this](const QString &text) { m_purchase.merchant = text; });
    m_rows->addRow(QStringLiteral("Merchant / Provider"), m_merchant);

    m_type = new QComboBox(form);
    // Entries are added in the order of allReceiptTypes(), so a combo index is also an index into
    // that list. The handler below depends on this, and sorting the combo alone would store wrong
    // types.
    for (const VeskReceipt::ReceiptType type : VeskReceipt::allReceiptTypes())
        m_type->addItem(VeskReceipt::title(type), int(type));
    m_type->setCurrentIndex(int(VeskReceipt::allReceiptTypes().indexOf(receipt.receiptType)));
    // Connected after the starting index is set: the handler calls showTypeTexts(), which uses the
    // amount label and note that are created further down.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_purchase.receiptType = VeskReceipt::allReceiptTypes().at(index);
        showTypeTexts();
    });
    m_rows->addRow(QStringLiteral("Receipt Type"), m_type);

    m_hasDate = addCheckRow(form, QStringLiteral("Receipt date known"), start.hasDate,
                            QStringLiteral("Uncheck when the date is unknown."));

    // Created even when the date is unknown, so that ticking the box has a value ready to show.
    m_date = new QDateEdit(m_dateValue.date(), form);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    // Replaces the day and keeps the time and time zone. A receipt from 3 March 14:30 moved to 5
    // March becomes 5 March 14:30.
    connect(m_date, &QDateEdit::dateChanged, this,
            [this](const QDate &date) { m_dateValue = QDateTime(date, m_dateValue.time(), m_dateValue.timeZone()); });
    m_rows->addRow(QStringLiteral("Date"), m_date);
    // Unticking hides the row but leaves m_dateValue as it was, so ticking again brings the same
    // date back. save() passes the tick along with the date.
    connect(m_hasDate, &QCheckBox::toggled, this, [this](bool on) { m_rows->setRowVisible(m_date, on); });

    // Kept as plain text while editing, with no handler; save() hands it over for checking. The
    // label beside it is empty until showTypeTexts() fills it.
    m_amount = new QLineEdit(start.amountText, form);
    m_amountLabel = new QLabel(form);
    m_rows->addRow(m_amountLabel, m_amount);
    m_amountNote = editorHelp(QString(), form);
    m_rows->addRow(m_amountNote);

    m_classification = new QComboBox(form);
    for (const VeskReceipt::Classification value : VeskReceipt::allClassifications())
        m_classification->addItem(VeskReceipt::title(value), int(value));
    // Uses the same index rule as the receipt type: combo order and allClassifications() must
    // match.
    m_classification->setCurrentIndex(int(VeskReceipt::allClassifications().indexOf(receipt.classification)));
    connect(m_classification, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_purchase.classification = VeskReceipt::allClassifications().at(index); });
    m_rows->addRow(QStringLiteral("Classification"), m_classification);
    m_rows->addRow(editorHelp(
        QStringLiteral("Business, Personal, or Unclassified is all you need. Detailed categories are optional."), form));
}

// "Category (optional)": the disclosure and, below it, the category and adding a custom one.
void PurchaseEditor::addCategoryRows(QWidget *form, const PurchaseEditing::Start &start)
{
    m_disclosure = new QToolButton(form);
    m_disclosure->setText(QStringLiteral("Category (optional)"));
    m_disclosure->setCheckable(true);
    m_disclosure->setChecked(start.showingCategoryDetails);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    // The toggled handler is connected at the end of this method, after the starting state is set,
    // so the arrow here and the group's visibility below are set directly.
    m_disclosure->setArrowType(start.showingCategoryDetails ? Qt::DownArrow : Qt::RightArrow);
    m_rows->addRow(m_disclosure);

    m_categoryGroup = new QWidget(form);
    auto *categoryRows = new QFormLayout(m_categoryGroup);
    categoryRows->setContentsMargins(18, 0, 0, 0);
    categoryRows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_category = new QComboBox(m_categoryGroup);
    connect(m_category, &QComboBox::currentIndexChanged, this, [this] {
        // fillCategories() changes the index as it clears and refills the box. Without this
        // return, the clearing would look like choosing no category, reset m_purchase.category and
        // start another refill.
        if (m_filling)
            return;
        const QString value = m_category->currentData().toString();
        // "None" carries an empty string as its data, which is stored as no category at all and
        // not as an empty name.
        if (value.isEmpty())
            m_purchase.category.reset();
        else
            m_purchase.category = value;
        // The options depend on the current category as well as on the stored names, so a new
        // choice means building them again.
        fillCategories();
    });
    categoryRows->addRow(QStringLiteral("Category"), m_category);
    m_addCategory = new QPushButton(QStringLiteral("Add Custom Category…"), m_categoryGroup);
    // Push buttons of a dialog would otherwise take Return from every field.
    m_addCategory->setAutoDefault(false);
    connect(m_addCategory, &QPushButton::clicked, this, [this] { showAddingCategory(true); });
    categoryRows->addRow(m_addCategory);
    m_newCategoryRow = new QWidget(m_categoryGroup);
    auto *newRow = new QHBoxLayout(m_newCategoryRow);
    newRow->setContentsMargins(0, 0, 0, 0);
    m_newCategory = new QLineEdit(m_newCategoryRow);
    m_newCategory->setPlaceholderText(QStringLiteral("New category name"));
    m_newCategory->setAccessibleName(QStringLiteral("New category name"));
    m_useCategory = new QPushButton(QStringLiteral("Use Category"), m_newCategoryRow);
    m_useCategory->setEnabled(false);
    m_useCategory->setAutoDefault(false);
    // The button follows the same check that useCustomCategory() applies, so it is enabled just
    // when the typed text yields a category name.
    connect(m_newCategory, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_useCategory->setEnabled(PurchaseEditing::typedCategory(text).has_value()); });
    connect(m_useCategory, &QPushButton::clicked, this, &PurchaseEditor::useCustomCategory);
    newRow->addWidget(m_newCategory, 1);
    newRow->addWidget(m_useCategory);
    categoryRows->addRow(m_newCategoryRow);
    m_rows->addRow(m_categoryGroup);
    m_categoryGroup->setVisible(start.showingCategoryDetails);
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_categoryGroup->setVisible(open);
    });
}

// Notes and "Flag for Review".
void PurchaseEditor::addNoteRows(QWidget *form, const VeskReceipt &receipt)
{
    m_notes = new QLineEdit(receipt.note, form);
    // Notes are copied as typed, without trimming here.
    connect(m_notes, &QLineEdit::textEdited, this, [this](const QString &text) { m_purchase.note = text; });
    m_rows->addRow(QStringLiteral("Notes"), m_notes);

    m_review = addCheckRow(form, QStringLiteral("Flag for Review"), receipt.needsReview,
                           QStringLiteral("Check to mark this receipt for follow-up."));
    connect(m_review, &QCheckBox::toggled, this, [this](bool on) { m_purchase.needsReview = on; });
}

// "Remove Record" at the leading edge; "Cancel" and "Save Receipt" at the trailing one.
void PurchaseEditor::addFooter(QVBoxLayout *column)
{
    auto *footer = new QHBoxLayout();
    auto *remove = new NolvarisButton(QStringLiteral("Remove Record"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, this);
    remove->setObjectName(QStringLiteral("RemoveRecordButton"));
    remove->setDestructive(true);
    // Opens the question first; the remove callback runs only from its confirming button.
    connect(remove, &QAbstractButton::clicked, this, &PurchaseEditor::askToRemove);
    footer->addWidget(remove);
    footer->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, this);
    // Closes without calling a callback. The edits exist only in this dialog's own copy, so the
    // caller's receipt stays as it was.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    auto *saveButton = new NolvarisButton(QStringLiteral("Save Receipt"), QString(), NolvarisButton::Style::prominent,
                                          NolvarisButton::Size::regular, this);
    connect(saveButton, &QAbstractButton::clicked, this, &PurchaseEditor::save);
    footer->addWidget(saveButton);
    column->addLayout(footer);
}

QStringList PurchaseEditor::categoryOptions() const
{
    return PurchaseEditing::categoryOptions(m_categories, m_purchase.category);
}

// Rebuilds the combo from the options and selects the current category. m_filling must be set
// around all of it, since clearing, adding and selecting each can emit the index signal.
void PurchaseEditor::fillCategories()
{
    m_filling = true;
    m_category->clear();
    m_category->addItem(QStringLiteral("None"), QString());
    for (const QString &name : categoryOptions())
        m_category->addItem(name, name);
    const QString current = m_purchase.category.value_or(QString());
    const int index = m_category->findData(current);
    // findData() gives -1 for a value that is not listed, which std::max turns into 0, the "None"
    // entry. With no category the empty value finds that same entry, and the first real name is at
    // 1.
    m_category->setCurrentIndex(std::max(0, index));
    m_filling = false;
}

// Runs at the start and after each change of type. A type without a note hides the note label, so
// no empty line is left with text from the type before.
void PurchaseEditor::showTypeTexts()
{
    m_amountLabel->setText(PurchaseEditing::amountLabel(m_purchase.receiptType));
    const std::optional<QString> note = PurchaseEditing::amountNote(m_purchase.receiptType);
    m_amountNote->setText(note.value_or(QString()));
    m_amountNote->setVisible(note.has_value());
}

// Shows either the button or the input row, never both, and moves the focus to the input when it
// opens.
void PurchaseEditor::showAddingCategory(bool adding)
{
    m_addCategory->setVisible(!adding);
    m_newCategoryRow->setVisible(adding);
    if (adding)
        m_newCategory->setFocus();
}

// Checks the text again, then puts the name in the working copy only. The list is refilled after
// that, because the options are built from the copy's category. Whether the name counts as new is
// decided in save().
void PurchaseEditor::useCustomCategory()
{
    const std::optional<QString> name = PurchaseEditing::typedCategory(m_newCategory->text());
    if (!name)
        return;
    m_purchase.category = *name;
    fillCategories();
    showAddingCategory(false);
}

void PurchaseEditor::save()
{
    // The unchanged m_categories go along so that the result can name a category to be added.
    const PurchaseEditing::Saved saved = PurchaseEditing::save(m_purchase, m_amount->text(), m_hasDate->isChecked(),
                                                               m_dateValue, m_categories, QDateTime::currentDateTime());
    // A refusal leaves m_purchase and the fields as they are, so the user can correct the entry
    // and save again.
    if (saved.validationMessage) {
        m_validationMessage = saved.validationMessage;
        m_validation->setText(*saved.validationMessage);
        m_validation->show();
        return;
    }
    // From here on the result must hold a receipt, as it is read without a check. Keeping it means
    // a second save starts from what was handed over.
    m_purchase = *saved.receipt;
    m_onSave(*saved.receipt, saved.newCategory);
}

void PurchaseEditor::askToRemove()
{
    // A pointer that is set means the question is already open, so a second click does not stack
    // another one.
    if (m_confirmation)
        return;
    m_confirmation = NolvarisPrompts::messageBox(
        QMessageBox::Warning, QStringLiteral("Remove this receipt record?"),
        QStringLiteral("The receipt record will be removed. Original receipt files are kept."), 340, this);
    QPushButton *remove = m_confirmation->addButton(QStringLiteral("Remove Record"), QMessageBox::DestructiveRole);
    NolvarisPrompts::markDestructive(remove);
    QPushButton *cancel = m_confirmation->addButton(QMessageBox::Cancel);
    // Escape and Return both end in Cancel, so removing takes a deliberate choice.
    m_confirmation->setEscapeButton(cancel);
    m_confirmation->setDefaultButton(cancel);
    connect(remove, &QPushButton::clicked, this, [this] { m_onRemove(m_purchase.id); });
    // Comes after either answer. deleteLater() is used because the box may still be delivering the
    // click, and clearing the pointer allows the question to be asked again.
    connect(m_confirmation, &QMessageBox::finished, this, [this] {
        m_confirmation->deleteLater();
        m_confirmation = nullptr;
    });
    // open() returns at once and does not wait for an answer, so the outcome arrives through the
    // connections above, which must be made first.
    m_confirmation->open();
}
