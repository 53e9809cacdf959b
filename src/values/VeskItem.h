#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <optional>
#include <string_view>

enum class VeskKind { text, url, image, file, activity };

QString rawText(VeskKind kind);
std::optional<VeskKind> veskKindFromRaw(const QString &raw);
// The same for the name's UTF-8 bytes.
std::optional<VeskKind> veskKindFromRaw(std::string_view utf8);
const QVector<VeskKind> &allVeskKinds();

// Canonical upper-case UUID text, as stored everywhere.
QString uuidText(const QUuid &id);
// The same 36 characters appended to UTF-8 or Latin-1 bytes, without a QString in between.
void appendUuidText(QByteArray &out, const QUuid &id);
// Parses a UUID text in upper or lower case; none for anything else.
std::optional<QUuid> parseUuid(const QString &text);
// The same for text given as Latin-1 bytes.
std::optional<QUuid> parseUuid(QLatin1StringView text);

// One memory.
struct VeskItem
{
    QUuid id;
    QString title;
    VeskKind kind = VeskKind::text;
    QDateTime createdAt;
    std::optional<QString> text;
    std::optional<QString> urlString;
    std::optional<QString> filePath;
    QString searchableText;
    QString note;
    std::optional<QUuid> groupID;
    std::optional<QUuid> sourceItemID;

    // title, searchableText, note, text, urlString, filePath joined by single spaces, fully lower-cased.
    QString combinedSearchText() const;
    // A note kept by an older version behind a protection marker ("__vesk_secure__" or
    // "__vesk_secure_credit_card__" in its searchable text): never shown, edited, matched or sent to the phone.
    bool isLegacyProtected() const;

    // How views present a memory (src/cards/VeskItemDisplay.cpp).
    // The title as shown: machine-made names give way to the kind word, " • " and the creation date.
    QString displayTitle() const;
    bool isImageLike() const;
    bool isRichWebContent() const;
    // The birth date of the stored file; none without a file or when the file system keeps none.
    std::optional<QDateTime> fileCreationDate() const;
    static std::optional<QDateTime> fileBirthTime(const QString &path);
    // The short format word and the symbol of the stored file, by its extension alone.
    QString formatBadge() const;
    QString symbolName() const;
    // The lower-cased extension of the stored file; empty without one.
    QString fileExtension() const;

    bool operator==(const VeskItem &other) const;
    bool operator!=(const VeskItem &other) const { return !(*this == other); }

    // JSON form with ISO 8601 whole-second dates; absent optionals are left out.
    QJsonObject toJson() const;
    static std::optional<VeskItem> fromJson(const QJsonValue &value);
};

// Every member moves as plain bytes, so lists of memories grow and shift without copying each one.
Q_DECLARE_TYPEINFO(VeskItem, Q_RELOCATABLE_TYPE);

size_t qHash(const VeskItem &item, size_t seed = 0);

// Full Unicode lower-casing, independent of the user's locale.
QString fullLowercase(const QString &text);
