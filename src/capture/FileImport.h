#pragma once
#include "capture/ImportedFile.h"
#include "capture/StoredFileIndex.h"
#include "capture/PhonePackages.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// The file work of an import, done away from the GUI thread on copies of what it needs: what lies at
// the path, its digest and a stored file with the same bytes, the managed copy and what is read from
// it. Nothing here touches the store.
namespace FileImport {

enum class Route { nothing, notePackage, activityPackage, fileOrFolder };

// An activity package: the extension "veskactivity" (file or folder), or a folder holding "activity.json".
bool isActivityPackage(const QString &path, bool isDirectory);

struct Examination
{
    Route route = Route::nothing;
    bool isFolder = false;
    std::optional<QString> hash;          // a file's digest; none for a folder or a failed read
    // The file as it was hashed, when it did not change meanwhile (DeliveredEntries::fingerprint).
    std::optional<QString> sourceFingerprint;
    QSet<QUuid> duplicates;               // the memories whose stored file holds the same bytes
    QSet<QUuid> versionSiblings;          // the memories that look like another version of the file
    QHash<QString, QString> digests;      // the digests worked out here, by memory UUID text
};

// Routes the entry and, for a regular file, looks for the memories whose stored file holds the same
// bytes: only files of the same size are hashed, each at most once (`known`). The first of them in
// list order is the duplicate. A file's version siblings are looked for too. A file that no stored
// file can equal and that would not fit on the disk of `itemsFolder` is not hashed.
Examination examine(const QString &path, StoredFileIndex &stored, const QHash<QString, QString> &known,
                    const QString &itemsFolder);

struct CopiedFile
{
    std::optional<QString> copyPath; // none when the copy failed; the failure is logged
    ImportedFile facts;
    QString searchableText;
    std::optional<QString> digest;            // a regular file's, of the bytes written into the copy
    std::optional<QString> sourceFingerprint; // the file as it was copied, when it did not change meanwhile
    bool sourceChanged = false;               // written to or replaced while it was copied
    bool passing = false;                     // the copy failed on something that may pass by itself
};

// Copies the file or folder to <itemsFolder>/<id>/<its name>, a file's digest worked out from the
// bytes written, and reads the copy's facts and, for HTML and plain text, its contents into the
// searchable text.
CopiedFile copyAndRead(const QString &path, const QUuid &id, const QString &itemsFolder);

// A finished copy that lost its row, read as an import reads its copy: facts, searchable text, digest.
struct RecoveredCopy
{
    QUuid id;
    QString copyPath;
    QDateTime madeAt;
    ImportedFile facts;
    QString searchableText;
    std::optional<QString> digest;
};
RecoveredCopy readRecoveredCopy(const QUuid &id, const QString &copyPath, const QDateTime &madeAt);

// A note package checked before anything is copied: its manifest, and whether every attachment is
// a picture inside the package.
struct NotePackageCheck
{
    std::optional<PhonePackages::NoteManifest> manifest; // none when missing or not acceptable
    bool attachmentsValid = false;
    bool passing = false; // a file could not be read for a reason that may pass by itself
};
NotePackageCheck checkNotePackage(const QString &path);

// An activity package copied into the library, with the manifest read from the copy.
struct CopiedActivity
{
    std::optional<QString> copyPath;
    std::optional<PhonePackages::ActivityManifest> manifest;
    bool passing = false; // the copy failed on something that may pass by itself
};
CopiedActivity copyActivityPackage(const QString &path, const QUuid &id, const QString &itemsFolder);

} // namespace FileImport
