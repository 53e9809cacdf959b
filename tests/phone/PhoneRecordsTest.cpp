/*
 * Checks the JSON records and file names exchanged with the phone: edit requests, the memories
 * sent to it and the receipts that answer its edits. One valid request is the base for the
 * decoding tests, and the altered cases change a single key of it, so a failure points at that
 * key. Dates travel as seconds since 2001-01-01 UTC, which the tests check in both directions. The
 * tests share nothing but that constant request, so their order does not matter.
 */
#include "PhoneTestSupport.h"
#include "support/QtPrinters.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

const QByteArray phoneRecordsRequest = R"({"id":"5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C",
"memoryID":"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0","createdAt":700000000.25,
"baseTitle":"Lake day","baseDetails":"","baseBody":"Swim","body":"Swim at dawn"})";

// The valid request with one key replaced by a JSON value, or dropped when `json` is empty.
QByteArray phoneRecordsRequestWith(const char *key, const char *json)
{
    QJsonObject object = QJsonDocument::fromJson(phoneRecordsRequest).object();
    // The value is wrapped in brackets so that a bare null or 7 parses as an array document, and
    // at(0) takes it out again. Text that does not parse yields an undefined value, and inserting
    // that removes the key, so a typo in a case would quietly test a missing key instead.
    if (QByteArray(json).isEmpty())
        object.remove(QLatin1String(key));
    else
        object.insert(QLatin1String(key), QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
    return phoneJson(object);
}

} // namespace

