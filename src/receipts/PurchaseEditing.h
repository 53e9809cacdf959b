#pragma once
#include "receipts/VeskReceipt.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// The receipt editor's rules, free of widgets: categories, the amount field and what a save changes.
namespace PurchaseEditing {

// Offered on every receipt, in this order.
const QStringList &builtInCategories();

// The category picker's names: built-in, then the custom ones, then the receipt's own; each name once
// (ignoring case), written as first met.
QStringList categoryOptions(const QStringList &customCategories, const std::optional<QString> &current);

// The trimmed category when it is one the store does not know yet (neither built in nor custom).
std::optional<QString> newCustomCategory(const std::optional<QString> &category, const QStringList &customCategories);

// The typed name trimmed, or none when it is blank.
std::optional<QString> typedCategory(const QString &typed);

// The amount field's label and the note under it for a receipt type.
QString amountLabel(VeskReceipt::ReceiptType type);
std::optional<QString> amountNote(VeskReceipt::ReceiptType type);

// What the editor's fields start with for a record.
struct Start
{
    QString amountText;
    bool hasDate = false;
    QDateTime dateValue;
    bool showingCategoryDetails = false;
};
Start start(const VeskReceipt &receipt, const QDateTime &now);

// An accepted save gives the record and the new category to store; a refused one only the message.
struct Saved
{
    std::optional<VeskReceipt> receipt;
    std::optional<QString> newCategory;
    std::optional<QString> validationMessage;
};
Saved save(VeskReceipt purchase, const QString &amountText, bool hasDate, const QDateTime &dateValue,
           const QStringList &customCategories, const QDateTime &now);

} // namespace PurchaseEditing
