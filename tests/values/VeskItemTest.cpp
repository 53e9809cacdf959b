/*
 * Pins down how items and groups are read from JSON, written back, compared, hashed and searched,
 * and how kinds and UUID texts are parsed. The JSON tests start from one valid object and its
 * matching item, change a copy, and compare the decoded result with the item changed in the same
 * way. Decoding is strict: a required key that is absent, or a value of the wrong form, yields no
 * item at all. Encoding then has to give back the same object, with absent optionals left out.
 */
#include "values/VeskGroup.h"
#include "values/VeskItem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Written in upper case because encoding produces that form, so encoded objects can be compared
// with these texts directly.
const char *const itemID = "6F1C3E52-1B7A-4C1E-9D2A-0A1B2C3D4E5F";
const char *const groupID = "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9";

// Sets every key, optional ones included, so a test can remove or replace a single key and know
// that nothing else causes the outcome.
QJsonObject validObject()
{
    return QJsonObject{{"id", itemID},
                       {"title", "Receipt"},
                       {"kind", "file"},
                       {"createdAt", "2024-03-05T14:07:00Z"},
                       {"text", "body"},
                       {"urlString", "https://example.org"},
                       {"filePath", "/data/Vesk/Items/receipt.pdf"},
                       {"searchableText", "ocr words"},
                       {"note", "paid"},
                       {"groupID", groupID},
                       {"sourceItemID", "11111111-2222-4333-8444-555555555555"}};
}

// The decoded counterpart of validObject(). The two must be changed together, or every case that
// expects a successful decode fails.
VeskItem validItem()
{
    return VeskItem{QUuid(itemID),
                    "Receipt",
                    VeskKind::file,
                    QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC),
                    QString("body"),
                    QString("https://example.org"),
                    QString("/data/Vesk/Items/receipt.pdf"),
                    "ocr words",
                    "paid",
                    QUuid(groupID),
                    QUuid("11111111-2222-4333-8444-555555555555")};
}

} // namespace

