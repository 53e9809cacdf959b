// Bring-back reminders: dates kept in the settings, one wake-up at the earliest date.
#include "store/VeskStore.h"

#include "platform/Clock.h"
#include "platform/DateCoding.h"
#include "platform/SystemResume.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace {

// While waiting, the wake-up looks at the suspend-aware clock at least this often: a timer does not
// count while the machine sleeps, so a long sleep could otherwise delay the check by its length.
constexpr qint64 wakeUpGuardMs = 60 * 1000;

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

std::optional<QDateTime> VeskStore::bringBackDate(const QUuid &id) const
{
    const auto found = m_bringBackDates.constFind(id);
    if (found == m_bringBackDates.cend())
        return std::nullopt;
    return found.value();
}

void VeskStore::setBringBack(const VeskItem &item, const QDateTime &date)
{
    if (!date.isValid() || date <= m_clock->now())
        return;
    m_bringBackDates.insert(item.id, date);
    m_broughtBackIDs.remove(item.id);
    Q_EMIT bringBackChanged();
    saveBringBackDates();
    scheduleBringBackTimer();
    setBringBackNotice(makeNotice(VeskBringBackNoticeKind::scheduled, item.id, QStringLiteral("Bring Back set"),
                                  formattedBringBackDate(date)));
}

void VeskStore::cancelBringBack(const VeskItem &item)
{
    m_bringBackDates.remove(item.id);
    m_broughtBackIDs.remove(item.id);
    Q_EMIT bringBackChanged();
    saveBringBackDates();
    scheduleBringBackTimer();
    setBringBackNotice(
        makeNotice(VeskBringBackNoticeKind::cancelled, item.id, QStringLiteral("Bring Back cancelled"), item.title));
}

void VeskStore::loadBringBackDates()
{
    m_bringBackDates.clear();
    if (const auto stored = m_defaults->jsonObject(bringBackDefaultsKey)) {
        {
            QHash<QUuid, QDateTime> loaded;
            bool decodes = true;
            const QJsonObject &object = *stored;
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isDouble()) {
                    decodes = false; // one value that is not a date spoils the whole entry
                    break;
                }
                const auto id = parseUuid(it.key());
                if (!id)
                    continue;
                const QDateTime date = DateCoding::fromSecondsSinceReferenceDate(it.value().toDouble());
                // Two keys for one memory (differing in letter case): the earlier date wins, so
                // the reminder is never late.
                const auto existing = loaded.constFind(*id);
                if (existing == loaded.cend() || date < existing.value())
                    loaded.insert(*id, date);
            }
            if (decodes)
                m_bringBackDates = std::move(loaded);
        }
    }
    Q_EMIT bringBackChanged();
}

void VeskStore::saveBringBackDates()
{
    QJsonObject object;
    for (auto it = m_bringBackDates.cbegin(); it != m_bringBackDates.cend(); ++it) {
        const double seconds = DateCoding::secondsSinceReferenceDate(it.value());
        if (!it.value().isValid() || !std::isfinite(seconds))
            return; // a value that cannot be written leaves the stored entry as it was
        object.insert(uuidText(it.key()), seconds);
    }
    // Rewriting what is already stored changes nothing; an absent entry already reads as no dates.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const std::optional<QByteArray> stored = m_defaults->data(bringBackDefaultsKey);
    if (stored ? *stored == bytes : object.isEmpty())
        return;
    m_defaults->setData(bringBackDefaultsKey, bytes);
}

void VeskStore::scheduleBringBackTimer()
{
    if (m_bringBackTask) {
        m_bringBackTask->cancel();
        m_bringBackTask.reset();
    }
    if (m_bringBackCall) {
        m_bringBackCall->cancel();
        m_bringBackCall.reset();
    }
    if (m_bringBackDates.isEmpty())
        return;

    QDateTime earliest;
    for (const QDateTime &date : std::as_const(m_bringBackDates))
        if (!earliest.isValid() || (date.isValid() && date < earliest))
            earliest = date;
    // Measured once, on the clock that keeps counting through sleep; wall-clock changes after this
    // point do not move the wake-up.
    const qint64 waitMs = earliest.isValid() ? std::max<qint64>(0, m_clock->now().msecsTo(earliest)) : 0;

    // The first listener connection of the store; later calls find it already made.
    connect(&SystemResume::shared(), &SystemResume::resumed, this, &VeskStore::bringBackSystemDidWake,
            Qt::UniqueConnection);

    Async::CancellationToken token;
    m_bringBackTask = token;
    m_bringBackDueMs = m_clock->monotonicMs() + waitMs;
    armBringBackWakeUp(token);
}

void VeskStore::armBringBackWakeUp(const Async::CancellationToken &token)
{
    const qint64 remaining = std::max<qint64>(0, m_bringBackDueMs - m_clock->monotonicMs());
    QPointer<VeskStore> weak(this);
    m_bringBackCall = m_clock->schedule(std::min(remaining, wakeUpGuardMs), this, [weak, token] {
        if (!weak || token.isCancelled())
            return;
        weak->bringBackWakeUpFired(token);
    });
}

void VeskStore::bringBackWakeUpFired(const Async::CancellationToken &token)
{
    if (token.isCancelled() || !m_bringBackTask)
        return;
    if (m_clock->monotonicMs() < m_bringBackDueMs) {
        armBringBackWakeUp(token);
        return;
    }
    m_bringBackTask.reset();
    m_bringBackCall.reset();
    checkBringBacks();
}

void VeskStore::bringBackSystemDidWake()
{
    if (!m_bringBackTask || m_bringBackTask->isCancelled())
        return;
    if (m_bringBackCall) {
        m_bringBackCall->cancel();
        m_bringBackCall.reset();
    }
    bringBackWakeUpFired(*m_bringBackTask);
}

void VeskStore::checkBringBacks()
{
    const QDateTime now = m_clock->now();

    QHash<QUuid, QDateTime> kept;
    for (auto it = m_bringBackDates.cbegin(); it != m_bringBackDates.cend(); ++it)
        if (std::any_of(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == it.key(); }))
            kept.insert(it.key(), it.value());
    m_bringBackDates = std::move(kept);

    QVector<std::pair<QUuid, QDateTime>> due;
    for (auto it = m_bringBackDates.cbegin(); it != m_bringBackDates.cend(); ++it)
        if (it.value() <= now)
            due.append({it.key(), it.value()});
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.second < b.second; });

    if (due.isEmpty()) {
        Q_EMIT bringBackChanged();
        saveBringBackDates();
        scheduleBringBackTimer();
        return;
    }

    for (const auto &[id, date] : std::as_const(due)) {
        m_bringBackDates.remove(id);
        m_broughtBackIDs.insert(id);
    }
    Q_EMIT bringBackChanged();
    saveBringBackDates();

    if (m_searchText.trimmed().isEmpty()) {
        QVector<VeskItem> shown = m_items;
        std::stable_sort(shown.begin(), shown.end(), [this](const VeskItem &a, const VeskItem &b) {
            const bool aBack = m_broughtBackIDs.contains(a.id);
            const bool bBack = m_broughtBackIDs.contains(b.id);
            if (aBack != bBack)
                return aBack;
            return a.createdAt > b.createdAt;
        });
        m_filteredItems = shown;
        Q_EMIT filteredItemsChanged();
    }

    const QUuid firstID = due.first().first;
    const auto first = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == firstID; });
    if (first != m_items.cend())
        setBringBackNotice(makeNotice(VeskBringBackNoticeKind::returned, firstID, QStringLiteral("Brought Back"), first->title));

    scheduleBringBackTimer();
}