TEST(PhoneMemoryEdit, DecodesStrictly)
{
    struct Case { const char *name; QByteArray json; bool decodes; };
    // An optional key such as title may be null, but a base text must be there as a string, even
    // an empty one like baseDetails in the valid request. Wrong types are refused rather than
    // converted, while an unknown key does no harm.
    const Case cases[] = {
        {"valid", phoneRecordsRequest, true},
        {"title null", phoneRecordsRequestWith("title", "null"), true},
        {"extra key", phoneRecordsRequestWith("mood", R"("sunny")"), true},
        {"createdAt as text", phoneRecordsRequestWith("createdAt", R"("2023-03-08T10:00:00Z")"), false},
        {"createdAt null", phoneRecordsRequestWith("createdAt", "null"), false},
        {"no baseDetails", phoneRecordsRequestWith("baseDetails", ""), false},
        {"baseBody null", phoneRecordsRequestWith("baseBody", "null"), false},
        {"id not a UUID", phoneRecordsRequestWith("id", R"("5A0C5E6B")"), false},
        {"memoryID number", phoneRecordsRequestWith("memoryID", "7"), false},
        {"title number", phoneRecordsRequestWith("title", "7"), false},
        {"array", "[1]", false},
        {"not JSON", "edit", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NolvarisPhoneMemoryEdit::decode(c.json).has_value(), c.decodes) << c.name;
}

TEST(PhoneMemoryEdit, OptionalsAbsentOrNullMeanNoValue)
{
    const auto onlyBody = NolvarisPhoneMemoryEdit::decode(phoneRecordsRequest);
    const auto titleNull = NolvarisPhoneMemoryEdit::decode(phoneRecordsRequestWith("title", "null"));
    // Both results are dereferenced below, so an empty one has to end the test here; an EXPECT
    // would carry on into it.
    ASSERT_TRUE(onlyBody && titleNull);
    EXPECT_FALSE(onlyBody->title);
    EXPECT_FALSE(onlyBody->details);
    EXPECT_EQ(onlyBody->body, QStringLiteral("Swim at dawn"));
    EXPECT_FALSE(titleNull->title);
    EXPECT_EQ(onlyBody->memoryID, QUuid::fromString(QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0")));
    // 700000000.25 s is 8101 days and 73600.25 s after 2001-01-01: 8 March 2023, 20:26:40 and 250
    // ms. The fraction must survive as milliseconds.
    EXPECT_EQ(onlyBody->createdAt, QDateTime(QDate(2023, 3, 8), QTime(20, 26, 40, 250), Qt::UTC));
}

TEST(PhoneMemoryEdit, FileNamesNeedTheUpperCaseId)
{
    const QUuid id = QUuid::fromString(QStringLiteral("5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C"));
    EXPECT_EQ(NolvarisPhoneMemoryEdit::fileName(id), QStringLiteral("edit-5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C.enc"));
    EXPECT_EQ(NolvarisPhoneMemoryEditReceipt::fileName(id),
              QStringLiteral("edit-result-5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C.enc"));
    struct Case { const char *name; bool parses; };
    // Receipts share the "edit-" prefix with requests, so the rest of the name has to be exactly
    // an upper-case UUID without braces, then a lower-case ".enc". Inside the JSON a lower-case id
    // is accepted, as memoryID shows.
    const Case cases[] = {
        {"edit-5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C.enc", true},
        {"edit-5a0c5e6b-1d2e-4f3a-9b8c-7d6e5f4a3b2c.enc", false},
        {"edit-result-5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C.enc", false},
        {"edit-5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C.ENC", false},
        {"edit-{5A0C5E6B-1D2E-4F3A-9B8C-7D6E5F4A3B2C}.enc", false},
        {"edit-../../5A0C5E6B-1D2E-4F3A-9B8C-7D6E.enc", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NolvarisPhoneMemoryEdit::idFromFileName(QLatin1String(c.name)).has_value(), c.parses) << c.name;
}

TEST(PhoneMemory, EncodesEveryKeyAndLeavesAnAbsentAttachmentOut)
{
    NolvarisPhoneMemory memory;
    memory.id = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0"));
    memory.title = QStringLiteral(" Lake ");
    memory.kind = NolvarisPhoneMemory::kindLabel(VeskKind::url);
    memory.createdAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
    const QJsonObject object = memory.toJson();
    EXPECT_EQ(object.value(QStringLiteral("id")).toString(), QStringLiteral("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));
    EXPECT_EQ(object.value(QStringLiteral("kind")).toString(), QStringLiteral("Link"));
    EXPECT_EQ(object.value(QStringLiteral("createdAt")).toDouble(), 1.5);
    // A missing key would also read as an empty string, so the contains check below is what proves
    // that an empty body is still written.
    EXPECT_EQ(object.value(QStringLiteral("body")).toString(), QString());
    EXPECT_TRUE(object.contains(QStringLiteral("body")));
    EXPECT_FALSE(object.contains(QStringLiteral("attachmentName")));
    // The exact count catches a key added or lost; attachmentName would be the eighth.
    EXPECT_EQ(object.size(), 7);

    memory.attachmentName = QStringLiteral("photo.jpg");
    const auto back = NolvarisPhoneMemory::fromJson(memory.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->attachmentName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(back->createdAt, memory.createdAt);
    EXPECT_EQ(back->title, QStringLiteral(" Lake "));
}

TEST(PhoneMemory, KindLabels)
{
    // The label is not simply the enumerator with a capital: url becomes "Link".
    const std::pair<VeskKind, const char *> labels[] = {{VeskKind::text, "Text"}, {VeskKind::url, "Link"},
        {VeskKind::image, "Image"}, {VeskKind::file, "File"}, {VeskKind::activity, "Activity"}};
    for (const auto &[kind, label] : labels)
        EXPECT_EQ(NolvarisPhoneMemory::kindLabel(kind), QLatin1String(label));
}

TEST(PhoneMemoryEditReceipt, AnswersCarryTheirFixedTexts)
{
    const QUuid id = QUuid::createUuid();
    const QByteArray json = NolvarisPhoneMemoryEditReceipt::formattedText(id).encoded();
    const auto back = NolvarisPhoneMemoryEditReceipt::fromJson(QJsonDocument::fromJson(json).object());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->requestID, id);
    EXPECT_EQ(back->result, QStringLiteral("conflict"));
    EXPECT_EQ(back->explanation, QStringLiteral("This memory contains formatted text. Edit its body on the Mac."));
    // The encoded form is compact, without the line breaks of indented JSON. The round trip
    // compares UUID values, which know no letter case, so the byte search after this pins the id's
    // spelling to that of uuidText.
    EXPECT_FALSE(json.contains('\n'));
    EXPECT_TRUE(json.contains(uuidText(id).toLatin1()));
}