TEST(VeskItemJson, DecodingEdgeCases)
{
    using Change = std::function<void(QJsonObject &)>;
    using Expect = std::function<void(VeskItem &)>;
    // Each row edits the valid object, and its expectation makes the matching edit to the valid
    // item. An expectation that does nothing means the edited input still decodes to the same
    // item: 16:07 at +02:00 is 14:07 UTC, and an unknown key is ignored. Note and searchableText
    // must be present even when empty, while a null groupID counts as absent.
    const struct
    {
        const char *name;
        Change change;
        std::optional<Expect> expected; // none: decoding fails
    } cases[] = {
        {"unchanged", [](QJsonObject &) {}, Expect([](VeskItem &) {})},
        {"note missing", [](QJsonObject &o) { o.remove("note"); }, std::nullopt},
        {"note empty", [](QJsonObject &o) { o["note"] = ""; }, Expect([](VeskItem &i) { i.note = ""; })},
        {"note null", [](QJsonObject &o) { o["note"] = QJsonValue::Null; }, std::nullopt},
        {"searchableText missing", [](QJsonObject &o) { o.remove("searchableText"); }, std::nullopt},
        {"title a number", [](QJsonObject &o) { o["title"] = 3; }, std::nullopt},
        {"id missing", [](QJsonObject &o) { o.remove("id"); }, std::nullopt},
        {"id not a UUID", [](QJsonObject &o) { o["id"] = "6F1C3E52-1B7A-4C1E-9D2A-0A1B2C3D4E5"; }, std::nullopt},
        {"id in lower case", [](QJsonObject &o) { o["id"] = QString(itemID).toLower(); },
         Expect([](VeskItem &) {})},
        {"id in braces", [](QJsonObject &o) { o["id"] = QString("{%1}").arg(itemID); }, std::nullopt},
        {"kind video", [](QJsonObject &o) { o["kind"] = "video"; }, std::nullopt},
        {"kind in capitals", [](QJsonObject &o) { o["kind"] = "File"; }, std::nullopt},
        {"kind activity", [](QJsonObject &o) { o["kind"] = "activity"; },
         Expect([](VeskItem &i) { i.kind = VeskKind::activity; })},
        {"groupID null", [](QJsonObject &o) { o["groupID"] = QJsonValue::Null; },
         Expect([](VeskItem &i) { i.groupID.reset(); })},
        {"groupID not a UUID", [](QJsonObject &o) { o["groupID"] = "group"; }, std::nullopt},
        {"optionals missing",
         [](QJsonObject &o) {
             // These five keys are the optional ones, so leaving them all out still decodes, with
             // each field unset.
             for (const char *key : {"text", "urlString", "filePath", "groupID", "sourceItemID"})
                 o.remove(key);
         },
         Expect([](VeskItem &i) {
             i.text.reset();
             i.urlString.reset();
             i.filePath.reset();
             i.groupID.reset();
             i.sourceItemID.reset();
         })},
        {"text empty", [](QJsonObject &o) { o["text"] = ""; }, Expect([](VeskItem &i) { i.text = QString(); })},
        {"text of the wrong type", [](QJsonObject &o) { o["text"] = 5; }, std::nullopt},
        {"unknown key", [](QJsonObject &o) { o["color"] = "red"; }, Expect([](VeskItem &) {})},
        {"date with an offset", [](QJsonObject &o) { o["createdAt"] = "2024-03-05T16:07:00+02:00"; },
         Expect([](VeskItem &) {})},
        {"date with fractions", [](QJsonObject &o) { o["createdAt"] = "2024-03-05T14:07:00.5Z"; }, std::nullopt},
        {"date without a zone", [](QJsonObject &o) { o["createdAt"] = "2024-03-05T14:07:00"; }, std::nullopt},
        {"date as a number", [](QJsonObject &o) { o["createdAt"] = 731340420; }, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row keeps one row's edit from reaching the next.
        QJsonObject object = validObject();
        c.change(object);
        const auto decoded = VeskItem::fromJson(object);
        if (!c.expected) {
            EXPECT_FALSE(decoded.has_value());
            // A row that must fail has no item to compare, and its empty expectation must not be
            // dereferenced further down.
            continue;
        }
        ASSERT_TRUE(decoded.has_value());
        VeskItem expected = validItem();
        (*c.expected)(expected);
        EXPECT_TRUE(*decoded == expected);
    }
    // A JSON value that is no object at all is refused as well, not read as an object with missing
    // keys.
    EXPECT_FALSE(VeskItem::fromJson(QJsonValue("not an object")).has_value());
}

TEST(VeskItemJson, EncodingWritesUpperCaseIdsAndNoNullKeys)
{
    // Combines a lower-case id, a null optional and a missing optional, three inputs that decode
    // but must not be written back as they came.
    QJsonObject object = validObject();
    object["id"] = QString(itemID).toLower();
    object["groupID"] = QJsonValue::Null;
    object.remove("urlString");
    const auto decoded = VeskItem::fromJson(object);
    ASSERT_TRUE(decoded.has_value());

    const QJsonObject encoded = decoded->toJson();
    EXPECT_EQ(encoded.value("id").toString(), QString(itemID));
    EXPECT_FALSE(encoded.contains("groupID"));
    EXPECT_FALSE(encoded.contains("urlString"));
    EXPECT_EQ(encoded.value("createdAt").toString(), QString("2024-03-05T14:07:00Z"));
    // Goes over every written key, so a null under some other name would be caught too.
    for (const QString &key : encoded.keys())
        EXPECT_FALSE(encoded.value(key).isNull()) << key.toStdString();
}

TEST(VeskItemJson, DecodingThenEncodingGivesEveryFieldBack)
{
    // Leaves out three optionals, so the comparison also shows that absent keys do not come back
    // as nulls or empty texts.
    QJsonObject sparse = validObject();
    for (const char *key : {"text", "filePath", "sourceItemID"})
        sparse.remove(key);
    for (const QJsonObject &object : {validObject(), sparse}) {
        const auto decoded = VeskItem::fromJson(object);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->toJson(), object);
        // Goes through real JSON text this time, so anything lost in serialising and parsing would
        // show as a difference between the two items.
        const auto again = VeskItem::fromJson(QJsonDocument::fromJson(QJsonDocument(decoded->toJson()).toJson()).object());
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *decoded);
    }
}

TEST(VeskGroupJson, AllThreeKeysAreRequired)
{
    const QJsonObject object{{"id", groupID}, {"name", "Trips"}, {"createdAt", "2023-12-31T23:59:59Z"}};
    const auto group = VeskGroup::fromJson(object);
    ASSERT_TRUE(group.has_value());
    EXPECT_EQ(group->toJson(), object);
    for (const char *key : {"id", "name", "createdAt"}) {
        QJsonObject missing = object;
        // Each key is tried twice, first absent and then present but null, and both must be
        // refused. The copy is taken anew for each key, so the other two stay valid.
        missing.remove(key);
        EXPECT_FALSE(VeskGroup::fromJson(missing).has_value()) << key;
        missing[key] = QJsonValue::Null;
        EXPECT_FALSE(VeskGroup::fromJson(missing).has_value()) << key;
    }
}

