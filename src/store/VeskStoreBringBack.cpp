// The store's bring-back operations: the reminders themselves live in BringBackReminders; these
// members add the notices and the brought-back memories leading the shown list.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include "platform/Clock.h"
#include "platform/SystemResume.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// The user's abbreviated date ("Mar 5, 2026") with the short time, in the local zone.
QString formattedBringBackDate(const QDateTime &date)
{
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // Drop the weekday with what separates it from the rest, and shorten the month name.
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

VeskBringBackNotice makeNotice(VeskBringBackNoticeKind kind, const QUuid &itemID, const QString &title,
                               const QString &detail)
{
    return VeskBringBackNotice{QUuid::createUuid(), kind, itemID, title, detail};
}

} // namespace

void VeskStore::setBringBack(const VeskItem &item, const QDateTime &date)
{
    if (!date.isValid() || date <= m_clock->now())
        return;
    m_parts.bringBack.set(item.id, date);
    scheduleBringBackTimer();
    setBringBackNotice(makeNotice(VeskBringBackNoticeKind::scheduled, item.id, QStringLiteral("Bring Back set"),
                                  formattedBringBackDate(date)));
}

void VeskStore::cancelBringBack(const VeskItem &item)
{
    m_parts.bringBack.cancel(item.id);
    scheduleBringBackTimer();
    setBringBackNotice(
        makeNotice(VeskBringBackNoticeKind::cancelled, item.id, QStringLiteral("Bring Back cancelled"), item.title));
}

void VeskStore::scheduleBringBackTimer()
{
    m_parts.bringBack.scheduleWakeUp();
    if (m_parts.bringBack.hasWakeUp())
        connect(&SystemResume::shared(), &SystemResume::resumed, this, &VeskStore::bringBackSystemDidWake,
                Qt::UniqueConnection);
}

void VeskStore::bringBackSystemDidWake()
{
    m_parts.bringBack.systemDidWake();
}

void VeskStore::checkBringBacks()
{
    // Only the memories with a date matter: each id is looked for among the few dates, not the other way round.
    const QHash<QUuid, QDateTime> &dated = m_parts.bringBack.dates();
    QSet<QUuid> known;
    if (!dated.isEmpty())
        for (const QUuid &id : std::as_const(m_itemIDs))
            if (dated.contains(id))
                known.insert(id);
    // When the memories did not load, the dates of memories this run does not know are set aside
    // and the stored map is left as it is, so no reminder is lost.
    const QVector<QUuid> due = m_parts.bringBack.takeDue(known, !m_itemsLoaded, m_clock->now());
    if (m_itemsLoaded)
        m_parts.bringBack.save();

    if (!due.isEmpty() && m_searchStages->searchText().trimmed().isEmpty()) {
        const QSet<QUuid> &back = m_parts.bringBack.broughtBackIDs();
        QVector<VeskItem> shown = m_items;
        std::stable_sort(shown.begin(), shown.end(), [&back](const VeskItem &a, const VeskItem &b) {
            const bool aBack = back.contains(a.id);
            const bool bBack = back.contains(b.id);
            if (aBack != bBack)
                return aBack;
            return a.createdAt > b.createdAt;
        });
        m_searchStages->setListedItems(std::move(shown));
        Q_EMIT filteredItemsChanged();
    }

    if (!due.isEmpty()) {
        const QUuid firstID = due.first();
        const auto first =
            std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == firstID; });
        if (first != m_items.cend())
            setBringBackNotice(
                makeNotice(VeskBringBackNoticeKind::returned, firstID, QStringLiteral("Brought Back"), first->title));
    }

    scheduleBringBackTimer();
}
