#pragma once
#include "capture/ImportedFile.h"
#include "capture/PhonePackages.h"
#include "store/VeskItem.h"

#include <QHash>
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
    std::optional<QUuid> duplicateID;     // the first memory whose stored file holds the same bytes
    QHash<QString, QString> digests;      // the digests known before plus those worked out here
};

// Routes the entry and, for a file, looks for a memory in `items` (list order) whose stored file
// holds the same bytes, hashing stored files of the same size at most once (`digests`).
Examination examine(const QString &path, const QVector<VeskItem> &items, QHash<QString, QString> digests);

struct CopiedFile
{
    std::optional<QString> copyPath; // none when the copy failed; the failure is logged
    ImportedFile facts;
    QString searchableText;
};

// Copies the file or folder to <itemsFolder>/<id>/<its name> and reads the copy's facts and, for
// HTML and plain text, its contents into the searchable text.
CopiedFile copyAndRead(const QString &path, const QUuid &id, const QString &itemsFolder);

// A note package checked before anything is copied: its manifest, and whether every attachment is
// a picture inside the package.
struct NotePackageCheck
{
    std::optional<PhonePackages::NoteManifest> manifest; // none when missing or not acceptable
    bool attachmentsValid = false;
};
NotePackageCheck checkNotePackage(const QString &path);

// An activity package copied into the library, with the manifest read from the copy.
struct CopiedActivity
{
    std::optional<QString> copyPath;
    std::optional<PhonePackages::ActivityManifest> manifest;
};
CopiedActivity copyActivityPackage(const QString &path, const QUuid &id, const QString &itemsFolder);

} // namespace FileImport