TEST(VeskItem, CombinedSearchTextJoinsSixPartsAndLowerCases)
{
    VeskItem item{QUuid::createUuid(), "Hello World", VeskKind::text, QDateTime::currentDateTimeUtc(), {}, {}, {},
                  "", "", {}, {}};
    // Six parts are joined by five spaces, and empty or absent parts still keep their separators:
    // only the title has text here, so five spaces trail it.
    EXPECT_EQ(item.combinedSearchText(), QString("hello world     "));

    item = validItem();
    item.title = QString::fromUtf8("İSTANBUL Straße");
    // Shows the order of the parts: title, searchableText, note, text, URL, file path.
    // Lower-casing follows full Unicode rules, so the dotted capital İ becomes two code points, i
    // and U+0307, while ß stays as it is.
    EXPECT_EQ(item.combinedSearchText(),
              QString::fromUtf8("i\u0307stanbul straße ocr words paid body https://example.org "
                                "/data/vesk/items/receipt.pdf"));
}

TEST(VeskItem, EqualityCoversEveryFieldAndHashingFollowsIt)
{
    const VeskItem item = validItem();
    VeskItem copy = item;
    EXPECT_TRUE(copy == item);
    EXPECT_EQ(qHash(copy), qHash(item));

    copy.searchableText += " more";
    EXPECT_TRUE(copy != item);
    copy = item;
    // One copy has no text and the other has an empty one. They must differ, even though both add
    // nothing to the search text.
    copy.text = std::nullopt;
    VeskItem empty = item;
    empty.text = QString();
    EXPECT_TRUE(copy != empty);
    // The second element is built separately, so the set shrinks to one only if equal items also
    // hash alike.
    EXPECT_EQ((QSet<VeskItem>{item, validItem()}).size(), 1);

    const VeskGroup group{QUuid(groupID), "Trips", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)};
    VeskGroup renamed = group;
    EXPECT_EQ(qHash(renamed), qHash(group));
    renamed.name = "Travel";
    EXPECT_TRUE(renamed != group);
}

TEST(VeskKind, RawTextsAreExact)
{
    const QStringList raw{"text", "url", "image", "file", "activity"};
    ASSERT_EQ(allVeskKinds().size(), 5);
    // The order of allVeskKinds() matters here, because each kind is matched by index with its raw
    // text.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawText(allVeskKinds()[i]), raw[i]);
        EXPECT_EQ(veskKindFromRaw(raw[i]), allVeskKinds()[i]);
        // The view points into a temporary std::string, which lives until the full expression ends
        // and so outlasts the call.
        EXPECT_EQ(veskKindFromRaw(std::string_view(raw[i].toStdString())), allVeskKinds()[i]);
    }
    // Matching is exact: case is not folded and surrounding spaces are not trimmed, for either
    // overload.
    for (const char *other : {"Text", "video", "", " url", "url "}) {
        EXPECT_FALSE(veskKindFromRaw(QString::fromLatin1(other)).has_value()) << other;
        EXPECT_FALSE(veskKindFromRaw(std::string_view(other)).has_value()) << other;
    }
}

TEST(VeskItem, ParsesUuidTextsInEitherCaseAndNothingElse)
{
    const QUuid id("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}");
    for (const char *text : {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
                             "0a1B2c3D-4e5F-4a6B-8c7D-9e0F1a2B3c4D"}) {
        EXPECT_EQ(parseUuid(QString::fromLatin1(text)), id) << text;
        EXPECT_EQ(parseUuid(QLatin1StringView(text)), id) << text;
    }
    // The all-zero text parses successfully to a null QUuid, so callers must test the optional for
    // failure and not the id's isNull().
    EXPECT_EQ(parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
    // Several of these have the right length of 36 and fail on content: a hyphen moved to the end,
    // an underscore in place of a hyphen, the letter g, a leading space, and a superscript two as
    // the last character. Others are one character short or long, or wrapped in braces, which
    // QUuid's own constructor accepts.
    for (const char *text : {"", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d0",
                             "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}", "0a1b2c3d4e5f-4a6b-8c7d-9e0f1a2b3c4d-",
                             "0a1b2c3d-4e5f-4a6b-8c7d_9e0f1a2b3c4d", "0a1b2c3g-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
                             " a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4\xb2"}) {
        EXPECT_FALSE(parseUuid(QString::fromLatin1(text)).has_value()) << text;
        EXPECT_FALSE(parseUuid(QLatin1StringView(text)).has_value()) << text;
    }
    // A digit of another script is no hexadecimal digit.
    EXPECT_FALSE(parseUuid(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4") + QChar(0x0663)).has_value());
}
