/*
 * Turns a receipt into the editor's starting values and the edited values back into a record,
 * without touching the store. start() fills the fields; save() parses the amount, and either
 * refuses with a message or returns the changed record together with any category to be added. The
 * category functions share one comparison that ignores case, so a name differing only in case
 * counts as known.
 */
#include "receipts/PurchaseEditing.h"

#include "receipts/ReceiptAmounts.h"

namespace PurchaseEditing {

namespace {
bool containsIgnoringCase(const QStringList &names, const QString &name)
{
    const QString lowered = name.toLower();
    for (const QString &candidate : names) {
        if (candidate.toLower() == lowered)
            return true;
    }
    return false;
}
} // namespace

const QStringList &builtInCategories()
{
    static const QStringList names = {
        QStringLiteral("Computer & Technology"), QStringLiteral("Office"), QStringLiteral("Vehicle"),
        QStringLiteral("Travel"), QStringLiteral("Meals"), QStringLiteral("Equipment"), QStringLiteral("Home"),
        QStringLiteral("Medical"), QStringLiteral("Education"), QStringLiteral("Other"),
    };
    return names;
}

QStringList categoryOptions(const QStringList &customCategories, const std::optional<QString> &current)
{
    QStringList all = builtInCategories() + customCategories;
    if (current)
        all.append(*current);
    QStringList options;
    // Earlier names win, so the order of joining decides the spelling: custom "office" and "Tools"
    // with a current "tools" add just "Tools" after the built-in names.
    for (const QString &name : std::as_const(all)) {
        if (!containsIgnoringCase(options, name))
            options.append(name);
    }
    return options;
}

std::optional<QString> newCustomCategory(const std::optional<QString> &category, const QStringList &customCategories)
{
    if (!category)
        return std::nullopt;
    const QString trimmed = category->trimmed();
    if (!containsIgnoringCase(categoryOptions(customCategories, category), trimmed))
        return std::nullopt;
    if (containsIgnoringCase(customCategories, trimmed) || containsIgnoringCase(builtInCategories(), trimmed))
        return std::nullopt;
    return trimmed;
}

std::optional<QString> typedCategory(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString amountLabel(VeskReceipt::ReceiptType type)
{
    switch (type) {
    case VeskReceipt::ReceiptType::purchase: return QStringLiteral("Total paid ($)");
    case VeskReceipt::ReceiptType::refund: return QStringLiteral("Amount refunded ($)");
    // Every type other than purchase and refund lands here, matching the default note in
    // amountNote().
    default: return QStringLiteral("Amount (optional, $)");
    }
}

std::optional<QString> amountNote(VeskReceipt::ReceiptType type)
{
    switch (type) {
    case VeskReceipt::ReceiptType::purchase: return std::nullopt;
    case VeskReceipt::ReceiptType::refund:
        return QStringLiteral("Refunds reduce recorded spending in the selected classification. Enter the money "
                              "received as a positive amount.");
    default:
        return QStringLiteral("This receipt is retained as documentation and does not change spending totals.");
    }
}

Start start(const VeskReceipt &receipt, const QDateTime &now)
{
    Start values;
    values.amountText = receipt.totalCents ? ReceiptAmounts::editText(*receipt.totalCents) : QString();
    values.hasDate = receipt.purchaseDate.has_value();
    // A receipt without a date still gets a usable value, so that switching the date on starts
    // from now. While hasDate stays false, save() ignores it.
    values.dateValue = receipt.purchaseDate.value_or(now);
    values.showingCategoryDetails = receipt.category && !receipt.category->isEmpty();
    return values;
}

// Works on its own copy of the record, so a refusal leaves the caller's untouched. The amount is
// judged first, and a refused one returns before any field is changed.
Saved save(VeskReceipt purchase, const QString &amountText, bool hasDate, const QDateTime &dateValue,
           const QStringList &customCategories, const QDateTime &now)
{
    const ReceiptAmounts::Entry entry = ReceiptAmounts::parse(amountText);
    switch (entry.outcome) {
    case ReceiptAmounts::Entry::Outcome::notAnAmount: return {std::nullopt, std::nullopt, ReceiptAmounts::notAnAmountMessage};
    case ReceiptAmounts::Entry::Outcome::tooLarge: return {std::nullopt, std::nullopt, ReceiptAmounts::tooLargeMessage};
    // An emptied field removes an earlier total instead of keeping it.
    case ReceiptAmounts::Entry::Outcome::empty: purchase.totalCents.reset(); break;
    case ReceiptAmounts::Entry::Outcome::amount: purchase.totalCents = entry.cents; break;
    }
    if (hasDate)
        purchase.purchaseDate = dateValue;
    else
        purchase.purchaseDate.reset();
    const std::optional<QString> category = newCustomCategory(purchase.category, customCategories);
    // PurchasesState::applyRecognition() compares this stamp with the one read when recognition
    // began. A save made in between therefore keeps the user's values.
    purchase.modifiedAt = now;
    return {purchase, category, std::nullopt};
}

} // namespace PurchaseEditing
