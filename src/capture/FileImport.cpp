/*
 * Does the file work of an import in steps and hands back plain results. examine picks the route
 * and looks for duplicates; copyAndRead, or copyActivityPackage for an activity, then makes the
 * managed copy and reads from that copy rather than the source. checkNotePackage reads a note
 * package where it lies, without copying. Failures come back as empty optionals, and `passing`
 * tells whether the cause may go away by itself.
 */
#include "capture/FileImport.h"

#include "capture/CaptureText.h"
#include "capture/DeliveredEntries.h"
#include "capture/FileDigest.h"
#include "capture/ManagedCopy.h"
#include "capture/PackagePaths.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace FileImport {

bool isActivityPackage(const QString &path, bool isDirectory)
{
    if (CaptureText::pathExtension(FileNames::fileName(path)).toLower() == QLatin1String("veskactivity"))
        return true;
    // A folder of any name counts when it holds the manifest; a plain file is an activity package
    // by its extension alone.
    return isDirectory && OutsideFiles::statusOf(path + QStringLiteral("/activity.json"), OutsideFiles::Links::follow);
}

Examination examine(const QString &path, StoredFileIndex &stored, const QHash<QString, QString> &known,
                    const QString &itemsFolder)
{
    Examination examination;
    // The entry is found by its bytes; a link given as the entry is followed.
    const std::optional<struct stat> source = OutsideFiles::statusOf(path, OutsideFiles::Links::follow);
    // With nothing at the path the route stays `nothing`.
    if (!source)
        return examination;
    examination.isFolder = S_ISDIR(source->st_mode);
    const QString name = FileNames::fileName(path);
    // Tested before the activity package, since a ".vesknote" folder that also held
    // "activity.json" would otherwise take that route. A plain file with this extension goes on as
    // an ordinary file.
    if (examination.isFolder && CaptureText::pathExtension(name).toLower() == QLatin1String("vesknote")) {
        examination.route = Route::notePackage;
        return examination;
    }
    if (isActivityPackage(path, examination.isFolder)) {
        examination.route = Route::activityPackage;
        return examination;
    }
    examination.route = Route::fileOrFolder;
    if (!examination.isFolder) {
        examination.versionSiblings = stored.versionSiblings(FileNames::readable(name));
        // Only a regular file has bytes to compare; the copy refuses anything else.
        if (!S_ISREG(source->st_mode))
            return examination;
        const std::optional<qint64> size = qint64(source->st_size);
        // Candidates are asked for by size before any reading: with none, there is nothing to
        // compare and a digest serves only the later steps.
        const QVector<StoredFileIndex::Candidate> candidates = stored.candidates(size);
        // A file that no stored file can equal and that the library's disk cannot take is not read
        // at all: its copy is refused next, before anything is written.
        if (candidates.isEmpty() && OutsideFiles::spaceShortfall(itemsFolder, *size))
            return examination;
        // The file's looks before and after its reading tie the digest to one state of it.
        if (const std::optional<FileDigest::FileSha> sha = FileDigest::sha256OfFile(path)) {
            examination.hash = sha->hex;
            // A file changed during the reading keeps its hash but gets no fingerprint, since the
            // digest may fit neither state.
            if (!sha->changedWhileRead())
                examination.sourceFingerprint = DeliveredEntries::fingerprintOf(sha->after);
        }
        // Digests worked out for stored files go into the result instead of `known`, which is read
        // only here; the caller can take them over.
        if (examination.hash)
            examination.duplicates =
                FileDigest::sameBytes(candidates, size, *examination.hash, known, examination.digests);
    }
    return examination;
}

