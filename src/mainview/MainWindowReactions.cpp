#include "mainview/MainWindowReactions.h"

#include "mainview/MainViewState.h"
#include "mainview/NolvarisWelcomeTone.h"
#include "platform/Clock.h"
#include "platform/NotificationHub.h"
#include "values/FrontRoom.h"
#include "store/VeskStore.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {

// After `delayMs`, clears the store's notice if it is still the one with `id`.
template <typename Notice>
void dismissNoticeLater(VeskStore &store, qint64 delayMs, const QUuid &id,
                        const std::optional<Notice> &(VeskStore::*current)() const,
                        void (VeskStore::*clear)(const std::optional<Notice> &))
{
    QPointer<VeskStore> guarded(&store);
    store.clock().schedule(delayMs, &store, [guarded, id, current, clear] {
        if (!guarded)
            return;
        const std::optional<Notice> &shown = (guarded.data()->*current)();
        if (shown && shown->id == id)
            (guarded.data()->*clear)(std::nullopt);
    });
}

} // namespace

MainWindowReactions::MainWindowReactions(VeskStore &store, MainViewState &state, QObject *parent)
    : QObject(parent), m_store(store), m_state(state), m_itemIDs(store.itemIDs().cbegin(), store.itemIDs().cend()),
      m_intakeNotice(store.intakeNotice()), m_bringBackNotice(store.bringBackNotice()),
      m_searchText(store.searchText())
{
    connect(&store, &VeskStore::itemsChanged, this, &MainWindowReactions::itemsChanged);
    connect(&store, &VeskStore::intakeNoticeChanged, this, &MainWindowReactions::intakeNoticeChanged);
    connect(&store, &VeskStore::bringBackNoticeChanged, this, &MainWindowReactions::bringBackNoticeChanged);
    connect(&store, &VeskStore::searchTextChanged, this, &MainWindowReactions::searchTextChanged);
    connect(&store, &VeskStore::filteredItemsChanged, this, &MainWindowReactions::rankingPublished);
    connect(&NotificationHub::shared(), &NotificationHub::posted, this, [this](const QString &name) {
        if (name == summonSearchNotification)
            summonSearch();
    });
}

void MainWindowReactions::windowShown()
{
    const QVector<QUuid> &ids = m_store.itemIDs();
    m_state.knownItemIDs = QSet<QUuid>(ids.cbegin(), ids.cend());
}

void MainWindowReactions::summonSearch()
{
    QTimer::singleShot(0, this, [this] {
        m_state.searchFieldIsFocused = true;
        Q_EMIT searchFieldFocusRequested();
    });
}

void MainWindowReactions::requestWelcomeTone()
{
    NolvarisWelcomeTone::shared().play();
    Q_EMIT welcomeToneRequested();
}

void MainWindowReactions::itemsChanged()
{
    const QVector<QUuid> &ids = m_store.itemIDs();
    if (ids == m_itemIDs)
        return;
    // Every known id stays known, so when memories were only added at the front (an import, a capture) those
    // are the only ones looked up; any other change looks up every id.
    const qsizetype grown = ids.size() - m_itemIDs.size();
    const bool prepended = grown > 0 && !m_itemIDs.isEmpty()
        && std::equal(ids.cbegin() + grown, ids.cend(), m_itemIDs.cbegin(), m_itemIDs.cend());
    // A list of its own: sharing the store's would make the store's next change copy it.
    if (prepended) {
        for (qsizetype at = grown - 1; at >= 0; --at)
            m_itemIDs.prepend(ids.at(at));
    } else {
        m_itemIDs = listWithFrontRoom<QUuid>(ids.size());
        std::copy(ids.cbegin(), ids.cend(), m_itemIDs.begin());
    }
    // The known set follows the list without being built again: the new ids go in, and only when some
    // known ones are gone is it made afresh.
    std::vector<qsizetype> added;
    for (qsizetype at = 0, end = prepended ? grown : ids.size(); at < end; ++at)
        if (!m_state.knownItemIDs.contains(ids.at(at))) {
            m_state.knownItemIDs.insert(ids.at(at));
            added.push_back(at);
        }
    if (m_state.knownItemIDs.size() != m_itemIDs.size())
        m_state.knownItemIDs = QSet<QUuid>(m_itemIDs.cbegin(), m_itemIDs.cend());
    if (!added.empty())
        newItemsArrived(added);
}

