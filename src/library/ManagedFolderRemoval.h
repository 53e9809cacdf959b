#pragma once
#include <QString>
#include <QUuid>
#include <optional>

// Removal of a memory's managed-copy folder <Items>/<memory id>/, and nothing else.
namespace ManagedFolderRemoval {

// The memory's own folder, as a canonical path, when the stored path names an entry directly inside
// it. Stored paths come from the database, the legacy file or a restored archive, so they are
// resolved first: "..", links and paths into another memory's folder all give none, as do relative
// paths and an Items folder that does not exist.
std::optional<QString> folderToRemove(const QString &storedPath, const QString &itemsFolder, const QUuid &id);

// Deletes the entry `name` of the folder `parent` with everything in it, never following a symbolic
// link: a link is removed itself, its target stays. Answers whether everything went.
bool removeTree(const QString &parent, const QString &name);

} // namespace ManagedFolderRemoval
