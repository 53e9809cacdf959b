/*
 * Checks the binary property list writer in two ways: by reading its output back with a separate
 * reader, and by comparing the smallest output byte for byte. The values are chosen at the sizes
 * where the format changes its encoding.
 */
#include "BackupTestSupport.h"
#include "PropertyListReader.h"
#include "backup/BinaryPropertyList.h"

#include <gtest/gtest.h>

namespace {

// Gives 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. Neighbouring bytes
// differ, so data read from a shifted offset does not match.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 256);
    return bytes;
}

} // namespace

TEST(BinaryPropertyList, IntegersAndDataOfEverySizeReadBack)
{
    // Integers take 1, 2, 4 or 8 bytes: 255 is the last to fit one byte, 256 needs two, 65536 four
    // and 2^32 eight. Data up to 14 bytes has its length in the marker, while 15 and more need a
    // separate count. The 70000 bytes push whatever follows them past what a two-byte offset can
    // reach.
    const BinaryPropertyList::Dictionary dictionary{
        {"zero", qint64(0)},
        {"one", qint64(1)},
        {"byte", qint64(255)},
        {"two bytes", qint64(256)},
        {"four bytes", qint64(65536)},
        {"eight bytes", qint64(1) << 32},
        {"negative", qint64(-1)},
        {"empty data", QByteArray()},
        {"fourteen", pattern(14)},
        {"fifteen", pattern(15)},
        {"long", pattern(300)},
        {"longer", pattern(70000)},
        {QString::fromUtf8("gr\u00fc\u00df"), qint64(7)},
    };
    const QByteArray bytes = BinaryPropertyList::serialize(dictionary);
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    const auto read = PropertyListReader::readDictionary(bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), dictionary.size());
    for (const auto &[key, value] : dictionary) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(read->contains(key));
        if (const auto *number = std::get_if<qint64>(&value)) {
            // The type is checked first because QVariant would convert another type to a number
            // without complaint.
            EXPECT_EQ(read->value(key).typeId(), QMetaType::LongLong);
            EXPECT_EQ(read->value(key).toLongLong(), *number);
        } else {
            EXPECT_EQ(read->value(key).typeId(), QMetaType::QByteArray);
            EXPECT_EQ(read->value(key).toByteArray(), std::get<QByteArray>(value));
        }
    }
}

// 200 keys, 200 values and the dictionary make 401 objects, more than a one-byte reference can
// number. The values are all different, so sharing equal ones would not bring the count down.
TEST(BinaryPropertyList, ManyObjectsWidenTheReferences)
{
    BinaryPropertyList::Dictionary dictionary;
    for (int i = 0; i < 200; ++i)
        dictionary.append({QStringLiteral("key%1").arg(i), qint64(i * 1000)});
    const auto read = PropertyListReader::readDictionary(BinaryPropertyList::serialize(dictionary));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 200);
    EXPECT_EQ(read->value("key199").toLongLong(), 199000);
    EXPECT_EQ(read->value("key0").toLongLong(), 0);
}

TEST(BinaryPropertyList, TheSmallestDictionaryIsExact)
{
    // Header, dictionary of one pair, key "a", value 1, offset table, 32-byte trailer.
    const QByteArray expected = QByteArray("bplist00") + QByteArray::fromHex("d1 01 02 51 61 10 01 08 0b 0d"
                                                                              "000000000000 01 01"
                                                                              "0000000000000003"
                                                                              "0000000000000000"
                                                                              "000000000000000f");
    // The objects start at 8, 8 + 3 = 11 (0b) and 11 + 2 = 13 (0d), and the offset table at 15
    // (0f), the trailer's last number. Hex on both sides keeps a failure readable.
    EXPECT_EQ(BinaryPropertyList::serialize({{"a", qint64(1)}}).toHex(), expected.toHex());
}
