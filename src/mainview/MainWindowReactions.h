#pragma once
#include "values/VeskIntakeNotice.h"
#include "values/VeskBringBackNotice.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>
#include <vector>

class MainViewState;
class VeskStore;

// What the main window does when the library changes under it: the capture pulse of the newest new
// memory, the compact drop zone's success state, notices that dismiss themselves, taking the top
// search result while the user types, and focusing the search field when summoned. Every timer runs
// on the store's clock and, when it fires, clears only what still holds the identity it saw.
class MainWindowReactions : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 capturePulseMs = 1250;
    static constexpr qint64 compactSuccessMs = 1600;
    static constexpr qint64 intakeNoticeMs = 2600;
    static constexpr qint64 bringBackNoticeMs = 2800;
    static constexpr qint64 returnedBringBackNoticeMs = 5000;
    static inline const QString summonSearchNotification = QStringLiteral("VeskSummonSearch");

    MainWindowReactions(VeskStore &store, MainViewState &state, QObject *parent = nullptr);

    // The window is shown: the memories present now never pulse.
    void windowShown();
    // The summon hot key's "VeskSummonSearch" (answered from the notification hub): the search field
    // takes focus on the next turn.
    void summonSearch();

Q_SIGNALS:
    void welcomeToneRequested();
    void searchFieldFocusRequested();

private:
    void itemsChanged();
    // The positions in `items` of the memories that arrived.
    void newItemsArrived(const std::vector<qsizetype> &added);
    void intakeNoticeChanged();
    void bringBackNoticeChanged();
    void searchTextChanged();
    void rankingPublished();
    void requestWelcomeTone();

    VeskStore &m_store;
    MainViewState &m_state;
    QVector<QUuid> m_itemIDs;
    std::optional<VeskIntakeNotice> m_intakeNotice;
    std::optional<VeskBringBackNotice> m_bringBackNotice;
    QString m_searchText;
    // A search text changed and its ranking has not been published yet.
    bool m_awaitingRanking = false;
    // The top result the current search text selected, which later rankings of it move.
    std::optional<QUuid> m_takenTop;
};
