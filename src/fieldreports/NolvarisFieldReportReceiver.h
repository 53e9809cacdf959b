#pragma once
#include "capture/InboxWatcher.h"
#include "values/NolvarisReceivedFieldReport.h"
#include "platform/Async.h"

#include <QFuture>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class CloudDownloadState;
class QObject;
class ScheduledCall;

// The intake of field reports. Packages that the phone leaves in Documents/NolvarisFieldReports of
// the cloud container are validated, taken only once two scans in a row found them unchanged and
// nobody holds one of their files open for writing, checked against the attachment limit and the
// library disk's free space, copied once through a staging folder into <library>/FieldReports/<ID>
// and never changed there; the local store is handed to the owner as one ordered list at start,
// after each received report and after each deletion. Lives on the GUI thread: the scan's file work,
// each package's copy (side by side, so a long copy holds back no other) and the loading after it run
// in the background, the final rename, the deleted-list check and the hand-over on the GUI thread.
// Staging folders left by a run that ended during a copy go at the first scan; a quit during a copy
// removes its staging folder.
class NolvarisFieldReportReceiver
{
public:
    using Handler = std::function<void(const QVector<NolvarisReceivedFieldReport> &reports)>;
    static constexpr qint64 scanIntervalMs = 3000;

    // The package manifest, "manifest.json": every key is required, dates are seconds since
    // 2001-01-01 00:00:00 UTC, UUIDs are 36-character texts in either case.
    using Attachment = NolvarisReceivedFieldReport::Attachment;
    // The manifest's report: every field of a received report but its folder.
    using Report = NolvarisReceivedFieldReport;
    struct Manifest
    {
        QString format;
        qint64 version = 0;
        Report report;

        // None when the bytes are not such an object (a key missing, null or of another type).
        static std::optional<Manifest> decode(const QByteArray &json);
    };

    struct Options
    {
        Clock *clock = nullptr;                        // Clock::system()
        QString libraryFolder;                         // Paths::libraryFolder(), read each time
        // Answers the cloud container folder or an empty text; runs off the GUI thread.
        std::function<QString()> containerLookup;      // Paths::cloudContainerCandidate() when it is a folder
        std::shared_ptr<CloudDownloadState> downloads; // LocalDownloadState
        // Whether anyone has a file open for writing; runs off the GUI thread.
        std::function<WriterCheck(const QString &path)> writers; // checkForWriters
        // Copies a package to its staging folder; runs off the GUI thread, one call per package.
        std::function<std::optional<QString>(const QString &from, const QString &to, const Async::CancellationToken &token,
                                             int *error)>
            copyFolder; // OutsideFiles::copyFolder
    };

    explicit NolvarisFieldReportReceiver(Handler handler);
    NolvarisFieldReportReceiver(Handler handler, Options options);
    virtual ~NolvarisFieldReportReceiver();
    NolvarisFieldReportReceiver(const NolvarisFieldReportReceiver &) = delete;
    NolvarisFieldReportReceiver &operator=(const NolvarisFieldReportReceiver &) = delete;

    // Hands the locally stored reports to the handler before returning, then scans the drop folder
    // at once and 3 s after each scan ends. A second call does nothing.
    virtual void start();
    // While paused (the library is closed), scans copy nothing into the local store.
    void setPaused(bool paused) { m_paused = paused; }
    // Reads the local store and hands the ordered list to the handler.
    void loadLocalReports();
    // One scan of the drop folder; returns at once, the work ends later on the GUI thread.
    void scanCloudFolder();
    // The report of one folder of the local store; none when it is not a valid, undeleted package.
    std::optional<NolvarisReceivedFieldReport> loadReport(const QString &folder) const;
    // Later report dates first; equal dates keep their order.
    static void sortNewestFirst(QVector<NolvarisReceivedFieldReport> &reports);
    // Records the id as deleted, moves the report and its working copy to the trash and reloads.
    // Throws DomainError.
    void deleteReport(const NolvarisReceivedFieldReport &report);
    static void removeQuietly(const QString &path);

    // The manifest of a complete, valid package folder named by `id`; none otherwise. Asks for at
    // most one download, of the first file that is not local yet. Never logs; any thread.
    static std::optional<Manifest> validateReportFolder(const QString &folder, const QUuid &id,
                                                        CloudDownloadState &downloads);
    // Whether the regular file at the path can be read whole now; asks for its download when it
    // is still in the cloud. Links, folders, FIFOs and empty files are never ready.
    static bool isReady(const QString &path, CloudDownloadState &downloads);

    // <library>/FieldReports.
    QString localRootURL() const;
    static QString deletedListPath(const QString &localRoot);
    // A scan or a package's copy is under way.
    bool importInProgress() const { return m_importInProgress || !m_copies.isEmpty() || m_reloads > 0; }
    // What the background part of a scan hands back to the GUI thread, and what one package's copy does.
    struct ScanOutcome;
    struct CopyOutcome;
    // Packages whose copy was refused or failed, by id, with what they looked like then.
    using FailedCopies = QHash<QUuid, QString>;
    // The drop folder once a scan found the container; empty before.
    const QString &cloudRoot() const { return m_cloudRoot; }

protected:
    Handler m_handler;

private:
    void scan(std::function<void()> done);
    void pollTurn();
    void handOver(const QVector<NolvarisReceivedFieldReport> &reports);
    void finishScan(const ScanOutcome &outcome, std::function<void()> done);
    void finishCopy(const CopyOutcome &outcome);
    void reloadAfterReceiving();

    Options m_options;
    Clock &m_clock;
    std::shared_ptr<CloudDownloadState> m_downloads;
    std::unique_ptr<QObject> m_context; // GUI-thread receiver of timers and background results
    Async::CancellationToken m_cancel;
    std::shared_ptr<ScheduledCall> m_worker;
    bool m_started = false;
    bool m_importInProgress = false;
    QString m_cloudRoot;
    quint64 m_handOvers = 0; // raised by every hand-over, so an older background load is dropped
    FailedCopies m_failedCopies;
    // Refused for want of room, as they looked then: told once, tried again at every scan.
    FailedCopies m_refusedForRoom;
    // Each valid package's look at the latest scan: taken once the next scan finds the same.
    QHash<QUuid, QString> m_polledLooks;
    // The copies under way, by package; waited for (cancelled) when the receiver goes.
    QHash<QUuid, QFuture<void>> m_copies;
    bool m_stagingSwept = false;
    bool m_paused = false;
    int m_reloads = 0; // loads of the local store under way after a report came in
    bool m_receivedSinceHandOver = false;
};
