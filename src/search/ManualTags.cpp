/*
 * Normalises the tags a user types, keeps them per item id and writes them to the settings. Adding
 * and removing normalise their input the same way, so "#Trip" and "trip" mean one tag. Each change
 * that is kept rewrites the whole map, while loading replaces it only when all stored entries have
 * the expected shape. Listing an item's tags also draws on hashtags in its texts, which are not
 * stored here.
 */
#include "search/ManualTags.h"

#include "platform/UserDefaults.h"
#include "search/VeskSearchText.h"
#include "values/VeskItem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Spaces, punctuation and symbols fail this test and are dropped rather than replaced, so "road
// trip!" becomes "roadtrip".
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

bool plainLess(const QString &a, const QString &b)
{
    // Comparing code points rather than UTF-16 units puts characters above U+FFFF after all
    // others; as surrogates they would sort before U+E000. Composing first makes both spellings of
    // an accented letter compare equal.
    return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
}

} // namespace

QString ManualTags::normalizedName(const QString &text)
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
    // Going by code point keeps letters outside the 16-bit range whole; their surrogate halves
    // would each fail the category test.
    for (const char32_t scalar : trimmed.toUcs4())
        if (isTagCharacter(scalar))
            kept += QString::fromUcs4(&scalar, 1);
    return fullLowercase(kept);
}

QStringList ManualTags::sortedPlain(QStringList tags)
{
    std::sort(tags.begin(), tags.end(), plainLess);
    return tags;
}

QHash<QUuid, QSet<QString>> ManualTags::byUuid() const
{
    QHash<QUuid, QSet<QString>> tags;
    tags.reserve(m_tagsByID.size());
    // Keys that do not parse as ids are left out of this answer but stay in the map and are saved
    // again with it.
    for (auto it = m_tagsByID.cbegin(); it != m_tagsByID.cend(); ++it)
        if (const auto id = parseUuid(it.key()))
            tags.insert(*id, QSet<QString>(it.value().cbegin(), it.value().cend()));
    return tags;
}

QSet<QString> ManualTags::tags(const QUuid &id) const
{
    const QStringList tags = m_tagsByID.value(uuidText(id));
    return QSet<QString>(tags.cbegin(), tags.cend());
}

bool ManualTags::add(const QString &text, const QUuid &id)
{
    const QString tag = normalizedName(text);
    if (tag.isEmpty())
        return false;
    QSet<QString> current = tags(id);
    if (current.contains(tag))
        return false;
    current.insert(tag);
    m_tagsByID.insert(uuidText(id), sortedPlain(QStringList(current.cbegin(), current.cend())));
    save();
    return true;
}

bool ManualTags::remove(const QString &text, const QUuid &id)
{
    const QString tag = normalizedName(text);
    const auto found = m_tagsByID.find(uuidText(id));
    if (found == m_tagsByID.end())
        return false;
    QStringList remaining = found.value();
    // Loaded lists are not checked for repeats, so all copies of the tag are removed.
    remaining.removeAll(tag);
    // An item without tags loses its key, so a second removal finds nothing and answers false.
    if (remaining.isEmpty())
        m_tagsByID.erase(found);
    else
        found.value() = sortedPlain(remaining);
    save();
    return true;
}

void ManualTags::load()
{
    // Emptied first, so each early return below leaves no tags.
    m_tagsByID.clear();
    const auto stored = m_defaults.jsonObject(defaultsKey);
    if (!stored)
        return;
    // Filled separately and moved into place at the end, so a bad entry cannot leave half of the
    // map loaded.
    QHash<QString, QStringList> loaded;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().isArray())
            return;
        QStringList tags;
        for (const QJsonValue &tag : it.value().toArray()) {
            if (!tag.isString())
                return;
            tags.append(tag.toString());
        }
        loaded.insert(it.key(), tags);
    }
    m_tagsByID = std::move(loaded);
}

void ManualTags::save() const
{
    QJsonObject object;
    for (auto it = m_tagsByID.cbegin(); it != m_tagsByID.cend(); ++it)
        object.insert(it.key(), QJsonArray::fromStringList(it.value()));
    m_defaults.setData(defaultsKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void ManualTags::forget(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids)
        m_tagsByID.remove(uuidText(id));
    // One write covers all the ids, and it happens even when none of them had tags.
    save();
}

void ManualTags::clear()
{
    m_tagsByID.clear();
    save();
}

QStringList ManualTags::allTags(const VeskItem &item) const
{
    // The separating space keeps a hashtag at the end of one field from running into the next:
    // "#trip" and "home" must not read as "#triphome".
    const QStringList texts{item.title,          item.note,
                            item.text.value_or(QString()), item.searchableText,
                            item.urlString.value_or(QString()), item.filePath.value_or(QString())};
    // Collected in a set so that a tag both typed and written as a hashtag is listed once.
    QSet<QString> all = tags(item.id);
    for (const QString &tag : VeskSearchText::hashtags(texts.join(QLatin1Char(' '))))
        all.insert(tag);
    return sortedPlain(QStringList(all.cbegin(), all.cend()));
}
