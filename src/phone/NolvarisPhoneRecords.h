#pragma once
#include "phone/NolvarisSecurePairingTransport.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// The records that travel sealed between the Mac side and the phone. JSON keys are the field names;
// dates are seconds since 2001-01-01 UTC, UUIDs upper case when written and read in either case;
// an absent optional is left out, and a missing key or null reads as absent.

// One published memory, an element of the sealed index.
struct NolvarisPhoneMemory
{
    QUuid id;
    QString title;
    QString kind;
    QDateTime createdAt;
    QString details;
    QString body;
    QString searchable;
    std::optional<QString> attachmentName;

    static QString kindLabel(VeskKind kind);

    QJsonObject toJson() const;
    static std::optional<NolvarisPhoneMemory> fromJson(const QJsonObject &object);

    // The folders of the exchange, created when missing (errors as secureSyncFolder()).
    static QString memoriesFolder();
    static QString editsFolder();
    // The sealed form of `plaintext` (phone::seal).
    static QByteArray seal(const QByteArray &plaintext, const phone::PairedKey &key);

    static inline const QString indexFileName = QStringLiteral("memories-index-v1.enc");
    // "memory-<ID>.enc"
    static QString attachmentFileName(const QUuid &id);
};

// One change asked for by the phone.
struct NolvarisPhoneMemoryEdit
{
    QUuid id;
    QUuid memoryID;
    QDateTime createdAt;
    QString baseTitle;
    QString baseDetails;
    QString baseBody;
    std::optional<QString> title;
    std::optional<QString> details;
    std::optional<QString> body;

    QJsonObject toJson() const;
    static std::optional<NolvarisPhoneMemoryEdit> fromJson(const QJsonObject &object);
    // Decodes one JSON object; none for anything else.
    static std::optional<NolvarisPhoneMemoryEdit> decode(const QByteArray &json);

    // "edit-<ID>.enc"
    static QString fileName(const QUuid &id);
    // The id in a request's file name when the name is exactly "edit-" + upper-case UUID + ".enc".
    static std::optional<QUuid> idFromFileName(const QString &name);
};

// The Mac's answer to one request.
struct NolvarisPhoneMemoryEditReceipt
{
    QUuid requestID;
    QString result;
    QString explanation;

    QJsonObject toJson() const;
    static std::optional<NolvarisPhoneMemoryEditReceipt> fromJson(const QJsonObject &object);
    QByteArray encoded() const;

    // "edit-result-<ID>.enc"
    static QString fileName(const QUuid &id);

    static NolvarisPhoneMemoryEditReceipt applied(const QUuid &requestID);
    static NolvarisPhoneMemoryEditReceipt changedOnMac(const QUuid &requestID);
    static NolvarisPhoneMemoryEditReceipt formattedText(const QUuid &requestID);
    static NolvarisPhoneMemoryEditReceipt missing(const QUuid &requestID);
};
