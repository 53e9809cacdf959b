#pragma once
#include <QString>

// Shows a file or folder selected in the user's file manager (org.freedesktop.FileManager1.ShowItems), or opens
// the folder that holds it when no file manager answers on the session bus.
namespace FileManagerReveal {

void showItem(const QString &path);

} // namespace FileManagerReveal