CopiedFile copyAndRead(const QString &path, const QUuid &id, const QString &itemsFolder)
{
    CopiedFile copied;
    const ManagedCopy::Copy copy = ManagedCopy::copyWithDigest(path, id, itemsFolder);
    copied.copyPath = copy.path;
    copied.passing = copy.passing;
    // Without a copy only `passing` is filled in; the facts and the digest stay empty.
    if (!copied.copyPath)
        return copied;
    copied.digest = copy.digest;
    copied.sourceFingerprint = copy.sourceFingerprint;
    copied.sourceChanged = copy.sourceChanged;
    // The facts come from the copy, so they describe what was stored even if the source changes
    // afterwards, but the name is taken from the original path.
    copied.facts = ImportedFile::read(*copied.copyPath, FileNames::readableName(path));
    copied.searchableText = copied.facts.searchableText(copied.facts.readContents());
    return copied;
}

RecoveredCopy readRecoveredCopy(const QUuid &id, const QString &copyPath, const QDateTime &madeAt)
{
    RecoveredCopy recovered{id, copyPath, madeAt, {}, {}, {}};
    recovered.facts = ImportedFile::read(copyPath, FileNames::readableName(copyPath));
    recovered.searchableText = recovered.facts.searchableText(recovered.facts.readContents());
    // There was no copying here to yield a digest, so the file is read once more; if that fails,
    // the rest is still returned.
    recovered.digest = FileDigest::sha256Hex(copyPath);
    return recovered;
}

NotePackageCheck checkNotePackage(const QString &path)
{
    NotePackageCheck check;
    int error = 0;
    const std::optional<QByteArray> json = OutsideFiles::readRegularFile(
        path + QStringLiteral("/note.json"), PhonePackages::manifestLimit, OutsideFiles::Links::follow, &error);
    // Set anew after each read, so it speaks of the last file tried; the first failure ends the
    // check.
    check.passing = OutsideFiles::isPassing(error);
    std::optional<PhonePackages::NoteManifest> manifest =
        json ? PhonePackages::NoteManifest::decode(*json) : std::nullopt;
    // Leaving here gives no manifest, while a bad attachment further down leaves the manifest set
    // with `attachmentsValid` false. A caller can tell the two apart.
    if (!manifest || !manifest->isAcceptable())
        return check;
    check.manifest = std::move(manifest);
    const QString root = PackagePaths::canonicalRoot(path);
    for (const QString &attachment : std::as_const(check.manifest->attachments)) {
        if (!attachment.startsWith(QLatin1String("media/")))
            return check;
        // The "media/" prefix alone does not keep a name inside the package, as
        // "media/../../x.jpg" has it too, so the member is resolved against the canonical root.
        const std::optional<QString> member = PackagePaths::resolvedMember(root, path, attachment);
        if (!member)
            return check;
        // Unlike the manifest, an attachment that is a link is refused.
        const std::optional<QByteArray> data =
            OutsideFiles::readRegularFile(*member, PhonePackages::photoLimit, OutsideFiles::Links::refuse, &error);
        check.passing = OutsideFiles::isPassing(error);
        if (!data || data->isEmpty() || !PhonePackages::isPhoto(*data))
            return check;
    }
    // Reached only when each attachment has passed; a manifest without attachments passes too.
    check.attachmentsValid = true;
    return check;
}

CopiedActivity copyActivityPackage(const QString &path, const QUuid &id, const QString &itemsFolder)
{
    CopiedActivity copied;
    const ManagedCopy::Copy copy = ManagedCopy::copyWithDigest(path, id, itemsFolder);
    copied.copyPath = copy.path;
    copied.passing = copy.passing;
    if (!copied.copyPath)
        return copied;
    // The package may be a folder or a single file; a single file is itself the manifest.
    const QString manifestPath =
        QFileInfo(*copied.copyPath).isDir() ? *copied.copyPath + QStringLiteral("/activity.json") : *copied.copyPath;
    const std::optional<QByteArray> json = OutsideFiles::readRegularFile(manifestPath, PhonePackages::manifestLimit);
    // A missing or undecodable manifest leaves `copyPath` set, so the copy is on disk and the
    // caller has to deal with it.
    copied.manifest = json ? PhonePackages::ActivityManifest::decode(*json) : std::nullopt;
    return copied;
}

} // namespace FileImport
