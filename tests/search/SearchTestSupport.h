#pragma once
#include "search/VeskSearchIndex.h"
#include "values/VeskItem.h"

#include "platform/MemoryRelease.h"

#include <QDateTime>
#include <QHash>
#include <QSet>

// A small library for search tests: memories, their manual tags and people, and one index over them.
struct TestLibrary
{
    QVector<VeskItem> items;
    QHash<QUuid, QSet<QString>> tags;
    QHash<QUuid, QSet<QString>> people;
    VeskSearchIndex index;

    static QDateTime now() { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }

    // Appends a memory (items keep the order of adding); returns a reference valid until the next add.
    VeskItem &add(const QString &title, const QString &note = {}, const QString &searchable = {},
                  VeskKind kind = VeskKind::text, qint64 ageSeconds = 400 * 86400)
    {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.title = title;
        item.note = note;
        item.searchableText = searchable;
        item.kind = kind;
        item.createdAt = now().addSecs(-ageSeconds);
        items.append(item);
        return items.last();
    }
    void rebuild() { index.rebuild(items, tags, people); }
};
