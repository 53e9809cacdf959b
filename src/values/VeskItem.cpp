/*
 * Holds the value side of a memory: its kind names, UUID text, search text, equality, hash and
 * JSON form. toJson writes through rawText, uuidText and DateCoding::iso8601, and fromJson goes
 * back through their parsing counterparts, giving an item only if each field it reads passes. The
 * UUID and kind parsers are templates, so UTF-16 and Latin-1 text follow the same rules. Fields
 * are listed by hand in the comparison, the hash and both JSON directions, so a new field has to
 * be added to each.
 */
#include "values/VeskItem.h"

#include "values/DateCoding.h"
#include "values/HexDigits.h"

#include <QHash>
#include <QJsonValue>

QString rawText(VeskKind kind)
{
    switch (kind) {
    case VeskKind::text: return QStringLiteral("text");
    case VeskKind::url: return QStringLiteral("url");
    case VeskKind::image: return QStringLiteral("image");
    case VeskKind::file: return QStringLiteral("file");
    case VeskKind::activity: return QStringLiteral("activity");
    }
    // Reached only by a value outside the enum; it is written as text.
    return QStringLiteral("text");
}

namespace {
// Searches by way of rawText, so names are spelled in one place for both directions. The match is
// exact: "url" is found, "URL" is not.
template <typename Text>
std::optional<VeskKind> kindNamed(Text raw)
{
    for (VeskKind kind : allVeskKinds())
        if (rawText(kind) == raw)
            return kind;
    return std::nullopt;
}
} // namespace

std::optional<VeskKind> veskKindFromRaw(const QString &raw)
{
    return kindNamed(raw);
}

std::optional<VeskKind> veskKindFromRaw(std::string_view utf8)
{
    // The names are ASCII, so their UTF-8 bytes compare as Latin-1; nothing is allocated.
    return kindNamed(QLatin1StringView(utf8.data(), qsizetype(utf8.size())));
}

const QVector<VeskKind> &allVeskKinds()
{
    // A kind left out of this list can be written by rawText but not read back by veskKindFromRaw.
    static const QVector<VeskKind> kinds{VeskKind::text, VeskKind::url, VeskKind::image, VeskKind::file,
                                         VeskKind::activity};
    return kinds;
}

QString uuidText(const QUuid &id)
{
    // QUuid writes lower-case digits, hence the upper-casing.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void appendUuidText(QByteArray &out, const QUuid &id)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // 32 digits and 4 hyphens, with no terminating zero; append is given the length.
    char text[36];
    char *at = text;
    // Writes the highest digit first and keeps leading zeros: put(0x1F2, 4) shifts by 12, 8, 4 and
    // 0 and gives "01F2".
    const auto put = [&](quint64 value, int nibbles) {
        for (int shift = (nibbles - 1) * 4; shift >= 0; shift -= 4)
            *at++ = digits[(value >> shift) & 0xf];
    };
    put(id.data1, 8);
    *at++ = '-';
    put(id.data2, 4);
    *at++ = '-';
    put(id.data3, 4);
    *at++ = '-';
    // The fourth group is the first two bytes of data4: 0x8A and 0x3C give "8A3C". The other six
    // bytes make the last twelve digits.
    put((quint64(id.data4[0]) << 8) | id.data4[1], 4);
    *at++ = '-';
    for (int i = 2; i < 8; ++i)
        put(id.data4[i], 2);
    out.append(text, sizeof text);
}

namespace {
// 8-4-4-4-12 hexadecimal digits, read in one pass: memories, groups and faces are all named this way, and a
// library's load reads hundreds of thousands of them.
template <typename Text>
std::optional<QUuid> parseUuidText(Text text)
{
    // Keeps each at() below in range, and refuses the 38-character form with braces.
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int byte = 0;
    // Steps by one over a hyphen and by two over a digit pair. Each group has an even number of
    // digits, so no pair meets a hyphen, and the 32 digits fill the 16 bytes exactly.
    for (int i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text.at(i) != QLatin1Char('-'))
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigitValue(QChar(text.at(i)).unicode());
        const int low = hexDigitValue(QChar(text.at(i + 1)).unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        // "A7" gives 10 << 4 | 7 = 167.
        bytes[byte++] = uchar(high << 4 | low);
        i += 2;
    }
    // RFC 4122 order is the order of the digits in the text, so the bytes need no swapping.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), sizeof bytes));
}
} // namespace

std::optional<QUuid> parseUuid(const QString &text)
{
    return parseUuidText<QStringView>(text);
}

std::optional<QUuid> parseUuid(QLatin1StringView text)
{
    return parseUuidText(text);
}

QString fullLowercase(const QString &text)
{
    return text.toLower();
}

QString VeskItem::combinedSearchText() const
{
    // Absent fields join as empty strings, so the five separators stay: a memory with only the
    // title "Tea" gives "tea" and five spaces.
    const QString parts[] = {title, searchableText, note, text.value_or(QString()), urlString.value_or(QString()),
                             filePath.value_or(QString())};
    QString joined;
    for (int i = 0; i < 6; ++i) {
        if (i)
            joined += QLatin1Char(' ');
        joined += parts[i];
    }
    return fullLowercase(joined);
}

