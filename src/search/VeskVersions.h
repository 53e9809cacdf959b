#pragma once
#include "values/VeskItem.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

// Stored files that look like versions of one another, judged by their file names only.
namespace VeskVersions {

// Lower-cased extension of a path's last component; empty when it has none.
QString pathExtension(const QString &path);
// The last component without its extension.
QString baseName(const QString &path);
// The last component.
QString fileName(const QString &path);
// Letters a-z and digits of the name with version marks (final, copy, v2, (3), ...) cut out.
QString versionStem(const QString &path);
QSet<QString> versionTokens(const QString &fileName);
double prefixRatio(const QString &a, const QString &b);

// Whether a file name is one a camera, scanner or program made up with nothing of a person's in it
// (IMG_5410.png): two such names are never versions of each other, though their stems often agree once the
// serial number is cut. Empty: no name counts as such.
using NameTest = std::function<bool(const QString &fileName)>;

// What a memory's stored file is compared by.
struct Shown
{
    QUuid id;
    QString extension;
    QString stem;
    QSet<QString> tokens;
    bool namedByMachine = false;
};
// None for a memory without a stored file or whose file has no extension.
std::optional<Shown> shown(const VeskItem &item, const NameTest &namedByMachine = {});
// The similarity of another memory's stored file to the shown one's; none when it is no version of it. The
// other's name test is asked only when the shown name is machine-made and the names would otherwise qualify.
std::optional<double> similarity(const Shown &shown, const QUuid &otherID, const QString &otherPath,
                                 const std::function<bool()> &otherNamedByMachine);

// A memory that qualified: its place in the list (smaller first), its date and its similarity.
struct Candidate
{
    qint64 place;
    QDateTime createdAt;
    double similarity;
};
// The places of at most `limit` candidates, most similar first; near-equal ones (under 0.001 apart) newer
// first; otherwise in list order.
std::vector<qint64> ranked(std::vector<Candidate> candidates, int limit);

// At most `limit` other memories of `items` whose stored files look like versions of `shown`'s,
// most similar first.
QVector<VeskItem> versions(const VeskItem &shown, const QVector<VeskItem> &items, int limit,
                           const NameTest &namedByMachine = {});

} // namespace VeskVersions
