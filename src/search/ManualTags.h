#pragma once
#include "library/StorePart.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

class UserDefaults;
struct VeskItem;

// The tags the user gave each memory: a map from the memory's UUID text to its tags in plain order,
// kept as JSON in the settings.
class ManualTags final : public StorePart
{
public:
    static inline const QString defaultsKey = QStringLiteral("Vesk.ManualTags.v1");

    explicit ManualTags(UserDefaults &defaults) : m_defaults(defaults) {}

    // The tag a typed text stands for: outer '#' dropped, only letters, marks, digits, '-' and '_'
    // kept, lower-cased; empty when nothing is left.
    static QString normalizedName(const QString &text);
    // Plain string order: Unicode scalar values after canonical composition, not the user's locale.
    static QStringList sortedPlain(QStringList tags);

    const QHash<QString, QStringList> &byID() const { return m_tagsByID; }
    // The map keyed by memory id, for the search index.
    QHash<QUuid, QSet<QString>> byUuid() const;
    QSet<QString> tags(const QUuid &id) const;
    // The memory's manual tags and the hashtags of its texts, sorted.
    QStringList allTags(const VeskItem &item) const;

    // Answers whether the normalized tag was new for the memory; saved when it was.
    bool add(const QString &text, const QUuid &id);
    // Answers whether the memory had tags at all; then the map is saved, even when this tag was
    // not among them.
    bool remove(const QString &text, const QUuid &id);

    // Reads the stored map; one entry that is not a list of texts spoils the whole value, which
    // then loads as no tags and stays stored as it is.
    void load();
    void save() const;

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    UserDefaults &m_defaults;
    QHash<QString, QStringList> m_tagsByID;
};
