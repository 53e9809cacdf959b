/*
 * Converts the records exchanged with the phone to and from JSON, and names the files and folders
 * they live in: published memories, edits asked for by the phone, and receipts answering them.
 * Reading is all or nothing: each fromJson collects its fields through the strict readers and
 * answers none when one of them fails. Apart from seal, the code here handles plain values, so an
 * edit must be opened before decode and a receipt sealed after encoded. The JSON keys, result
 * words and file names are the format both sides rely on, so changing one here alone breaks the
 * exchange.
 */
#include "phone/NolvarisPhoneRecords.h"

#include "backup/SafeFiles.h"
#include "phone/SealedFile.h"
#include "values/DateCoding.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Strict readers: a required key must be there with its JSON type; an optional one may be
// missing or null, never of another type.
std::optional<QString> phoneRequiredText(const QJsonObject &object, const QString &key)
{
    // A missing key reads as an undefined value, so it fails this test just as null or a number
    // does. An empty string passes.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool phoneOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &into)
{
    // The answer only tells whether the record is still valid; whether there was a text is told by
    // `into`. A wrong type leaves `into` as it was.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        into.reset();
        return true;
    }
    if (!value.isString())
        return false;
    into = value.toString();
    return true;
}

std::optional<QUuid> phoneRequiredUuid(const QJsonObject &object, const QString &key)
{
    const std::optional<QString> text = phoneRequiredText(object, key);
    return text ? parseUuid(*text) : std::nullopt;
}

std::optional<QDateTime> phoneRequiredDate(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Dates travel as JSON numbers, so a date written as text is refused.
    if (!value.isDouble())
        return std::nullopt;
    return DateCoding::fromSecondsSinceReferenceDate(value.toDouble());
}

void phoneInsertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    // An absent text leaves its key out instead of writing null; phoneOptionalText reads both the
    // same way.
    if (value)
        object.insert(key, *value);
}

QString phoneFolderBelow(const QString &parent, const QString &name)
{
    const QString folder = parent + QLatin1Char('/') + name;
    // Asking for a folder's path also makes the folder, so the path functions below touch the disk
    // on each call.
    SafeFiles::makeFolders(folder);
    return folder;
}

} // namespace

QString NolvarisPhoneMemory::kindLabel(VeskKind kind)
{
    // There is no default case, so a compiler can warn when a new kind lacks a label; the return
    // after the switch serves values outside the enumeration. The labels are data in the index,
    // not just display text.
    switch (kind) {
    case VeskKind::text:
        return QStringLiteral("Text");
    case VeskKind::url:
        return QStringLiteral("Link");
    case VeskKind::image:
        return QStringLiteral("Image");
    case VeskKind::file:
        return QStringLiteral("File");
    case VeskKind::activity:
        return QStringLiteral("Activity");
    }
    return QStringLiteral("Text");
}

QJsonObject NolvarisPhoneMemory::toJson() const
{
    // The order of the entries has no effect, as QJsonObject keeps its keys sorted.
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("kind"), kind},
        {QStringLiteral("createdAt"), DateCoding::secondsSinceReferenceDate(createdAt)},
        {QStringLiteral("details"), details},
        {QStringLiteral("body"), body},
        {QStringLiteral("searchable"), searchable},
    };
    phoneInsertOptional(object, QStringLiteral("attachmentName"), attachmentName);
    return object;
}

