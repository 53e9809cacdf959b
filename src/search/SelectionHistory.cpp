/*
 * Counts selections per memory and turns them into usage signals, both for the settings and for
 * the search's view. Changes go to the map first and mark the view stale; record, forget and clear
 * then save the whole map, while load replaces it from the settings.
 */
#include "search/SelectionHistory.h"

#include "values/DateCoding.h"
#include "platform/UserDefaults.h"
#include "values/VeskItem.h"

#include <limits>

QHash<QString, VeskUsageSignal> SelectionHistory::coded() const
{
    QHash<QString, VeskUsageSignal> coded;
    coded.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        coded.insert(it.key(), VeskUsageSignal{it.value().selectionCount,
                                               it.value().lastSelectedAt.isValid()
                                                   ? DateCoding::secondsSinceReferenceDate(it.value().lastSelectedAt)
                                                   : std::numeric_limits<double>::quiet_NaN()}); // not encodable
    return coded;
}

const VeskUsageSignals &SelectionHistory::usage() const
{
    // Rebuilt at the first read after a change, so a run of selections costs one rebuild.
    if (m_usageStale) {
        m_usage.setEntries(coded());
        m_usageStale = false;
    }
    return m_usage;
}

void SelectionHistory::record(const QUuid &id, const QDateTime &now)
{
    const QString key = uuidText(id);
    // An unknown memory starts from a default entry with count 0, so its first selection stores 1.
    Entry entry = m_entries.value(key);
    entry.selectionCount += 1;
    entry.lastSelectedAt = now;
    m_entries.insert(key, entry);
    m_usageStale = true;
    save();
}

void SelectionHistory::load()
{
    m_usageStale = true;
    // Emptied before decoding, so a failed read leaves no old entries. The next successful save
    // writes over the value that could not be decoded.
    m_entries.clear();
    const auto data = m_defaults.data(VeskUsageSignals::defaultsKey());
    const auto decoded = data ? VeskUsageSignals::decode(*data) : std::nullopt;
    if (!decoded)
        return;
    for (auto it = decoded->cbegin(); it != decoded->cend(); ++it)
        m_entries.insert(it.key(), Entry{it.value().selectionCount,
                                         DateCoding::fromSecondsSinceReferenceDate(it.value().lastSelectedAt)});
}

void SelectionHistory::save() const
{
    // The signals are encoded as one value, so when that fails the earlier stored value stays
    // whole.
    if (const auto bytes = VeskUsageSignals::encode(coded()))
        m_defaults.setData(VeskUsageSignals::defaultsKey(), *bytes);
}

void SelectionHistory::forget(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids)
        m_entries.remove(uuidText(id));
    m_usageStale = true;
    save();
}

void SelectionHistory::clear()
{
    m_entries.clear();
    m_usageStale = true;
    save();
}
