#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <bit>
#include <optional>
#include <vector>

class UserDefaults;
class VeskSearchIndex;

// How often and how recently the user selected one memory.
struct VeskUsageSignal
{
    qint64 selectionCount = 0;
    // Seconds since 2001-01-01 00:00:00 UTC.
    double lastSelectedAt = 0;

    bool operator==(const VeskUsageSignal &other) const = default;
};

// Per memory (keyed by its UUID text) the usage signal, kept as JSON in the user defaults.
class VeskUsageSignals
{
public:
    static QString defaultsKey() { return QStringLiteral("Vesk.UsageSignals.v1"); }

    // Reads the stored signals; no value or undecodable data gives none.
    void load(UserDefaults &defaults);
    // Writes the signals; when they cannot be encoded nothing is written.
    void save(UserDefaults &defaults) const;

    static std::optional<QHash<QString, VeskUsageSignal>> decode(const QByteArray &data);
    static std::optional<QByteArray> encode(const QHash<QString, VeskUsageSignal> &signalMap);

    // One more selection at `now`.
    void recordSelection(const QUuid &id, const QDateTime &now);
    void remove(const QUuid &id);
    void clear();

    // Usage from 0 to 1 of a memory at `now`; 0 without a signal.
    double usageScore(const QUuid &id, const QDateTime &now) const;
    static double usageScore(const VeskUsageSignal &signal, double nowSinceReferenceDate);
    static double secondsSinceReferenceDate(const QDateTime &date);

    const QHash<QString, VeskUsageSignal> &entries() const { return m_signals; }
    void setEntries(const QHash<QString, VeskUsageSignal> &entries);
    // The signals whose key is a memory's canonical UUID text, by id.
    const QHash<QUuid, VeskUsageSignal> &byId() const { return m_byId; }
    bool isEmpty() const { return m_signals.isEmpty(); }

    // The signals of the memories in `index` as a table by slot, kept while neither side changes at all: a
    // ranking looks up each memory it ranks, and most have no signal, which the bit per slot (small enough to
    // stay in the nearest cache) tells first.
    struct SlotTable
    {
        std::vector<uint64_t> present;         // a bit per slot
        std::vector<uint32_t> before;          // per word of `present`: the signals of the slots below it
        std::vector<VeskUsageSignal> signals;  // by slot, ascending

        bool has(uint32_t slot) const { return (present[slot >> 6] >> (slot & 63) & 1u) != 0; }
        // Only for a slot that has one: its place is counted from the bits, not kept per slot.
        const VeskUsageSignal &of(uint32_t slot) const
        {
            const uint64_t below = present[slot >> 6] & ((uint64_t(1) << (slot & 63)) - 1);
            return signals[before[slot >> 6] + uint32_t(std::popcount(below))];
        }
    };
    const SlotTable &slotTable(const VeskSearchIndex &index) const;

private:
    // Every change of the signals lets go of what was resolved from them.
    void changed();
    // The signals of the memories in `index`, by slot; resolved once and kept while neither side changes
    // in a way that moves ids.
    const std::vector<std::pair<uint32_t, VeskUsageSignal>> &resolvedSlots(const VeskSearchIndex &index) const;

    struct Resolved
    {
        QUuid id;
        VeskUsageSignal signal;
        uint32_t slot;
    };
    mutable std::vector<Resolved> m_resolved;
    mutable std::vector<std::pair<uint32_t, VeskUsageSignal>> m_resolvedSlots;
    mutable uint64_t m_resolvedGeneration = UINT64_MAX;
    mutable uint64_t m_resolvedAdded = 0;
    mutable bool m_resolvedValid = false;
    mutable SlotTable m_table;
    mutable uint64_t m_tableGeneration = 0;
    mutable uint64_t m_tableRevision = UINT64_MAX;
    mutable bool m_tableValid = false;

    QHash<QString, VeskUsageSignal> m_signals;
    QHash<QUuid, VeskUsageSignal> m_byId;
};
