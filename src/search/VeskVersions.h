#pragma once
#include "values/VeskItem.h"

#include <QSet>
#include <QString>
#include <QVector>

// Stored files that look like versions of one another, judged by their file names only.
namespace VeskVersions {

// Lower-cased extension of a path's last component; empty when it has none.
QString pathExtension(const QString &path);
// The last component without its extension.
QString baseName(const QString &path);
// Letters a-z and digits of the name with version marks (final, copy, v2, (3), ...) cut out.
QString versionStem(const QString &path);
QSet<QString> versionTokens(const QString &fileName);
double prefixRatio(const QString &a, const QString &b);

// At most `limit` other memories of `items` whose stored files look like versions of `shown`'s,
// most similar first.
QVector<VeskItem> versions(const VeskItem &shown, const QVector<VeskItem> &items, int limit);

} // namespace VeskVersions
