#pragma once
#include "capture/CloudInboxWatcher.h"
#include "capture/InboxWatcher.h"
#include "store/ImportOutcome.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class EntriesInFlight;
class Library;
class ScheduledCall;

// The watchers' deliveries, imported one entry after another in the order delivered. An entry is
// deleted only once its memory is in the library database and the entry is still as it was
// when it was looked at before the import.
class DeliveryQueue : public QObject
{
    Q_OBJECT
public:
    // Imports a delivered entry and tells what became of it.
    using StartImport = std::function<void(const QString &path, std::function<void(const ImportOutcome &)> done)>;
    using MakeInboxWatcher = std::function<std::unique_ptr<InboxWatcher>(InboxWatcher::Handler)>;
    using MakeCloudInboxWatcher = std::function<std::unique_ptr<CloudInboxWatcher>(CloudInboxWatcher::Handler)>;

    DeliveryQueue(Library &library, StartImport startImport, QObject *parent = nullptr);
    ~DeliveryQueue() override;

    // The watchers start when they are made.
    void startInboxWatcher(const MakeInboxWatcher &make);
    void startCloudInboxWatcher(const MakeCloudInboxWatcher &make);
    bool hasInboxWatcher() const { return m_inboxWatcher != nullptr; }

    void importInboxFiles(const QStringList &paths);
    void importCloudInboxFiles(const QStringList &paths);
    bool hasDeliveriesInProgress() const { return m_delivering || !m_deliveryQueue.empty(); }
    // Whether entries wait after the one being delivered.
    bool hasQueuedDeliveries() const { return !m_deliveryQueue.empty(); }
    int queuedDeliveryCount() const { return int(m_deliveryQueue.size()); }
    int inboxImportCount() const { return m_inboxImportCount; }
    int cloudImportCount() const { return m_cloudImportCount; }
    // Offers again, at once, what the library could not take.
    void retryDeliveriesNow();

    // Deliveries the library could not take are offered again later, sooner after a success.
    static constexpr qint64 deliveryRetryFirstMs = 15000;
    static constexpr qint64 deliveryRetryLongestMs = 240000;
    // A memory's row met another connection's lock when it was looked for: asked again this much later.
    static constexpr qint64 rowLookRetryMs = 1000;
    // The entries whose delivery is under way, as the watchers see them.
    const std::shared_ptr<EntriesInFlight> &entriesInFlight() const { return m_inFlight; }

Q_SIGNALS:
    // inboxImportCount or cloudImportCount
    void countsChanged();
    // The last entry waiting has been delivered.
    void idle();

private:

    // Deliveries of the watched folders, one at a time.
    struct QueuedDelivery
    {
        QString path;
        bool cloud = false;
    };
    void queueDelivery(const QString &path, bool cloud);
    void deliverNext();
    void deliverLookedAt(const QueuedDelivery &delivery, const std::optional<QString> &fingerprint);
    // Removes the entry once the memory's row is found in the library database; a lock asks again later.
    void removeOnceStored(const QueuedDelivery &delivery, const QString &looked, const ImportOutcome &outcome);
    void finishDelivery(const QueuedDelivery &delivery, bool counted, bool imported, bool libraryFailed = false);
    // The entry stays where it is; when the library could not take it, it is offered again later.
    // A passing failure is offered again later too.
    void failDelivery(const QueuedDelivery &delivery, const QString &looked, bool libraryFailed, bool passing = false);
    // Removes the entry once its memory is safe, unless it changed since it was looked at.
    void removeDelivered(const QueuedDelivery &delivery, const QString &looked);
    void retryDeliveriesLater();

    Library &m_library;
    StartImport m_startImport;
    std::unique_ptr<InboxWatcher> m_inboxWatcher;
    std::unique_ptr<CloudInboxWatcher> m_cloudInboxWatcher;
    int m_inboxImportCount = 0;
    int m_cloudImportCount = 0;
    // Cloud entries whose import failed, with the fingerprint they had then.
    QHash<QString, QString> m_failedCloudDeliveries;
    std::deque<QueuedDelivery> m_deliveryQueue;
    QSet<QString> m_queuedDeliveries;
    QSet<QString> m_deliveriesOfferedAgain;
    bool m_delivering = false;
    qint64 m_deliveryRetryMs = deliveryRetryFirstMs;
    std::shared_ptr<ScheduledCall> m_deliveryRetry;
    QSet<QString> m_cloudDeliveriesWaitingForLibrary;
    std::shared_ptr<EntriesInFlight> m_inFlight;
};
