// Derived media versions: an edited picture or a video moment becomes a new memory with its own
// managed copy, linked to the memory it was made from. The stored file is never changed.
#include "store/VeskStore.h"

#include "mainwindow/ThumbnailCache.h"
#include "platform/Clock.h"
#include "platform/VeskLog.h"
#include "store/DerivedMediaNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

namespace {

constexpr int thumbnailSide = 520;

struct SaveError
{
    QString description;
};

// Where the derived file goes: Items/<id>/<file name>, made sure to stay directly in that folder.
QString destinationIn(const QString &folder, const QString &fileName)
{
    const QString destination = folder + QLatin1Char('/') + fileName;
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

bool hasExtensionIn(const std::optional<QString> &path, const QStringList &extensions)
{
    return path && extensions.contains(DerivedMediaNames::pathExtension(*path).toLower());
}

} // namespace

const QStringList &VeskStore::videoFileExtensions()
{
    static const QStringList extensions{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return extensions;
}

void VeskStore::startThumbnailWarmUp(const VeskItem &item)
{
    trace(QStringLiteral("warmThumbnail:") + uuidText(item.id));
    QThreadPool::globalInstance()->start([item] { ThumbnailCache::shared().thumbnail(item, thumbnailSide); },
                                         QThread::LowPriority);
}

std::optional<VeskItem> VeskStore::saveEditedImage(const QByteArray &data, const VeskItem &item,
                                                   const QString &fileExtension)
{
    if (item.kind != VeskKind::image && !hasExtensionIn(item.filePath, imageFileExtensions()))
        return std::nullopt;

    const VeskItem source = sourceItem(item);
    const QUuid id = QUuid::createUuid();

    QString extension = fileExtension;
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
    const QString fileName =
        stem + QStringLiteral("-edited-") + uuidText(id).left(8) + QLatin1Char('.') + extension;

    const QString folder = managedItemsFolder() + QLatin1Char('/') + uuidText(id);
    QString destination;
    try {
        makeFolder(folder);
        destination = destinationIn(folder, fileName);
        QSaveFile file(destination);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            throw SaveError{QStringLiteral("The file \"%1\" couldn't be saved: %2").arg(fileName, file.errorString())};
    } catch (const SaveError &error) {
        VeskLog(QStringLiteral("Vesk derived-image save error: ") + error.description);
        return std::nullopt;
    }

    VeskItem derived;
    derived.id = id;
    derived.title = fileName;
    derived.kind = VeskKind::image;
    derived.createdAt = m_clock->now();
    derived.filePath = destination;
    derived.searchableText =
        QStringList{stem, QStringLiteral("edited"), QStringLiteral("derived image"), source.title}.join(QLatin1Char(' '));
    derived.groupID = item.groupID;
    derived.sourceItemID = source.id;

    insertNewItem(derived);
    startThumbnailWarmUp(derived);
    setIntakeNotice(VeskIntakeNotice{QUuid::createUuid(), VeskIntakeNoticeKind::version,
                                     QStringLiteral("Edited version saved"), source.title, derived.id});
    return derived;
}

std::optional<VeskItem> VeskStore::saveVideoMoment(const QString &clipPath, const VeskItem &item, double seconds)
{
    if (!hasExtensionIn(item.filePath, videoFileExtensions()))
        return std::nullopt;

    const VeskItem source = sourceItem(item);
    const QUuid id = QUuid::createUuid();

    const QString stem = DerivedMediaNames::safeFileStem(DerivedMediaNames::stemOfLastComponent(*item.filePath),
                                                         QStringLiteral("Memory Video"));
    QString extension = DerivedMediaNames::pathExtension(clipPath).toLower();
    if (extension.isEmpty())
        extension = QStringLiteral("mov");
    const QString timeText = DerivedMediaNames::momentTimeText(seconds);
    QString fileTime = timeText;
    fileTime.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString fileName = stem + QStringLiteral("-moment-") + fileTime + QLatin1Char('-') + uuidText(id).left(8)
        + QLatin1Char('.') + extension;

    const QString folder = managedItemsFolder() + QLatin1Char('/') + uuidText(id);
    QString destination;
    try {
        makeFolder(folder);
        destination = destinationIn(folder, fileName);
        QFile clip(clipPath);
        if (!clip.copy(destination))
            throw SaveError{QStringLiteral("The file \"%1\" couldn't be copied: %2")
                                .arg(DerivedMediaNames::lastPathComponent(clipPath), clip.errorString())};
    } catch (const SaveError &error) {
        VeskLog(QStringLiteral("Vesk derived-video save error: ") + error.description);
        return std::nullopt;
    }

    const QString title = DerivedMediaNames::momentTitle(source.title, timeText);

    VeskItem derived;
    derived.id = id;
    derived.title = title;
    derived.kind = VeskKind::file;
    derived.createdAt = m_clock->now();
    derived.filePath = destination;
    derived.searchableText = QStringList{stem,
                                         title,
                                         QStringLiteral("moment"),
                                         QStringLiteral("video moment"),
                                         QStringLiteral("derived video"),
                                         QStringLiteral("timestamp ") + timeText,
                                         source.title}
                                 .join(QLatin1Char(' '));
    derived.groupID = item.groupID;
    derived.sourceItemID = source.id;

    insertNewItem(derived);
    startThumbnailWarmUp(derived);
    setIntakeNotice(VeskIntakeNotice{QUuid::createUuid(), VeskIntakeNoticeKind::version,
                                     QStringLiteral("Video moment saved"), title, derived.id});
    select(derived.id);
    return derived;
}
