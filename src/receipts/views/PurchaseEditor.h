/*
 * Declares the dialog that lets a person correct one receipt's details, and the two callbacks
 * through which its outcome leaves. Edits belong to a private `VeskReceipt` copy, and the receipt
 * passed to the constructor comes in by const reference, so the caller's record changes only if
 * its own callback changes it. The form is assembled by private build steps that share the widget
 * pointers below, and these pointers are also readable from outside so that checks can drive the
 * controls directly.
 */
#pragma once
#include "receipts/VeskReceipt.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class NolvarisButton;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;
class ReceiptOriginalPreview;

namespace PurchaseEditing {
// Declared by name only, which is enough for the references taken by the build steps below; code
// that reads its fields needs the full definition.
struct Start;
}

// The sheet that corrects one receipt's details beside its original. It edits its own copy and hands the result
// to `onSave`, or the record's id to `onRemove`; the window stores and closes.
class PurchaseEditor : public QDialog
{
    Q_OBJECT
public:
    using OnSave = std::function<void(const VeskReceipt &receipt, const std::optional<QString> &newCategory)>;
    using OnRemove = std::function<void(const QUuid &id)>;

    // Both callbacks are taken by value, so the dialog keeps its own `std::function` objects.
    // Whatever they capture by reference or pointer must live as long as the dialog can call them.
    PurchaseEditor(const VeskReceipt &receipt, const QStringList &categories, OnSave onSave, OnRemove onRemove,
                   QWidget *parent = nullptr);

    // "Save Receipt", "Use Category", and the removal's two steps.
    void save();
    void useCustomCategory();
    void askToRemove();

    // Returns a reference into the dialog, so copy the receipt if it must outlive the sheet.
    const VeskReceipt &purchase() const { return m_purchase; }
    std::optional<QString> validationMessage() const { return m_validationMessage; }
    QStringList categoryOptions() const;

    // The controls, for checks.
    QLineEdit *merchantField() const { return m_merchant; }
    QComboBox *typePicker() const { return m_type; }
    QCheckBox *dateKnownBox() const { return m_hasDate; }
    QDateEdit *datePicker() const { return m_date; }
    QLineEdit *amountField() const { return m_amount; }
    QLabel *amountLabel() const { return m_amountLabel; }
    QLabel *amountNote() const { return m_amountNote; }
    QComboBox *classificationPicker() const { return m_classification; }
    QComboBox *categoryPicker() const { return m_category; }
    QPushButton *addCategoryButton() const { return m_addCategory; }
    QLineEdit *newCategoryField() const { return m_newCategory; }
    QPushButton *useCategoryButton() const { return m_useCategory; }
    QLineEdit *notesField() const { return m_notes; }
    QCheckBox *reviewBox() const { return m_review; }
    QLabel *validationLabel() const { return m_validation; }
    // Starts out null, so test the pointer before using it.
    QMessageBox *removalConfirmation() const { return m_confirmation; }
    ReceiptOriginalPreview *originalPreview() const { return m_preview; }
    QToolButton *categoryDisclosure() const { return m_disclosure; }
    QWidget *categoryGroup() const { return m_categoryGroup; }

private:
    // The sheet's parts, built in order from the top.
    void addTitles(QVBoxLayout *column);
    QWidget *makeDetailsColumn(const VeskReceipt &receipt, const PurchaseEditing::Start &start);
    void addPurchaseRows(QWidget *form, const VeskReceipt &receipt, const PurchaseEditing::Start &start);
    void addCategoryRows(QWidget *form, const PurchaseEditing::Start &start);
    void addNoteRows(QWidget *form, const VeskReceipt &receipt);
    // A check box with its help beside it, as a whole row of the form.
    QCheckBox *addCheckRow(QWidget *form, const QString &text, bool checked, const QString &help);
    void addFooter(QVBoxLayout *column);

    void fillCategories();
    void showTypeTexts();
    void showAddingCategory(bool adding);

    VeskReceipt m_purchase;
    QStringList m_categories;
    OnSave m_onSave;
    OnRemove m_onRemove;
    // An empty optional means there is no message, which is different from a message with empty
    // text.
    std::optional<QString> m_validationMessage;
    bool m_filling = false;

    // The widget pointers from here on begin as null, so the build steps that set them must run
    // before anything dereferences them.
    QFormLayout *m_rows = nullptr;
    ReceiptOriginalPreview *m_preview = nullptr;
    QLineEdit *m_merchant = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_hasDate = nullptr;
    QDateEdit *m_date = nullptr;
    QWidget *m_dateRow = nullptr;
    // Kept apart from the date control, which edits only a calendar date, while this type also
    // carries a time of day.
    QDateTime m_dateValue;
    QLineEdit *m_amount = nullptr;
    QLabel *m_amountLabel = nullptr;
    QLabel *m_amountNote = nullptr;
    QComboBox *m_classification = nullptr;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_categoryGroup = nullptr;
    QComboBox *m_category = nullptr;
    QPushButton *m_addCategory = nullptr;
    QWidget *m_newCategoryRow = nullptr;
    QLineEdit *m_newCategory = nullptr;
    QPushButton *m_useCategory = nullptr;
    QLineEdit *m_notes = nullptr;
    QCheckBox *m_review = nullptr;
    QLabel *m_validation = nullptr;
    QMessageBox *m_confirmation = nullptr;
};
