/*
 * Turns the sealed files of the edits folder into an ordered list of open requests, then decides
 * each against the current memory. Listing, name checks, reading, decrypting and decoding run in
 * that order, so the cheap tests discard files before the costly ones. The deciding functions
 * touch neither files nor the library: they take a memory and a request and return a decision, a
 * changed copy or a receipt, and storing these is left to the caller.
 */
#include "phone/PhoneEditIntake.h"

#include "phone/SealedFile.h"
#include "platform/DescribedError.h"
#include "platform/FileSystemError.h"
#include "platform/OutsideFiles.h"
#include "search/VeskSearchText.h"

#include <QFile>
#include <QByteArrayView>
#include <QSet>

#include <algorithm>
#include <dirent.h>

namespace phone {

namespace {

// The visible entry names of a folder in listing order, as the file system spells them.
QVector<QByteArray> intakeFolderNames(const QString &folder)
{
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        FileSystemError::raise(QStringLiteral("Could not list the folder"), folder);
    QVector<QByteArray> names;
    while (const dirent *entry = ::readdir(directory)) {
        // Skips "." and ".." together with hidden files.
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(directory);
    return names;
}

// The UUID text between `prefix` and ".enc" when a name is exactly that; empty otherwise.
QByteArrayView intakeNameId(const QByteArray &name, QByteArrayView prefix)
{
    static constexpr QByteArrayView suffix(".enc");
    // The exact length keeps the two kinds of name apart although both start with "edit-": a
    // request has 5 + 36 + 4 = 45 bytes, an answer 12 + 36 + 4 = 52.
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
        return {};
    return QByteArrayView(name).sliced(prefix.size(), 36);
}

bool intakeSameText(const QString &a, const QString &b)
{
    // Plain equality comes first because it spares building two canonical forms.
    return a == b || VeskSearchText::canonical(a) == VeskSearchText::canonical(b);
}


} // namespace

QVector<NolvarisPhoneMemoryEdit> unansweredRequests(const QString &editsFolder, const PairedKey &key)
{
    static constexpr QByteArrayView requestPrefix("edit-");
    static constexpr QByteArrayView answerPrefix("edit-result-");
    const QVector<QByteArray> names = intakeFolderNames(editsFolder);
    // Every name is compared byte for byte, so the ids of answers are kept as the names spell them.
    QSet<QByteArrayView> answered;
    // The set holds views into the strings of `names`, which must therefore stay alive and
    // unchanged until the second loop ends.
    answered.reserve(names.size());
    for (const QByteArray &name : names) {
        const QByteArrayView id = intakeNameId(name, answerPrefix);
        if (!id.isEmpty())
            answered.insert(id);
    }
    QVector<NolvarisPhoneMemoryEdit> requests;
    for (const QByteArray &name : names) {
        // An answered request would be passed over after decrypting; it is passed over before.
        const QByteArrayView idText = intakeNameId(name, requestPrefix);
        if (idText.isEmpty() || answered.contains(idText))
            continue;
        // The shape test accepts any 36 bytes in the middle; this one demands an upper-case UUID.
        const std::optional<QUuid> id = NolvarisPhoneMemoryEdit::idFromFileName(QString::fromLatin1(name));
        if (!id)
            continue;
        const std::optional<QByteArray> bytes =
            OutsideFiles::readRegularFile(editsFolder + QLatin1Char('/') + QString::fromLatin1(name), requestLimit);
        // openSealedBox() throws below 28 bytes, which would end the whole loop; the size test
        // turns a short file into one skipped entry.
        if (!bytes || bytes->size() < smallestSealedFile)
            continue;
        std::optional<QByteArray> plaintext = open(openSealedBox(*bytes), key);
        if (!plaintext)
            continue;
        std::optional<NolvarisPhoneMemoryEdit> edit = NolvarisPhoneMemoryEdit::decode(*plaintext);
        wipe(*plaintext);
        // The id inside the seal must agree with the name, so a sealed request copied under
        // another id is not taken as a second request.
        if (edit && edit->id == *id)
            requests.append(std::move(*edit));
    }
    // Directory order is chance: the older request decides first.
    std::sort(requests.begin(), requests.end(), [](const NolvarisPhoneMemoryEdit &a, const NolvarisPhoneMemoryEdit &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;
        // Equal dates fall back to the id text, so repeated reads of the same files give the same
        // order.
        return uuidText(a.id) < uuidText(b.id);
    });
    return requests;
}

QSet<QUuid> WaitingEdits::memoryIDs() const
{
    QSet<QUuid> ids;
    for (const NolvarisPhoneMemoryEdit &edit : requests)
        ids.insert(edit.memoryID);
    return ids;
}

WaitingEdits readWaitingEdits(const PairedKey &key, const QString &editsFolder)
{
    WaitingEdits waiting;
    waiting.key = key;
    waiting.folder = editsFolder;
    try {
        waiting.requests = unansweredRequests(editsFolder, key);
    } catch (const std::exception &error) {
        // The assignment did not happen, so `requests` stays empty while key and folder are
        // already set.
        waiting.error = describe(error);
    }
    return waiting;
}

EditDecision decideEdit(const NolvarisPhoneMemoryEdit &edit, const VeskItem *memory, bool hasFormattedText)
{
    if (!memory || memory->isLegacyProtected())
        return EditDecision::missing;
    // Only fields the request changes are compared: a request with a new title alone still applies
    // after the body was edited on the Mac. A memory without text compares as an empty body.
    const bool changed = (edit.title && !intakeSameText(memory->title, edit.baseTitle))
        || (edit.details && !intakeSameText(memory->note, edit.baseDetails))
        || (edit.body && !intakeSameText(memory->text.value_or(QString()), edit.baseBody));
    if (changed)
        return EditDecision::changedOnMac;
    // Title and details can still be changed on a memory with formatted text; only a new body is
    // refused.
    if (edit.body && hasFormattedText)
        return EditDecision::formattedText;
    return EditDecision::apply;
}

VeskItem memoryWithEdit(VeskItem memory, const NolvarisPhoneMemoryEdit &edit)
{
    if (edit.title)
        memory.title = *edit.title;
    if (edit.details)
        memory.note = *edit.details;
    if (edit.body) {
        memory.text = *edit.body;
        // Other kinds keep their searchable text, even when their body changes.
        if (memory.kind == VeskKind::text)
            memory.searchableText = *edit.body;
    }
    return memory;
}

NolvarisPhoneMemoryEditReceipt receiptFor(EditDecision decision, const QUuid &requestID)
{
    switch (decision) {
    case EditDecision::missing:
        return NolvarisPhoneMemoryEditReceipt::missing(requestID);
    case EditDecision::changedOnMac:
        return NolvarisPhoneMemoryEditReceipt::changedOnMac(requestID);
    case EditDecision::formattedText:
        return NolvarisPhoneMemoryEditReceipt::formattedText(requestID);
    case EditDecision::apply:
        break;
    }
    return NolvarisPhoneMemoryEditReceipt::applied(requestID);
}

} // namespace phone
