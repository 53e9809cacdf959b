// Derived media versions: an edited picture or a video moment becomes a new memory with its own
// managed copy, linked to the memory it was made from. The stored file is never changed; the new file is
// written away from the GUI thread before its memory is made.
#include "store/VeskStore.h"

#include "capture/ManagedCopy.h"
#include "platform/Clock.h"
#include "platform/OutsideFiles.h"
#include "platform/VeskLog.h"
#include "preview/DerivedMediaNames.h"
#include "images/ThumbnailCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>

namespace {

// Turns an edited picture or a cut video clip into a new memory with its own file. Both save
// methods check the memory and the library, settle the id and file name, and hand
// fileDerivedVersion two steps: one writes the file on a worker, the other inserts the memory back
// on the GUI thread. A writing step fails by throwing SaveError, which saveDerivedFile turns into
// a log line and an empty path, and the caller then gets an empty result. The insert step runs
// only once the file is in its final folder.
struct SaveError
{
    QString description;
};

// Where the derived file goes: Items/<id>/<file name>, made sure to stay directly in that folder.
QString destinationIn(const QString &folder, const QString &fileName)
{
    const QString destination = folder + QLatin1Char('/') + fileName;
    // With separators refused, the path comparison is what stops dot names: ".." in Items/ab
    // cleans to Items, whose parent is not Items/ab. A null character is refused because system
    // calls would end the path there.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QChar(0))
        || QFileInfo(QDir::cleanPath(destination)).path() != QDir::cleanPath(folder))
        throw SaveError{QStringLiteral("The file name \"%1\" is not allowed.").arg(fileName)};
    return destination;
}

void makeFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw SaveError{QStringLiteral("The folder \"%1\" couldn't be created.").arg(QFileInfo(folder).fileName())};
}

// Writes the derived file as Items/<id>/<fileName> through `write` and answers its path; on failure
// logs "<failurePhrase><description>" and answers none. The file is written in the copy's staging
// folder, which takes its place once the file is whole.
std::optional<QString> saveDerivedFile(const QString &itemsDirectory, const QUuid &id, const QString &fileName,
                                       const QString &failurePhrase,
                                       const std::function<void(const QString &destination)> &write)
{
    const QString staging = ManagedCopy::stagingFolder(itemsDirectory, id);
    try {
        makeFolder(staging);
        write(destinationIn(staging, fileName));
        // publishStaged answers an error text, or none on success. Thrown as SaveError, it goes
        // through the same clean-up as a failed write.
        if (const std::optional<QString> error = ManagedCopy::publishStaged(itemsDirectory, id))
            throw SaveError{*error};
        return destinationIn(itemsDirectory + QLatin1Char('/') + uuidText(id), fileName);
    } catch (const SaveError &error) {
        OutsideFiles::removeTree(staging);
        VeskLog(failurePhrase + error.description);
        return std::nullopt;
    }
}

// The new memory made from `item`, linked to the memory it was first made from.
VeskItem derivedItem(const QUuid &id, const QString &title, VeskKind kind, const QDateTime &now,
                     const QString &filePath, const QStringList &searchableParts, const VeskItem &item,
                     const VeskItem &source)
{
    VeskItem derived;
    derived.id = id;
    derived.title = title;
    derived.kind = kind;
    derived.createdAt = now;
    derived.filePath = filePath;
    derived.searchableText = searchableParts.join(QLatin1Char(' '));
    // The group comes from the memory that was edited, the link from `source`: editing B, itself
    // made from A, gives a C in B's group linked to A. If A is no longer in the list, sourceItem
    // answers B and C links to B.
    derived.groupID = item.groupID;
    derived.sourceItemID = source.id;
    return derived;
}

bool hasExtensionIn(const std::optional<QString> &path, const QStringList &extensions)
{
    // Only the path's extension is lowered, so the list must hold lower-case entries. A memory
    // without a path answers false before the path is read.
    return path && extensions.contains(DerivedMediaNames::pathExtension(*path).toLower());
}

} // namespace

