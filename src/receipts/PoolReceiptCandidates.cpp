/*
 * Narrows library items in stages: candidates() picks and sorts the usable ones, filtered()
 * reduces that list by a search, and chosenFiles() turns a selection into paths. Only candidates()
 * looks at the disk, so a file deleted afterwards still passes through the other two. Between
 * calls just the answers per extension are kept, separately for each thread.
 */
#include "receipts/PoolReceiptCandidates.h"

#include "platform/LocalizedText.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <algorithm>

namespace PoolReceiptCandidates {

bool isPictureOrPdfName(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty())
        return false;
    // The answer per extension, kept: the picker asks again for every memory at every redraw.
    thread_local QHash<QString, bool> known;
    if (const auto found = known.constFind(extension); found != known.cend())
        return *found;
    static const QMimeDatabase database;
    bool picture = false;
    // The made-up name makes this a question about the extension alone: "Scan.PDF" is asked as
    // "file.pdf" and its contents are not read. An extension can belong to several types; one that
    // fits is enough.
    for (const QMimeType &type : database.mimeTypesForFileName(QStringLiteral("file.") + extension))
        picture = picture || type.name().startsWith(QLatin1String("image/"))
                  || type.inherits(QStringLiteral("application/pdf"));
    known.insert(extension, picture);
    return picture;
}

QVector<VeskItem> candidates(const QVector<VeskItem> &items)
{
    QVector<VeskItem> kept;
    for (const VeskItem &item : items) {
        if (item.kind != VeskKind::image && item.kind != VeskKind::file)
            continue;
        if (!item.filePath || item.filePath->isEmpty() || !QFileInfo::exists(*item.filePath))
            continue;
        if (isPictureOrPdfName(*item.filePath))
            kept.append(item);
    }
    // Stability is what leaves full ties in the library's order.
    std::stable_sort(kept.begin(), kept.end(), [](const VeskItem &a, const VeskItem &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return LocalizedText::standardCompare(a.title, b.title) < 0;
    });
    return kept;
}

QVector<VeskItem> filtered(const QVector<VeskItem> &candidates, const QString &query)
{
    const LocalizedText::StandardSearch search(query.trimmed());
    if (search.isEmpty())
        return candidates;
    QVector<VeskItem> kept;
    for (const VeskItem &item : candidates) {
        if (search.foundIn(item.combinedSearchText()))
            kept.append(item);
    }
    return kept;
}

QStringList chosenFiles(const QVector<VeskItem> &candidates, const QSet<QUuid> &selectedIDs)
{
    QStringList files;
    for (const VeskItem &item : candidates) {
        // A selected id that is not among the candidates is passed over silently.
        if (selectedIDs.contains(item.id) && item.filePath)
            files.append(*item.filePath);
    }
    return files;
}

} // namespace PoolReceiptCandidates
