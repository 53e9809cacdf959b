// Manual tags: a map from memory id to its tags, kept as JSON in the settings.
#include "store/VeskStore.h"

#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

bool isTagCharacter(char32_t scalar)
{
    if (scalar == U'-' || scalar == U'_')
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Plain string order: Unicode scalar values after canonical composition, not the user's locale.
bool plainLess(const QString &a, const QString &b)
{
    return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
}

QStringList sortedPlain(QStringList list)
{
    std::sort(list.begin(), list.end(), plainLess);
    return list;
}

} // namespace

QString VeskStore::normalizedTagName(const QString &text)
{
    QString trimmed = text.trimmed();
    qsizetype start = 0;
    qsizetype end = trimmed.size();
    while (start < end && trimmed.at(start) == QLatin1Char('#'))
        ++start;
    while (end > start && trimmed.at(end - 1) == QLatin1Char('#'))
        --end;
    trimmed = trimmed.mid(start, end - start);
    if (trimmed.isEmpty())
        return {};
    QString kept;
    for (const char32_t scalar : trimmed.toUcs4())
        if (isTagCharacter(scalar))
            kept += QString::fromUcs4(&scalar, 1);
    return fullLowercase(kept);
}

QSet<QString> VeskStore::manualTags(const VeskItem &item) const
{
    const QStringList tags = m_manualTagsByID.value(uuidText(item.id));
    return QSet<QString>(tags.cbegin(), tags.cend());
}

bool VeskStore::addManualTag(const QString &text, const VeskItem &item)
{
    const QString tag = normalizedTagName(text);
    if (tag.isEmpty())
        return false;
    QSet<QString> tags = manualTags(item);
    if (tags.contains(tag))
        return false;
    tags.insert(tag);
    m_manualTagsByID.insert(uuidText(item.id), sortedPlain(QStringList(tags.cbegin(), tags.cend())));
    saveManualTags();
    noteSearchChange(item.id);
    refreshSearchNow();
    return true;
}

void VeskStore::removeManualTag(const QString &text, const VeskItem &item)
{
    const QString tag = normalizedTagName(text);
    const QString key = uuidText(item.id);
    const auto found = m_manualTagsByID.find(key);
    if (found == m_manualTagsByID.end())
        return;
    QStringList tags = found.value();
    tags.removeAll(tag);
    if (tags.isEmpty())
        m_manualTagsByID.erase(found);
    else
        found.value() = sortedPlain(tags);
    saveManualTags();
    noteSearchChange(item.id);
    refreshSearchNow();
}

void VeskStore::loadManualTags()
{
    m_manualTagsByID.clear();
    const auto stored = m_defaults->jsonObject(manualTagsDefaultsKey);
    if (!stored)
        return;
    QHash<QString, QStringList> loaded;
    const QJsonObject &object = *stored;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isArray())
            return; // one bad entry spoils the whole value
        QStringList tags;
        for (const QJsonValue &tag : it.value().toArray()) {
            if (!tag.isString())
                return;
            tags.append(tag.toString());
        }
        loaded.insert(it.key(), tags);
    }
    m_manualTagsByID = std::move(loaded);
}

void VeskStore::saveManualTags()
{
    QJsonObject object;
    for (auto it = m_manualTagsByID.cbegin(); it != m_manualTagsByID.cend(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    m_defaults->setData(manualTagsDefaultsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList VeskStore::allTags(const VeskItem &item) const
{
    const QStringList parts{item.title,          item.note,
                            item.text.value_or(QString()), item.searchableText,
                            item.urlString.value_or(QString()), item.filePath.value_or(QString())};
    QSet<QString> tags = manualTags(item);
    for (const QString &tag : hashtags(parts.join(QLatin1Char(' '))))
        tags.insert(tag);
    return sortedPlain(QStringList(tags.cbegin(), tags.cend()));
}

void VeskStore::searchTag(const QString &text)
{
    const QString tag = normalizedTagName(text);
    if (tag.isEmpty())
        return;
    setSearchText(QLatin1Char('#') + tag);
}
