#include "capture/FileImport.h"

#include "capture/CaptureText.h"
#include "capture/FileDigest.h"
#include "capture/ManagedCopy.h"
#include "capture/PackagePaths.h"

#include <QFile>
#include <QFileInfo>

namespace FileImport {

namespace {

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

bool isActivityPackage(const QString &path, bool isDirectory)
{
    if (CaptureText::pathExtension(QFileInfo(path).fileName()).toLower() == QLatin1String("veskactivity"))
        return true;
    return isDirectory && QFileInfo::exists(path + QStringLiteral("/activity.json"));
}

Examination examine(const QString &path, StoredFileIndex &stored, const QHash<QString, QString> &known)
{
    Examination examination;
    const QFileInfo source(path);
    if (!source.exists())
        return examination;
    examination.isFolder = source.isDir();
    if (examination.isFolder && CaptureText::pathExtension(source.fileName()).toLower() == QLatin1String("vesknote")) {
        examination.route = Route::notePackage;
        return examination;
    }
    if (isActivityPackage(path, examination.isFolder)) {
        examination.route = Route::activityPackage;
        return examination;
    }
    examination.route = Route::fileOrFolder;
    if (!examination.isFolder) {
        examination.hash = FileDigest::sha256Hex(path);
        if (examination.hash) {
            const std::optional<qint64> size = FileDigest::fileSize(path);
            examination.duplicates = FileDigest::sameBytes(stored.candidates(size), size, *examination.hash, known,
                                                           examination.digests);
        }
        examination.versionSiblings = stored.versionSiblings(source.fileName());
    }
    return examination;
}

CopiedFile copyAndRead(const QString &path, const QUuid &id, const QString &itemsFolder)
{
    CopiedFile copied;
    copied.copyPath = ManagedCopy::copyIntoLibrary(path, id, itemsFolder);
    if (!copied.copyPath)
        return copied;
    copied.facts = ImportedFile::read(*copied.copyPath, QFileInfo(path).fileName());
    copied.searchableText = copied.facts.searchableText(copied.facts.readContents());
    return copied;
}

NotePackageCheck checkNotePackage(const QString &path)
{
    NotePackageCheck check;
    const std::optional<QByteArray> json = readWholeFile(path + QStringLiteral("/note.json"));
    std::optional<PhonePackages::NoteManifest> manifest =
        json ? PhonePackages::NoteManifest::decode(*json) : std::nullopt;
    if (!manifest || !manifest->isAcceptable())
        return check;
    check.manifest = std::move(manifest);
    const QString root = PackagePaths::canonicalRoot(path);
    for (const QString &attachment : std::as_const(check.manifest->attachments)) {
        if (!attachment.startsWith(QLatin1String("media/")))
            return check;
        const std::optional<QString> member = PackagePaths::resolvedMember(root, path, attachment);
        if (!member)
            return check;
        const std::optional<QByteArray> data = readWholeFile(*member);
        if (!data || data->isEmpty() || !PhonePackages::isPhoto(*data))
            return check;
    }
    check.attachmentsValid = true;
    return check;
}

CopiedActivity copyActivityPackage(const QString &path, const QUuid &id, const QString &itemsFolder)
{
    CopiedActivity copied;
    copied.copyPath = ManagedCopy::copyIntoLibrary(path, id, itemsFolder);
    if (!copied.copyPath)
        return copied;
    const QString manifestPath =
        QFileInfo(*copied.copyPath).isDir() ? *copied.copyPath + QStringLiteral("/activity.json") : *copied.copyPath;
    const std::optional<QByteArray> json = readWholeFile(manifestPath);
    copied.manifest = json ? PhonePackages::ActivityManifest::decode(*json) : std::nullopt;
    return copied;
}

} // namespace FileImport
