// Bursts of imports: what the watched folders deliver together, or a drop of many files, is written a memory at a
// time as each import ends and shown once, when the burst's last import (or delivery) has ended.
#include "store/VeskStore.h"

#include "store/AnalysisScheduler.h"
#include "store/DeliveryQueue.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"

#include <QLocale>

// The library as the imports see it: the store itself, but a memory an import adds, a memory it selects and a
// notice it raises go through the burst under way.
class ImportingLibrary final : public Library
{
public:
    explicit ImportingLibrary(VeskStore &store) : m_store(store) {}

    const QVector<VeskItem> &items() const override { return m_store.items(); }
    const QVector<QUuid> &itemIDs() const override { return m_store.itemIDs(); }
    std::optional<VeskItem> find(const QUuid &id) const override { return m_store.find(id); }
    bool hasRichText(const QUuid &id) const override { return m_store.hasRichText(id); }
    Insertion insertNewItem(const VeskItem &item) override { return m_store.insertImportedItem(item); }
    void updateItem(const VeskItem &item) override { m_store.updateItem(item); }
    bool updateItemIfSaved(const VeskItem &item) override { return m_store.updateItemIfSaved(item); }
    void setSelection(const std::optional<QUuid> &selectedID, const QSet<QUuid> &selectedIDs) override
    {
        m_store.setSelection(selectedID, selectedIDs);
    }
    void recordSelection(const QUuid &id) override { m_store.recordSelection(id); }
    void setIntakeNotice(const std::optional<VeskIntakeNotice> &notice) override { m_store.setImportNotice(notice); }
    DatabaseCall::Attempt write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                DatabaseCall::OnLock onLock) override
    {
        return m_store.write(failurePhrase, call, onLock);
    }
    SQLiteDatabase *database() const override { return m_store.database(); }
    bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told) override
    {
        return m_store.whenRowWritten(id, std::move(told));
    }
    Clock &clock() const override { return m_store.clock(); }
    Keychain &keychain() const override { return m_store.keychain(); }
    QString itemsDirectory() const override { return m_store.itemsDirectory(); }
    void trace(const QString &step) const override { m_store.trace(step); }

private:
    VeskStore &m_store;
};

std::unique_ptr<Library> VeskStore::importingLibrary(VeskStore &store)
{
    return std::make_unique<ImportingLibrary>(store);
}

bool VeskStore::importsContinue() const
{
    // The import under way is counted too.
    return m_imports->importCountInProgress() > 1 || m_deliveries->hasQueuedDeliveries();
}

VeskStore::Insertion VeskStore::insertImportedItem(const VeskItem &item)
{
    if (!m_burst && !importsContinue())
        return insertNewItem(item);
    if (!m_burst)
        m_burst.emplace();
    bool keepsBlankOrder = false;
    const Insertion insertion = addNewItem(item, keepsBlankOrder);
    if (insertion == Insertion::refused)
        return insertion;
    m_burst->added.append(item.id);
    m_burst->selected = item.id;
    m_burst->selectedExisting = false;
    m_burst->keepsBlankOrder = m_burst->keepsBlankOrder && keepsBlankOrder;
    m_searchStages->state().noteChange(item.id);
    // The index takes the burst's memories a few at a time as they come, so that showing the burst is no long
    // turn; while the launch's index is being built it takes them when it is done.
    if (m_burst->added.size() % burstIndexRun == 0 && !m_searchStages->state().isBuilding())
        m_searchStages->rebuildSearchIndex();
    countBurst(item.title);
    // Shown once the import has ended (its notice raised): followImportBurst.
    return insertion;
}

void VeskStore::selectImported(const QUuid &id)
{
    if (!m_burst && !importsContinue()) {
        m_selectedID = id;
        m_selectedIDs = {id};
        Q_EMIT selectionChanged();
        return;
    }
    if (!m_burst)
        m_burst.emplace();
    m_burst->selected = id;
    m_burst->selectedExisting = true;
    countBurst(find(id).value_or(VeskItem()).title);
}

void VeskStore::setImportNotice(const std::optional<VeskIntakeNotice> &notice)
{
    // A long burst tells its progress instead.
    if (m_burst && m_burst->counting)
        return;
    setIntakeNotice(notice);
}

void VeskStore::countBurst(const QString &title)
{
    ++m_burst->done;
    m_burst->lastTitle = title;
    const int waiting = std::max(0, m_imports->importCountInProgress() - 1) + m_deliveries->queuedDeliveryCount();
    const int total = m_burst->done + waiting;
    if (!m_burst->counting && total < burstCountFrom)
        return;
    m_burst->counting = true;
    // Told twice a second at most; the end of the burst is told when it is shown.
    const qint64 now = m_clock->now().toMSecsSinceEpoch();
    if (waiting == 0 || (m_burst->toldAtMs >= 0 && now - m_burst->toldAtMs < 500))
        return;
    m_burst->toldAtMs = now;
    const QLocale locale;
    setIntakeNotice(VeskIntakeNotice::make(
        VeskIntakeNoticeKind::progress,
        QStringLiteral("Adding %1 of %2").arg(locale.toString(m_burst->done), locale.toString(total)), title));
}

void VeskStore::followImportBurst()
{
    if (m_burst && m_imports->importCountInProgress() == 0 && !m_deliveries->hasDeliveriesInProgress())
        showImportBurst();
}

void VeskStore::showImportBurst()
{
    const ImportBurst burst = std::move(*m_burst);
    m_burst.reset();
    // Memories deleted while the burst went on are not shown.
    QSet<QUuid> present;
    if (!burst.added.isEmpty()) {
        const QSet<QUuid> added(burst.added.cbegin(), burst.added.cend());
        for (const QUuid &id : std::as_const(m_itemIDs))
            if (added.contains(id))
                present.insert(id);
    }
    if (!burst.added.isEmpty())
        Q_EMIT itemsChanged();
    if (burst.selected && (present.contains(*burst.selected) || (burst.selectedExisting && find(*burst.selected)))) {
        m_selectedID = burst.selected;
        if (burst.selectedExisting)
            m_selectedIDs = {*burst.selected};
        Q_EMIT selectionChanged();
    }
    if (!burst.added.isEmpty()) {
        m_searchStages->setInsertKeepsBlankOrder(burst.keepsBlankOrder && present.size() == burst.added.size());
        m_searchStages->refreshSearchNow();
        m_searchStages->setInsertKeepsBlankOrder(false);
        QVector<QUuid> embedded;
        for (const QUuid &id : burst.added)
            if (present.contains(id))
                embedded.append(id);
        m_analysis->startSentenceVectorTasks(embedded);
    }
    // What the burst's files, rows and vectors were read and made in goes back once its vectors are made.
    releaseFreeMemoryWhenIdle();
    if (burst.counting) {
        const QLocale locale;
        const qsizetype added = present.size();
        if (added == 0)
            setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, QStringLiteral("Already in NOLVARIS"),
                                                   burst.lastTitle, burst.selected));
        else
            setIntakeNotice(VeskIntakeNotice::make(
                VeskIntakeNoticeKind::captured,
                added == 1 ? QStringLiteral("1 memory added")
                           : QStringLiteral("%1 memories added").arg(locale.toString(added)),
                burst.lastTitle));
    }
}
