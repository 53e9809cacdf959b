// The store's manual-tag operations; the tags themselves live in ManualTags.
#include "store/VeskStore.h"

QString VeskStore::normalizedTagName(const QString &text)
{
    return ManualTags::normalizedName(text);
}

QSet<QString> VeskStore::manualTags(const VeskItem &item) const
{
    return m_parts.tags.tags(item.id);
}

bool VeskStore::addManualTag(const QString &text, const VeskItem &item)
{
    if (!m_parts.tags.add(text, item.id))
        return false;
    noteSearchChange(item.id);
    refreshSearchNow();
    return true;
}

void VeskStore::removeManualTag(const QString &text, const VeskItem &item)
{
    if (!m_parts.tags.remove(text, item.id))
        return;
    noteSearchChange(item.id);
    refreshSearchNow();
}

void VeskStore::loadManualTags()
{
    m_parts.tags.load();
}

void VeskStore::saveManualTags()
{
    m_parts.tags.save();
}

QStringList VeskStore::allTags(const VeskItem &item) const
{
    const QStringList parts{item.title,          item.note,
                            item.text.value_or(QString()), item.searchableText,
                            item.urlString.value_or(QString()), item.filePath.value_or(QString())};
    QSet<QString> tags = manualTags(item);
    for (const QString &tag : hashtags(parts.join(QLatin1Char(' '))))
        tags.insert(tag);
    return ManualTags::sortedPlain(QStringList(tags.cbegin(), tags.cend()));
}

void VeskStore::searchTag(const QString &text)
{
    const QString tag = normalizedTagName(text);
    if (tag.isEmpty())
        return;
    setSearchText(QLatin1Char('#') + tag);
}
