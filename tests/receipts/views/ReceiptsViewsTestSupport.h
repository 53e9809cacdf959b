/*
 * Gives the receipt view tests their records, a library folder to store them in and a fixture with
 * a fixed locale. Tests build records with record() and may write them with storeRecords(), whose
 * store lives only for that call.
 */
#pragma once
#include "receipts/VeskReceipt.h"
#include "receipts/VeskReceiptStore.h"
#include "library/DatabaseTestSupport.h"
#include "support/TestEnvironment.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace ReceiptViewTesting {

inline QString library()
{
    return TestEnvironment::dataHome() + QStringLiteral("/Vesk");
}

// A null merchant or nullopt cents leaves that value out of the record. Purchase date and category
// are not set here, so a test that needs them adds them.
inline VeskReceipt record(const char *merchant, VeskReceipt::Classification classification,
                          VeskReceipt::ReceiptType type, std::optional<qint64> cents)
{
    VeskReceipt receipt;
    receipt.id = QUuid::createUuid();
    if (merchant)
        receipt.merchant = QString::fromUtf8(merchant);
    receipt.classification = classification;
    receipt.receiptType = type;
    receipt.totalCents = cents;
    receipt.needsReview = false;
    receipt.importedAt = DatabaseTesting::utc(2026, 1, 2);
    return receipt;
}

inline void storeRecords(const QVector<VeskReceipt> &records)
{
    VeskReceiptStore store(library());
    for (const VeskReceipt &receipt : records)
        store.upsert(receipt);
}

// Widget tests read money and dates in US English, whatever the machine's locale.
class ReceiptViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnvironment::resetFolders();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // The default locale is shared by the whole process, so it is set back for tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace ReceiptViewTesting
