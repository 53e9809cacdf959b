#pragma once
#include <QString>
#include <QUrl>

// Links leave the application only through the user's default application, and only links that
// are safe to hand over: absolute http, https and mailto addresses.
namespace Workspace {

bool isOpenableLink(const QUrl &url);

// Opens `url` with the user's default application when it is openable; answers whether it was
// handed over.
bool openLink(const QUrl &url);

// Whether a stored file may go to the default application of its type: a regular file that can
// never run, neither executable by its permissions nor, by its name or its content, a program,
// a script or a desktop entry.
bool isOpenableFile(const QString &path);

// Opens the file with the default application of its MIME type when it is openable; answers
// whether it was handed over.
bool openFile(const QString &path);

} // namespace Workspace