std::optional<NolvarisPhoneMemory> NolvarisPhoneMemory::fromJson(const QJsonObject &object)
{
    NolvarisPhoneMemory memory;
    const auto id = phoneRequiredUuid(object, QStringLiteral("id"));
    const auto title = phoneRequiredText(object, QStringLiteral("title"));
    const auto kind = phoneRequiredText(object, QStringLiteral("kind"));
    const auto createdAt = phoneRequiredDate(object, QStringLiteral("createdAt"));
    const auto details = phoneRequiredText(object, QStringLiteral("details"));
    const auto body = phoneRequiredText(object, QStringLiteral("body"));
    const auto searchable = phoneRequiredText(object, QStringLiteral("searchable"));
    // The required fields are tested before attachmentName is read into the record. `kind` may be
    // any text; it is not compared with the labels of kindLabel.
    if (!id || !title || !kind || !createdAt || !details || !body || !searchable
        || !phoneOptionalText(object, QStringLiteral("attachmentName"), memory.attachmentName))
        return std::nullopt;
    memory.id = *id;
    memory.title = *title;
    memory.kind = *kind;
    memory.createdAt = *createdAt;
    memory.details = *details;
    memory.body = *body;
    memory.searchable = *searchable;
    return memory;
}

QString NolvarisPhoneMemory::memoriesFolder()
{
    return phoneFolderBelow(NolvarisSecurePairingTransport::secureSyncFolder(), QStringLiteral("MemoriesV1"));
}

QString NolvarisPhoneMemory::editsFolder()
{
    // This folder lies inside the memories folder, so both are made. The clean-up of attachments
    // passes over it, as its name does not begin with "memory-".
    return phoneFolderBelow(memoriesFolder(), QStringLiteral("EditsV1"));
}

QByteArray NolvarisPhoneMemory::seal(const QByteArray &plaintext, const phone::PairedKey &key)
{
    return phone::seal(plaintext, key);
}

QString NolvarisPhoneMemory::attachmentFileName(const QUuid &id)
{
    // removeObsoleteAttachments finds old attachments by this very prefix and ending; if only one
    // place changed, they would no longer be removed.
    return QStringLiteral("memory-") + uuidText(id) + QStringLiteral(".enc");
}

QJsonObject NolvarisPhoneMemoryEdit::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("memoryID"), uuidText(memoryID)},
        {QStringLiteral("createdAt"), DateCoding::secondsSinceReferenceDate(createdAt)},
        {QStringLiteral("baseTitle"), baseTitle},
        {QStringLiteral("baseDetails"), baseDetails},
        {QStringLiteral("baseBody"), baseBody},
    };
    // A text that is not set leaves no key, while one set to empty is written as "", so leaving a
    // field out and emptying it stay distinct.
    phoneInsertOptional(object, QStringLiteral("title"), title);
    phoneInsertOptional(object, QStringLiteral("details"), details);
    phoneInsertOptional(object, QStringLiteral("body"), body);
    return object;
}

std::optional<NolvarisPhoneMemoryEdit> NolvarisPhoneMemoryEdit::fromJson(const QJsonObject &object)
{
    NolvarisPhoneMemoryEdit edit;
    const auto id = phoneRequiredUuid(object, QStringLiteral("id"));
    const auto memoryID = phoneRequiredUuid(object, QStringLiteral("memoryID"));
    const auto createdAt = phoneRequiredDate(object, QStringLiteral("createdAt"));
    const auto baseTitle = phoneRequiredText(object, QStringLiteral("baseTitle"));
    const auto baseDetails = phoneRequiredText(object, QStringLiteral("baseDetails"));
    const auto baseBody = phoneRequiredText(object, QStringLiteral("baseBody"));
    // The optional texts go straight into `edit`, so a wrong type in `body` can leave title and
    // details already filled; the half-filled edit is dropped with the return.
    if (!id || !memoryID || !createdAt || !baseTitle || !baseDetails || !baseBody
        || !phoneOptionalText(object, QStringLiteral("title"), edit.title)
        || !phoneOptionalText(object, QStringLiteral("details"), edit.details)
        || !phoneOptionalText(object, QStringLiteral("body"), edit.body))
        return std::nullopt;
    edit.id = *id;
    edit.memoryID = *memoryID;
    edit.createdAt = *createdAt;
    edit.baseTitle = *baseTitle;
    edit.baseDetails = *baseDetails;
    edit.baseBody = *baseBody;
    return edit;
}

