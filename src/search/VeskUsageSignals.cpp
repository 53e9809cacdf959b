/*
 * Keeps a selection count and last selection time per memory, and turns them into a score for
 * ranking. The signals sit in two hashes, one keyed by UUID text that is saved as JSON and one
 * keyed by id that scoring reads, so a change has to reach both. Each change also calls changed(),
 * which drops two caches: resolvedSlots ties ids to index slots, and slotTable packs that result
 * into a bit table. Both are rebuilt on the next request, inside const methods.
 */
#include "search/VeskUsageSignals.h"

#include "values/DateCoding.h"
#include "platform/UserDefaults.h"
#include "search/VeskSearchIndex.h"
#include "values/VeskItem.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

void VeskUsageSignals::setEntries(const QHash<QString, VeskUsageSignal> &entries)
{
    changed();
    m_signals = entries;
    m_byId.clear();
    for (auto it = m_signals.cbegin(); it != m_signals.cend(); ++it) {
        const auto id = parseUuid(it.key());
        // A key that parses but is spelt differently from uuidText stays in m_signals, and so is
        // saved again, but it gets no entry by id and no score.
        if (id && uuidText(*id) == it.key())
            m_byId.insert(*id, it.value());
    }
}

void VeskUsageSignals::load(UserDefaults &defaults)
{
    const auto data = defaults.data(defaultsKey());
    // Missing and undecodable data both become an empty map, which still replaces whatever was
    // held before.
    const auto decoded = data ? decode(*data) : std::nullopt;
    setEntries(decoded.value_or(QHash<QString, VeskUsageSignal>()));
}

void VeskUsageSignals::save(UserDefaults &defaults) const
{
    const auto data = encode(m_signals);
    if (data)
        defaults.setData(defaultsKey(), *data);
}

std::optional<QHash<QString, VeskUsageSignal>> VeskUsageSignals::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, VeskUsageSignal> result;
    const QJsonObject top = document.object();
    for (auto it = top.begin(); it != top.end(); ++it) {
        // One malformed entry rejects the whole map instead of being skipped, so a caller never
        // receives a partial set.
        if (!it.value().isObject())
            return std::nullopt;
        const QJsonObject entry = it.value().toObject();
        const QJsonValue count = entry.value(QLatin1String("selectionCount"));
        const QJsonValue last = entry.value(QLatin1String("lastSelectedAt"));
        if (!count.isDouble() || !last.isDouble())
            return std::nullopt;
        // A whole number is required for the count.
        const double countValue = count.toDouble();
        // 3.0 passes and 2.5 does not. The bound lies just below the largest qint64, which keeps
        // the cast below in range.
        if (countValue != std::floor(countValue) || std::fabs(countValue) > 9.2e18)
            return std::nullopt;
        result.insert(it.key(), VeskUsageSignal{count.toInteger(qint64(countValue)), last.toDouble()});
    }
    return result;
}

