#pragma once
#include <QString>

// Where the application keeps its files on Linux.
namespace Paths {
// The per-user data folder (XDG_DATA_HOME, by default ~/.local/share).
QString applicationSupport();
// The library folder "Vesk" inside it.
QString libraryFolder();
// The name of the folder inside a library that holds its managed copies, and that folder in `library`.
inline constexpr const char *itemsFolderName = "Items";
QString itemsFolder(const QString &library);
// The temporary folder (TMPDIR).
QString temporaryFolder();
// The folder shared with the phone through the user's own sync tool: the setting
// "Nolvaris.CloudContainerPath" when set, else <Application Support>/NolvarisCloud.
QString cloudContainerCandidate();
// The container folder when it exists as a directory; empty otherwise. Never creates the root.
QString availableCloudContainer();
// The user's settings file.
QString settingsFile();
// The folder the running program's file is in, or the folder `relative` leads to from there (an installed
// program keeps its module and models at fixed places beside its own folder).
QString programFolder(const QString &relative = QString());
} // namespace Paths