std::optional<NolvarisPhoneMemoryEdit> NolvarisPhoneMemoryEdit::decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input is a parse error, and valid JSON whose top level is an array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}

QString NolvarisPhoneMemoryEdit::fileName(const QUuid &id)
{
    return QStringLiteral("edit-") + uuidText(id) + QStringLiteral(".enc");
}

std::optional<QUuid> NolvarisPhoneMemoryEdit::idFromFileName(const QString &name)
{
    static const QLatin1String prefix("edit-");
    static const QLatin1String suffix(".enc");
    // The length must be 5 + 36 + 4 = 45, 36 being a UUID written with its hyphens. With the size
    // settled first, the cut below takes exactly the part between prefix and ending.
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return std::nullopt;
    const QString middle = name.mid(prefix.size(), 36);
    const std::optional<QUuid> id = parseUuid(middle);
    // Writing the id back must give the same text, so only the spelling that fileName produces is
    // accepted. A name in the other letter case is refused, and no two names stand for one id.
    if (!id || uuidText(*id) != middle)
        return std::nullopt;
    return id;
}

QJsonObject NolvarisPhoneMemoryEditReceipt::toJson() const
{
    return QJsonObject{
        {QStringLiteral("requestID"), uuidText(requestID)},
        {QStringLiteral("result"), result},
        {QStringLiteral("explanation"), explanation},
    };
}

std::optional<NolvarisPhoneMemoryEditReceipt> NolvarisPhoneMemoryEditReceipt::fromJson(const QJsonObject &object)
{
    const auto requestID = phoneRequiredUuid(object, QStringLiteral("requestID"));
    const auto result = phoneRequiredText(object, QStringLiteral("result"));
    const auto explanation = phoneRequiredText(object, QStringLiteral("explanation"));
    if (!requestID || !result || !explanation)
        return std::nullopt;
    // The values are matched by position, so their order must follow the declaration; result and
    // explanation are both strings, and swapping them would still compile. The result word is not
    // checked against the ones used below.
    return NolvarisPhoneMemoryEditReceipt{*requestID, *result, *explanation};
}

QByteArray NolvarisPhoneMemoryEditReceipt::encoded() const
{
    // This is still plain JSON; sealing it is left to the caller.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

QString NolvarisPhoneMemoryEditReceipt::fileName(const QUuid &id)
{
    // The name also begins with "edit-" and ends in ".enc", yet idFromFileName does not take a
    // receipt for an edit: its length is 12 + 36 + 4 = 52, not 45.
    return QStringLiteral("edit-result-") + uuidText(id) + QStringLiteral(".enc");
}

NolvarisPhoneMemoryEditReceipt NolvarisPhoneMemoryEditReceipt::applied(const QUuid &requestID)
{
    // The second value is the fixed word a program can test, the third the sentence for the user.
    return {requestID, QStringLiteral("applied"), QStringLiteral("Changes saved on Mac")};
}

NolvarisPhoneMemoryEditReceipt NolvarisPhoneMemoryEditReceipt::changedOnMac(const QUuid &requestID)
{
    return {requestID, QStringLiteral("conflict"),
            QStringLiteral("This memory changed on the Mac. Your phone edit was preserved, not overwritten.")};
}

NolvarisPhoneMemoryEditReceipt NolvarisPhoneMemoryEditReceipt::formattedText(const QUuid &requestID)
{
    // The result word is the same as in changedOnMac, so only the explanation tells the two cases
    // apart.
    return {requestID, QStringLiteral("conflict"),
            QStringLiteral("This memory contains formatted text. Edit its body on the Mac.")};
}

NolvarisPhoneMemoryEditReceipt NolvarisPhoneMemoryEditReceipt::missing(const QUuid &requestID)
{
    // A word of its own lets a vanished memory be told from a conflict without reading the
    // explanation.
    return {requestID, QStringLiteral("missing"),
            QStringLiteral("The memory no longer exists on the Mac. Your phone edit was preserved.")};
}
