/*
 * Maps receipt classifications and types to their stored text and their titles, and stored text
 * back to the enum values. Two constant tables hold the texts; the conversions in both directions
 * search them, so a pair can't drift apart. The ordered lists are separate from the tables, so a
 * new enum value needs an entry in both.
 */
#include "receipts/VeskReceipt.h"

namespace {

struct ClassificationName
{
    VeskReceipt::Classification value;
    const char *raw;
    const char *title;
};

struct TypeName
{
    VeskReceipt::ReceiptType value;
    const char *raw;
    const char *title;
};

using C = VeskReceipt::Classification;
using T = VeskReceipt::ReceiptType;

// The first row is also what nameOf falls back to, so a value without a row would be stored and
// shown as unclassified.
constexpr ClassificationName classificationNames[] = {
    {C::unclassified, "unclassified", "Unclassified"},
    {C::business, "business", "Business"},
    {C::personal, "personal", "Personal"},
};

constexpr TypeName typeNames[] = {
    {T::purchase, "purchase", "Purchase"},
    {T::returnReceipt, "return", "Return"},
    {T::refund, "refund", "Refund"},
    {T::shippingDropoff, "shipping_dropoff", "Shipping / Drop-off"},
    {T::service, "service", "Service"},
    {T::other, "other", "Other"},
};

const ClassificationName &nameOf(C value)
{
    for (const auto &entry : classificationNames)
        if (entry.value == value)
            return entry;
    return classificationNames[0];
}

// A type without a row would likewise come out as a purchase, which the export counts as spending.
const TypeName &nameOf(T value)
{
    for (const auto &entry : typeNames)
        if (entry.value == value)
            return entry;
    return typeNames[0];
}

} // namespace

const QVector<VeskReceipt::Classification> &VeskReceipt::allClassifications()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const QVector<Classification> all{C::unclassified, C::business, C::personal};
    return all;
}

const QVector<VeskReceipt::ReceiptType> &VeskReceipt::allReceiptTypes()
{
    static const QVector<ReceiptType> all{T::purchase, T::returnReceipt, T::refund,
                                          T::shippingDropoff, T::service, T::other};
    return all;
}

QString VeskReceipt::rawValue(Classification classification)
{
    return QString::fromLatin1(nameOf(classification).raw);
}

QString VeskReceipt::rawValue(ReceiptType type)
{
    return QString::fromLatin1(nameOf(type).raw);
}

QString VeskReceipt::title(Classification classification)
{
    return QString::fromLatin1(nameOf(classification).title);
}

QString VeskReceipt::title(ReceiptType type)
{
    return QString::fromLatin1(nameOf(type).title);
}

// The comparison is case-sensitive: "business" is found, while the title "Business" gives nullopt.
std::optional<VeskReceipt::Classification> VeskReceipt::classificationFromRaw(const QString &raw)
{
    for (const auto &entry : classificationNames)
        if (raw == QLatin1String(entry.raw))
            return entry.value;
    return std::nullopt;
}

std::optional<VeskReceipt::ReceiptType> VeskReceipt::receiptTypeFromRaw(const QString &raw)
{
    for (const auto &entry : typeNames)
        if (raw == QLatin1String(entry.raw))
            return entry.value;
    return std::nullopt;
}