const QStringList &VeskStore::videoFileExtensions()
{
    static const QStringList extensions{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return extensions;
}

// `write` runs beside the GUI thread, so it must work on copies and leave the store alone;
// `insert` may use the store. A failed write and a refused insertion both finish the future with
// an empty result.
QFuture<std::optional<VeskItem>> VeskStore::fileDerivedVersion(
    const QUuid &id, const QString &fileName, const QString &failurePhrase,
    std::function<void(const QString &destination)> write,
    std::function<std::optional<VeskItem>(const QString &destination)> insert)
{
    // QPromise can only be moved, so a shared pointer lets the finishing callback hold it and
    // still be copied.
    auto promise = std::make_shared<QPromise<std::optional<VeskItem>>>();
    promise->start();
    // The file is written away from the GUI thread, then the memory made on it. A stop between the two
    // leaves a file nothing refers to; the memory it was made from is never touched.
    Async::run(
        Pool::Shared, this,
        [items = itemsDirectory(), id, fileName, failurePhrase, write = std::move(write)] {
            return saveDerivedFile(items, id, fileName, failurePhrase, write);
        },
        [this, promise, insert = std::move(insert)](const std::optional<QString> &destination) {
            promise->addResult(destination ? insert(*destination) : std::nullopt);
            promise->finish();
        });
    return promise->future();
}

// A memory that is not a picture gets an empty result without a notice; a closed library gets one
// with a notice. `data` is written as it is, so `fileExtension` has to match its format.
QFuture<std::optional<VeskItem>> VeskStore::saveEditedImage(const QByteArray &data, const VeskItem &item,
                                                            const QString &fileExtension)
{
    if (item.kind != VeskKind::image && !hasExtensionIn(item.filePath, ThumbnailCache::imageExtensions()))
        return QtFuture::makeReadyFuture(std::optional<VeskItem>());
    if (!isLibraryOpen()) {
        refuseWhileClosed();
        return QtFuture::makeReadyFuture(std::optional<VeskItem>());
    }

    // Looked up before the worker starts, because the list may change while the file is written.
    // The insert step uses this copy's id and title.
    const VeskItem source = sourceItem(item);
    const QUuid id = QUuid::createUuid();

    QString extension = fileExtension;
    // Dots at either end go because one is added below: ".PNG." becomes "png", while "..." becomes
    // empty and falls back to "png".
    while (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    while (extension.endsWith(QLatin1Char('.')))
        extension.chop(1);
    extension = extension.toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("png");

    // A title can hold anything (typed, or sent by the phone), so the stem is made a safe name.
    const QString rawStem = item.filePath ? DerivedMediaNames::stemOfLastComponent(*item.filePath) : item.title;
    const QString stem = DerivedMediaNames::safeFileStem(rawStem, QStringLiteral("Vesk-Image"));
    const QString fileName = DerivedMediaNames::fileName(
        stem, QStringLiteral("-edited-") + uuidText(id).left(8) + QLatin1Char('.') + extension);

    return fileDerivedVersion(
        id, fileName, QStringLiteral("Vesk derived-image save error: "),
        [data, fileName](const QString &path) {
            QSaveFile file(path);
            // The checks stop at the first failure, so errorString tells of that step. A short
            // write counts as a failure, and QSaveFile puts the file under its name only at
            // commit.
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
                throw SaveError{
                    QStringLiteral("The file \"%1\" couldn't be saved: %2").arg(fileName, file.errorString())};
        },
        [this, id, fileName, stem, item, source](const QString &destination) -> std::optional<VeskItem> {
            const VeskItem derived =
                derivedItem(id, fileName, VeskKind::image, m_clock->now(), destination,
                            {stem, QStringLiteral("edited"), QStringLiteral("derived image"), source.title}, item, source);
            // This also covers a library that closed while the file was being written.
            // insertNewItem has already dealt with the new file and the notice by then; a row that
            // only waits for a lock is not refused.
            if (insertNewItem(derived) == Insertion::refused)
                return std::nullopt;
            analyzeNewPicture(derived);
            setIntakeNotice(VeskIntakeNotice{QUuid::createUuid(), VeskIntakeNoticeKind::version,
                                             QStringLiteral("Edited version saved"), source.title, derived.id});
            return derived;
        });
}

// The stored file's extension decides here, not the kind, and passing that check means filePath
// has a value for the stem below. The clip is copied, not moved, so it must stay in place until
// the future finishes.
QFuture<std::optional<VeskItem>> VeskStore::saveVideoMoment(const QString &clipPath, const VeskItem &item,
                                                            double seconds)
{
    if (!hasExtensionIn(item.filePath, videoFileExtensions()))
        return QtFuture::makeReadyFuture(std::optional<VeskItem>());
    if (!isLibraryOpen()) {
        refuseWhileClosed();
        return QtFuture::makeReadyFuture(std::optional<VeskItem>());
    }

    const VeskItem source = sourceItem(item);
    const QUuid id = QUuid::createUuid();

    const QString stem = DerivedMediaNames::safeFileStem(DerivedMediaNames::stemOfLastComponent(*item.filePath),
                                                         QStringLiteral("Memory Video"));
    // The extension is the clip's own, not the source video's: a clip ending in .MP4 made from a
    // mov is stored as mp4.
    QString extension = DerivedMediaNames::pathExtension(clipPath).toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("mov");
    const QString timeText = DerivedMediaNames::momentTimeText(seconds);
    QString fileTime = timeText;
    // Only the file name gets hyphens: a time text of 1:05 becomes 1-05 there, while the title and
    // the search text keep the colon.
    fileTime.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString fileName = DerivedMediaNames::fileName(
        stem, QStringLiteral("-moment-") + fileTime + QLatin1Char('-') + uuidText(id).left(8) + QLatin1Char('.')
                  + extension);

    return fileDerivedVersion(
        id, fileName, QStringLiteral("Vesk derived-video save error: "),
        [clipPath](const QString &path) {
            QFile clip(clipPath);
            if (!clip.copy(path))
                throw SaveError{QStringLiteral("The file \"%1\" couldn't be copied: %2")
                                    .arg(DerivedMediaNames::lastPathComponent(clipPath), clip.errorString())};
        },
        [this, id, stem, timeText, item, source](const QString &destination) -> std::optional<VeskItem> {
            const QString title = DerivedMediaNames::momentTitle(source.title, timeText);
            const VeskItem derived = derivedItem(id, title, VeskKind::file, m_clock->now(), destination,
                                                 {stem, title, QStringLiteral("moment"), QStringLiteral("video moment"),
                                                  QStringLiteral("derived video"), QStringLiteral("timestamp ") + timeText,
                                                  source.title},
                                                 item, source);
            if (insertNewItem(derived) == Insertion::refused)
                return std::nullopt;
            warmThumbnail(derived);
            setIntakeNotice(VeskIntakeNotice{QUuid::createUuid(), VeskIntakeNoticeKind::version,
                                             QStringLiteral("Video moment saved"), title, derived.id});
            select(derived.id);
            return derived;
        });
}