bool VeskItem::isLegacyProtected() const
{
    // The two markers begin alike: one pass over a long text finds either.
    const QLatin1String common("__vesk_secure_");
    // Takes up the search one character further after a near miss, so "__vesk_secure_x" does not
    // hide a real marker behind it. What follows the common part must be "_" or "credit_card__",
    // in this exact case.
    for (qsizetype at = searchableText.indexOf(common); at >= 0; at = searchableText.indexOf(common, at + 1)) {
        const QStringView rest = QStringView(searchableText).mid(at + common.size());
        if (rest.startsWith(u'_') || rest.startsWith(QLatin1String("credit_card__")))
            return true;
    }
    return false;
}

bool VeskItem::operator==(const VeskItem &other) const
{
    return id == other.id && title == other.title && kind == other.kind && createdAt == other.createdAt
        && text == other.text && urlString == other.urlString && filePath == other.filePath
        && searchableText == other.searchableText && note == other.note && groupID == other.groupID
        && sourceItemID == other.sourceItemID;
}

namespace {
// Hashing presence first tells an absent text from an empty one, which equality also holds apart.
template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    seed = qHashMulti(seed, value.has_value());
    return value ? qHash(*value, seed) : seed;
}
} // namespace

size_t qHash(const VeskItem &item, size_t seed)
{
    seed = qHashMulti(seed, item.id, item.title, int(item.kind), item.createdAt.toMSecsSinceEpoch());
    seed = hashOptional(item.text, seed);
    seed = hashOptional(item.urlString, seed);
    seed = hashOptional(item.filePath, seed);
    seed = qHashMulti(seed, item.searchableText, item.note);
    seed = hashOptional(item.groupID, seed);
    return hashOptional(item.sourceItemID, seed);
}

QJsonObject VeskItem::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), uuidText(id));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("kind"), rawText(kind));
    object.insert(QStringLiteral("createdAt"), DateCoding::iso8601(createdAt));
    // Tests presence, not content: an empty text is still written and comes back as present.
    if (text)
        object.insert(QStringLiteral("text"), *text);
    if (urlString)
        object.insert(QStringLiteral("urlString"), *urlString);
    if (filePath)
        object.insert(QStringLiteral("filePath"), *filePath);
    object.insert(QStringLiteral("searchableText"), searchableText);
    object.insert(QStringLiteral("note"), note);
    if (groupID)
        object.insert(QStringLiteral("groupID"), uuidText(*groupID));
    if (sourceItemID)
        object.insert(QStringLiteral("sourceItemID"), uuidText(*sourceItemID));
    return object;
}

namespace {
std::optional<QString> requiredString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Absent or null gives an absent field (outer optional set, inner empty); a wrong type fails (outer empty).
std::optional<std::optional<QString>> optionalString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

// Has the outcomes of optionalString, with malformed UUID text as a further failure. An empty
// string is malformed, not absent.
std::optional<std::optional<QUuid>> optionalUuid(const QJsonObject &object, const char *key)
{
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    if (!*text)
        return std::optional<QUuid>();
    const auto id = parseUuid(**text);
    if (!id)
        return std::nullopt;
    return std::optional<QUuid>(*id);
}
} // namespace

std::optional<VeskItem> VeskItem::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto idText = requiredString(object, "id");
    const auto title = requiredString(object, "title");
    const auto kindText = requiredString(object, "kind");
    const auto createdText = requiredString(object, "createdAt");
    const auto searchable = requiredString(object, "searchableText");
    const auto note = requiredString(object, "note");
    if (!idText || !title || !kindText || !createdText || !searchable || !note)
        return std::nullopt;
    const auto id = parseUuid(*idText);
    // An unknown kind name fails the whole item; it does not fall back to text.
    const auto kind = veskKindFromRaw(*kindText);
    const auto created = DateCoding::parseIso8601(*createdText);
    if (!id || !kind || !created)
        return std::nullopt;
    const auto text = optionalString(object, "text");
    const auto urlString = optionalString(object, "urlString");
    const auto filePath = optionalString(object, "filePath");
    const auto groupID = optionalUuid(object, "groupID");
    const auto sourceID = optionalUuid(object, "sourceItemID");
    // Tests only the outer optionals, which are empty on a wrong type or bad UUID. An absent field
    // passes, and the assignments below hand its empty inner optional to the item.
    if (!text || !urlString || !filePath || !groupID || !sourceID)
        return std::nullopt;
    VeskItem item;
    item.id = *id;
    item.title = *title;
    item.kind = *kind;
    item.createdAt = *created;
    item.text = *text;
    item.urlString = *urlString;
    item.filePath = *filePath;
    item.searchableText = *searchable;
    item.note = *note;
    item.groupID = *groupID;
    item.sourceItemID = *sourceID;
    return item;
}
