/*
 * Applies the phone's waiting edits, then writes the library out for the paired phone as sealed
 * files. publish chains three stages: reading the edits, applying them under the library's guard,
 * and writing on a serial worker; it reports a count or an error text through one promise. The
 * worker gets its own copy of the memories, the key and the folder, so it does not reach into the
 * live library. Within a write the order is attachments, index, clean-up, and the set of names
 * gathered on the way decides what the clean-up spares.
 */
#include "phone/NolvarisMemoryPublisher.h"

#include "phone/PhoneEditIntake.h"
#include "phone/PhoneLibrary.h"
#include "phone/SealedFile.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/OutsideFiles.h"
#include "platform/VeskLog.h"
#include "search/VeskSearchText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QObject>
#include <QPromise>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Async::SerialExecutor &publisherQueue()
{
    // One queue for the whole process, so overlapping publishes run one after the other; otherwise
    // the clean-up of one could delete attachments another has just written.
    static Async::SerialExecutor queue(Pool::MemoryPublisher);
    return queue;
}

// A stored file too large for the phone is an ordinary case: the memory goes without it, silently.
constexpr FileLimit attachmentLimit{NolvarisMemoryPublisher::largestAttachment, QLatin1String("memory attachment"), false};

NolvarisPublishOutcome publisherFailure(const QString &text)
{
    // The count stays unset, which tells a failure from a successful publish of an empty library,
    // whose count is 0.
    NolvarisPublishOutcome outcome;
    outcome.error = text;
    return outcome;
}

} // namespace

phone::ExchangeError NolvarisMemoryPublisher::notPaired()
{
    return phone::ExchangeError(QStringLiteral("NolvarisMemoryPublisher.PublishError"), 0,
                       QStringLiteral("Pair the iPhone with Pellivar before publishing memories."));
}

phone::ExchangeError NolvarisMemoryPublisher::keyringLocked()
{
    return phone::ExchangeError(QStringLiteral("NolvarisMemoryPublisher.PublishError"), 1,
                                QStringLiteral("Unlock your login keyring before publishing memories."));
}

QFuture<NolvarisPublishOutcome> NolvarisMemoryPublisher::publish(PhoneLibrary &library)
{
    std::optional<phone::PairedKey> key = NolvarisSecurePairingTransport::pairedKey(library.keychain());
    if (!key) {
        const bool locked = NolvarisSecurePairingTransport::pairedKeyIsLocked(library.keychain());
        return QtFuture::makeReadyFuture(publisherFailure((locked ? keyringLocked() : notPaired()).description()));
    }
    // Shared because a QPromise cannot be copied, while `finish` is copied into the later steps. A
    // promise destroyed unfinished cancels its future, so a caller must also be ready for a future
    // without a result.
    auto promise = std::make_shared<QPromise<NolvarisPublishOutcome>>();
    promise->start();
    const auto finish = [promise](const NolvarisPublishOutcome &outcome) {
        promise->addResult(outcome);
        promise->finish();
    };
    // The phone's requests are read and opened on the pool, decided here, and the memories written
    // on the publisher's worker.
    // The steps after the read run while the library's guard exists; once it is gone they are dropped.
    PhoneLibrary *source = &library;
    library.readPhoneEdits().then(&library.guard(), [source, key = *key, finish](const phone::WaitingEdits &waiting) {
        QString folder;
        // Nothing looks at the future this step returns, so an exception leaving it would go
        // unnoticed and no outcome would be reported. The folder is asked for inside the block for
        // the same reason.
        try {
            if (waiting.error)
                return finish(publisherFailure(*waiting.error));
            source->applyPhoneEdits(waiting);
            folder = NolvarisPhoneMemory::memoriesFolder();
        } catch (const std::exception &error) {
            return finish(publisherFailure(describe(error)));
        }
        // Read after the edits so that they are published; the copy shares the library's list until it changes.
        const QVector<VeskItem> items = source->items();
        publisherQueue()
            .submit([items, key, folder]() -> NolvarisPublishOutcome {
                // The step chained below takes a plain outcome and would be skipped if an
                // exception were stored, so errors are turned into outcomes here.
                try {
                    NolvarisPublishOutcome outcome;
                    outcome.count = writeMemories(items, key, folder);
                    return outcome;
                } catch (const std::exception &error) {
                    return publisherFailure(describe(error));
                }
            })
            .then([finish](const NolvarisPublishOutcome &outcome) { finish(outcome); });
    });
    return promise->future();
}

