#pragma once
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// One receipt of the ledger.
struct VeskReceipt
{
    enum class Classification { unclassified, business, personal };
    enum class ReceiptType { purchase, returnReceipt, refund, shippingDropoff, service, other };

    QUuid id;
    ReceiptType receiptType = ReceiptType::purchase;
    std::optional<QUuid> sourceVeskID;
    std::optional<QString> originalFilePath;
    std::optional<QString> merchant;
    std::optional<QDateTime> purchaseDate;
    // Whole cents.
    std::optional<qint64> totalCents;
    Classification classification = Classification::unclassified;
    std::optional<QString> category;
    bool needsReview = true;
    QString note;
    QDateTime importedAt;
    // Stamped by the store on every write.
    QDateTime modifiedAt;

    bool operator==(const VeskReceipt &other) const = default;

    // In the order of every menu and summary.
    static const QVector<Classification> &allClassifications();
    static const QVector<ReceiptType> &allReceiptTypes();

    // The stored text of a case.
    static QString rawValue(Classification classification);
    static QString rawValue(ReceiptType type);
    // The user-facing name of a case.
    static QString title(Classification classification);
    static QString title(ReceiptType type);
    // The case whose stored text is exactly `raw`; none for any other text.
    static std::optional<Classification> classificationFromRaw(const QString &raw);
    static std::optional<ReceiptType> receiptTypeFromRaw(const QString &raw);
};
