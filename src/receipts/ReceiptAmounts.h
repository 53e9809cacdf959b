#pragma once
#include <QLocale>
#include <QString>

// Dollar amounts of receipts as the user reads and types them; always exact, never through floating point.
namespace ReceiptAmounts {

// Sums of many amounts: wide enough that no sum of 64-bit cents overflows.
using WideCents = __int128;

// The amount field's text for stored cents: "12.34", "0.05", "-5.00", written from the integer itself.
QString editText(qint64 cents);

// What a typed amount reads as.
struct Entry
{
    enum class Outcome {
        empty,       // blank: no amount
        amount,      // `cents` holds the amount
        notAnAmount, // not a number, or below zero
        tooLarge,    // more cents than a signed 64-bit integer holds
    };
    Outcome outcome = Outcome::empty;
    qint64 cents = 0;
};

// Reads a typed amount: trimmed, every "," and then every "$" removed, read with a full stop as the decimal
// mark, rounded to whole cents with halves away from zero.
Entry parse(const QString &text);

inline const QString notAnAmountMessage = QStringLiteral("Enter a valid, non-negative dollar amount.");
inline const QString tooLargeMessage = QStringLiteral("This amount is too large.");

// Cents as US dollars in the locale's currency format (separators, symbol place, negative form).
QString moneyText(WideCents cents, const QLocale &locale = QLocale());

} // namespace ReceiptAmounts
