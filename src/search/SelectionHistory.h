#pragma once
#include "search/VeskUsageSignals.h"
#include "library/StorePart.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

class UserDefaults;

// How often and when each memory was selected, keyed by the memory's UUID text and kept in the
// settings in the search's coding of usage signals.
class SelectionHistory final : public StorePart
{
public:
    struct Entry
    {
        qint64 selectionCount = 0;
        QDateTime lastSelectedAt;

        bool operator==(const Entry &other) const = default;
    };

    explicit SelectionHistory(UserDefaults &defaults) : m_defaults(defaults) {}

    const QHash<QString, Entry> &entries() const { return m_entries; }
    // The search's view of the same signals, brought up to date when it is read.
    const VeskUsageSignals &usage() const;

    // One more selection of the memory at `now`, saved.
    void record(const QUuid &id, const QDateTime &now);

    // Reads the stored signals; an absent or undecodable value gives none and stays stored as it is.
    void load();
    // Writes the signals; when they cannot be encoded nothing is written.
    void save() const;

    void forget(const QSet<QUuid> &ids) override;
    void clear() override;

private:
    QHash<QString, VeskUsageSignal> coded() const;

    UserDefaults &m_defaults;
    QHash<QString, Entry> m_entries;
    mutable VeskUsageSignals m_usage;
    mutable bool m_usageStale = true;
};
