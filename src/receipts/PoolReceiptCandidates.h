#pragma once
#include "values/VeskItem.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

// Which memories of the library may become receipts: images and files whose stored file still exists and is a
// picture or a PDF by its extension.
namespace PoolReceiptCandidates {

// Newest first; equal times by title (numbers by value, ignoring case); otherwise the library's order.
QVector<VeskItem> candidates(const QVector<VeskItem> &items);
// The candidates whose search text holds the trimmed query (ignoring case and diacritics); all for a blank one.
QVector<VeskItem> filtered(const QVector<VeskItem> &candidates, const QString &query);
// The stored files of the selected candidates, in candidate order.
QStringList chosenFiles(const QVector<VeskItem> &candidates, const QSet<QUuid> &selectedIDs);
// Whether a path names a picture or a PDF by its lower-cased extension.
bool isPictureOrPdfName(const QString &path);

} // namespace PoolReceiptCandidates