std::optional<QByteArray> VeskUsageSignals::encode(const QHash<QString, VeskUsageSignal> &signalMap)
{
    QJsonObject top;
    for (auto it = signalMap.cbegin(); it != signalMap.cend(); ++it) {
        // JSON has no NaN or infinity. Qt would write null, and decode would then refuse every
        // entry on the next load.
        if (!std::isfinite(it.value().lastSelectedAt))
            return std::nullopt;
        QJsonObject entry;
        entry.insert(QLatin1String("selectionCount"), QJsonValue(it.value().selectionCount));
        entry.insert(QLatin1String("lastSelectedAt"), it.value().lastSelectedAt);
        top.insert(it.key(), entry);
    }
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

double VeskUsageSignals::secondsSinceReferenceDate(const QDateTime &date)
{
    return DateCoding::secondsSinceReferenceDate(date);
}

void VeskUsageSignals::recordSelection(const QUuid &id, const QDateTime &now)
{
    changed();
    const QString key = uuidText(id);
    const double at = secondsSinceReferenceDate(now);
    // An unknown memory starts at 0 and so ends at 1.
    VeskUsageSignal signal = m_signals.value(key, VeskUsageSignal{0, at});
    signal.selectionCount += 1;
    signal.lastSelectedAt = at;
    m_signals.insert(key, signal);
    m_byId.insert(id, signal);
}

void VeskUsageSignals::remove(const QUuid &id)
{
    changed();
    m_signals.remove(uuidText(id));
    m_byId.remove(id);
}

void VeskUsageSignals::clear()
{
    changed();
    m_signals.clear();
    m_byId.clear();
}

double VeskUsageSignals::usageScore(const VeskUsageSignal &signal, double now)
{
    // The logarithm flattens growth and reaches 1 at 31 selections, as log2(32) / 5 = 1. Three
    // selections, the last two days ago, give 0.58 * 0.4 + 0.42 * 0.72 = 0.5344.
    const double frequency = std::min(1.0, std::log2(double(signal.selectionCount) + 1.0) / 5.0);
    const double age = now - signal.lastSelectedAt;
    // The steps are one day, 7 days and 30 days in seconds. An age of exactly 86400 already gets
    // 0.72, and a time in the future gets 1.0.
    double g = 0.12;
    if (age < 86400)
        g = 1.0;
    else if (age < 604800)
        g = 0.72;
    else if (age < 2592000)
        g = 0.40;
    const double score = std::min(1.0, 0.58 * frequency + 0.42 * g);
    // A corrupt count (negative) must not push a ranking below nothing.
    return std::isnan(score) ? 0.0 : std::max(0.0, score);
}

double VeskUsageSignals::usageScore(const QUuid &id, const QDateTime &now) const
{
    const auto it = m_byId.constFind(id);
    if (it == m_byId.cend())
        return 0;
    return usageScore(*it, secondsSinceReferenceDate(now));
}

void VeskUsageSignals::changed()
{
    // Both flags must fall: m_resolved holds copies of the signals, so a table rebuilt from it
    // alone would still show the old ones.
    m_resolvedValid = false;
    m_tableValid = false;
}

const VeskUsageSignals::SlotTable &VeskUsageSignals::slotTable(const VeskSearchIndex &index) const
{
    if (m_tableValid && m_tableGeneration == index.generation() && m_tableRevision == index.revision())
        return m_table;
    // Sorted in a copy, because SlotTable::of finds a signal by counting the set bits below its
    // slot, which works only when signals are ascending by slot.
    std::vector<std::pair<uint32_t, VeskUsageSignal>> bySlot = resolvedSlots(index);
    std::sort(bySlot.begin(), bySlot.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    const size_t words = index.slotCount() / 64 + 1;
    m_table.present.assign(words, 0);
    m_table.before.assign(words, 0);
    m_table.signals.clear();
    m_table.signals.reserve(bySlot.size());
    for (const auto &[slot, signal] : bySlot) {
        m_table.present[slot >> 6] |= uint64_t(1) << (slot & 63);
        m_table.signals.push_back(signal);
    }
    uint32_t count = 0;
    for (size_t w = 0; w < words; ++w) {
        // With signals at slots 3, 10 and 70, before[1] is 2, so slot 70 (word 1, bit 6) finds its
        // signal at place 2.
        m_table.before[w] = count;
        count += uint32_t(std::popcount(m_table.present[w]));
    }
    m_tableGeneration = index.generation();
    m_tableRevision = index.revision();
    m_tableValid = true;
    return m_table;
}

const std::vector<std::pair<uint32_t, VeskUsageSignal>> &VeskUsageSignals::resolvedSlots(const VeskSearchIndex &index) const
{
    // A new generation means looking up every id again. Within one, only ids still without a slot
    // are retried, and only once addedCount has moved.
    const bool sameIndex = m_resolvedValid && m_resolvedGeneration == index.generation();
    if (!sameIndex) {
        m_resolved.clear();
        m_resolved.reserve(size_t(m_byId.size()));
        for (auto it = m_byId.cbegin(); it != m_byId.cend(); ++it)
            m_resolved.push_back({it.key(), it.value(), index.slotOf(it.key())});
    } else if (m_resolvedAdded != index.addedCount()) {
        // New memories may own signals that found no slot before.
        for (Resolved &r : m_resolved)
            if (r.slot == VeskSearchIndex::noSlot)
                r.slot = index.slotOf(r.id);
    }
    m_resolvedGeneration = index.generation();
    m_resolvedAdded = index.addedCount();
    m_resolvedValid = true;
    // Slots of removed memories are dropped here. Within a generation a slot is never given to another
    // memory, so a live slot is still the one its signal was resolved to.
    m_resolvedSlots.clear();
    for (const Resolved &r : m_resolved)
        if (r.slot != VeskSearchIndex::noSlot && (index.flags(r.slot) & VeskSearchIndex::Live))
            m_resolvedSlots.emplace_back(r.slot, r.signal);
    // The reference is to a member that the next call refills, in no particular order.
    return m_resolvedSlots;
}