void MainWindowReactions::newItemsArrived(const std::vector<qsizetype> &added)
{
    const QVector<VeskItem> &items = m_store.items();
    const VeskItem *newest = nullptr;
    for (const qsizetype at : added)
        if (!newest || items.at(at).createdAt > newest->createdAt)
            newest = &items.at(at);
    const QUuid pulseID = newest->id;
    if (m_state.welcomeSoundEnabled())
        requestWelcomeTone();
    m_state.capturePulseID = pulseID;
    Q_EMIT m_state.pulsesChanged();

    Clock &clock = m_store.clock();
    QPointer<MainViewState> state(&m_state);
    if (m_state.pendingCompactDropID) {
        m_state.pendingCompactDropID.reset();
        const QUuid token = QUuid::createUuid();
        m_state.setCompactSuccessID(token);
        clock.schedule(compactSuccessMs, &m_state, [state, token] {
            if (state && state->compactSuccessID() == token)
                state->setCompactSuccessID(std::nullopt);
        });
    }
    clock.schedule(capturePulseMs, &m_state, [state, pulseID] {
        if (state && state->capturePulseID == pulseID) {
            state->capturePulseID.reset();
            Q_EMIT state->pulsesChanged();
        }
    });
}

void MainWindowReactions::intakeNoticeChanged()
{
    const std::optional<VeskIntakeNotice> notice = m_store.intakeNotice();
    if (notice == m_intakeNotice)
        return;
    m_intakeNotice = notice;
    if (!notice)
        return;
    if (m_state.welcomeSoundEnabled() && notice->kind == VeskIntakeNoticeKind::captured
        && notice->title != QLatin1String("Moved") && notice->title != QLatin1String("Copied from NOLVARIS"))
        requestWelcomeTone();
    dismissNoticeLater(m_store, intakeNoticeMs, notice->id, &VeskStore::intakeNotice, &VeskStore::setIntakeNotice);
}

void MainWindowReactions::bringBackNoticeChanged()
{
    const std::optional<VeskBringBackNotice> notice = m_store.bringBackNotice();
    if (notice == m_bringBackNotice)
        return;
    m_bringBackNotice = notice;
    if (!notice)
        return;
    const qint64 lifetime =
        notice->kind == VeskBringBackNoticeKind::returned ? returnedBringBackNoticeMs : bringBackNoticeMs;
    dismissNoticeLater(m_store, lifetime, notice->id, &VeskStore::bringBackNotice, &VeskStore::setBringBackNotice);
}

void MainWindowReactions::searchTextChanged()
{
    if (m_store.searchText() == m_searchText)
        return;
    m_searchText = m_store.searchText();
    m_takenTop.reset();
    if (m_searchText.trimmed().isEmpty()) {
        m_awaitingRanking = false;
        if (m_state.surfacePulse) {
            m_state.surfacePulse = false;
            Q_EMIT m_state.pulsesChanged();
        }
        return;
    }
    // The list published now ranks the previous text; the top result is taken from the next one.
    m_awaitingRanking = true;
}

void MainWindowReactions::rankingPublished()
{
    if (m_store.searchText().trimmed().isEmpty() || m_store.filteredCount() == 0)
        return;
    // Shown, not opened: no usage is counted and no brought-back mark is cleared.
    const QUuid top = m_store.filteredItem(0).id;
    if (m_awaitingRanking) {
        m_awaitingRanking = false;
        m_takenTop = top;
        m_store.setSelection(top, QSet<QUuid>{top});
        m_state.surfacePulse = !m_state.surfacePulse;
        Q_EMIT m_state.pulsesChanged();
        return;
    }
    // A later ranking of the same text (the deep stage's) that puts another memory first moves the selection
    // with it, while the selection is still the top this text took: the selected card stays the "Closest" one.
    if (m_takenTop && *m_takenTop != top && m_store.selectedID() == m_takenTop
        && m_store.selectedIDs() == QSet<QUuid>{*m_takenTop}) {
        m_takenTop = top;
        m_store.setSelection(top, QSet<QUuid>{top});
    }
}
