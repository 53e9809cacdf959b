#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Paths that a package's manifest names are outside input: they may only reach into the package.
namespace PackagePaths {

// No absolute path, no "~" start, no ".." piece (pieces split at "/", empty ones dropped).
bool isPlainRelativePath(const QString &relative);

// The package folder standardised with its links resolved; empty when it does not exist.
QString canonicalRoot(const QString &packagePath);

// The member's path with its links resolved when the relative path is plain and the resolved path
// lies below `root` (the package's canonical root); none otherwise, also when nothing is there.
std::optional<QString> resolvedMember(const QString &root, const QString &packagePath, const QString &relative);
// The same, but a member that is missing keeps its path, so that the view placed for it can show it as
// missing: below its deepest existing folder, resolved, that must lie in the package; a dangling link
// on the way gives none.
std::optional<QString> memberPath(const QString &root, const QString &packagePath, const QString &relative);

} // namespace PackagePaths
