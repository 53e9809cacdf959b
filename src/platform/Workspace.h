#pragma once
#include <QUrl>

// Links leave the application only through the user's default application, and only links that
// are safe to hand over: absolute http, https and mailto addresses.
namespace Workspace {

bool isOpenableLink(const QUrl &url);

// Opens `url` with the user's default application when it is openable; answers whether it was
// handed over.
bool openLink(const QUrl &url);

} // namespace Workspace