NolvarisPhoneMemory NolvarisMemoryPublisher::record(const VeskItem &item)
{
    NolvarisPhoneMemory memory;
    memory.id = item.id;
    memory.title = item.title;
    memory.kind = NolvarisPhoneMemory::kindLabel(item.kind);
    memory.createdAt = item.createdAt;
    memory.details = item.note;
    // The reader requires the key, so a memory without text gets an empty body instead of none.
    memory.body = item.text.value_or(QString());
    memory.searchable = VeskSearchText::graphemePrefix(item.searchableText, searchableLimit).toString();
    // Only the search text is shortened; title, note and body go out whole.
    return memory;
}

int NolvarisMemoryPublisher::writeMemories(const QVector<VeskItem> &items, const phone::PairedKey &key,
                                           const QString &memoriesFolder)
{
    QJsonArray index;
    QSet<QString> keeping;
    for (const VeskItem &item : items) {
        // Such a memory is missing from the index, the count and `keeping`, so an attachment
        // published for it earlier is removed below.
        if (item.isLegacyProtected())
            continue;
        NolvarisPhoneMemory memory = record(item);
        if (item.filePath) {
            // Too large, gone, or not a regular file: published without its attachment.
            if (const std::optional<QByteArray> bytes = OutsideFiles::readRegularFile(*item.filePath, attachmentLimit)) {
                // On disk the attachment is named after the memory's id; the stored file's own
                // name travels only inside the sealed index.
                const QString name = NolvarisPhoneMemory::attachmentFileName(item.id);
                phone::writeWholeFile(memoriesFolder + QLatin1Char('/') + name, NolvarisPhoneMemory::seal(*bytes, key));
                memory.attachmentName = QFileInfo(*item.filePath).fileName();
                // Entered only once the file is written. A memory whose file can no longer be read
                // is not listed, so its earlier attachment goes.
                keeping.insert(name);
            }
        }
        index.append(memory.toJson());
    }
    phone::writeWholeFile(memoriesFolder + QLatin1Char('/') + NolvarisPhoneMemory::indexFileName,
                          NolvarisPhoneMemory::seal(QJsonDocument(index).toJson(QJsonDocument::Compact), key));
    // Last, because the previous index may still name these files: an error thrown before this
    // point removes nothing.
    removeObsoleteAttachments(keeping, memoriesFolder);
    return int(index.size());
}

void NolvarisMemoryPublisher::removeObsoleteAttachments(const QSet<QString> &keeping, const QString &memoriesFolder)
{
    DIR *directory = ::opendir(QFile::encodeName(memoriesFolder).constData());
    if (!directory)
        return;
    // The names are gathered and the folder closed before anything is deleted, so the listing is
    // not changed while it is being read.
    QStringList names;
    while (const dirent *entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.')
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(directory);

    static const QLatin1String prefix("memory-");
    static const QLatin1String suffix(".enc");
    for (const QString &name : std::as_const(names)) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix) || keeping.contains(name))
            continue;
        // For a name of 47 characters this leaves 47 - 7 - 4 = 36, the length of a UUID. A file
        // such as "memory-old.enc" passes the two tests above but is spared here.
        const qsizetype middle = name.size() - prefix.size() - suffix.size();
        if (middle <= 0 || !parseUuid(name.mid(prefix.size(), middle)))
            continue;
        const QByteArray path = QFile::encodeName(memoriesFolder + QLatin1Char('/') + name);
        struct stat status = {};
        // lstat looks at the entry itself, so a symbolic link is not a regular file here and
        // stays.
        if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // A failure is only logged: the publish still counts, and the next one tries again while
        // the name is not in use.
        if (::unlink(path.constData()) != 0)
            VeskLog(QStringLiteral("NOLVARIS Memories: deferred obsolete attachment cleanup (%1)").arg(name));
    }
}
