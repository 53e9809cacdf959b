/*
 * Builds report packages on disk and changes the conditions around them for the field-report
 * tests. A test makes the JSON with manifest(), may alter it, and turns it into a folder with
 * writePackage(); json() and writeFile() are its steps and also serve alone to make broken
 * packages. SimulatedDownloads only changes what is answered about a file that is really there,
 * while FileSizeLimit changes what the system lets the whole process write for the length of a
 * scope.
 */
#pragma once
#include "capture/CloudInboxWatcher.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace FieldReportFixtures {

inline QString upper(const QUuid &id)
{
    // QUuid prints in lower case, so the result is raised here; tests lower it again where the
    // letter case is the point.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // Tests can name a file deep in folders that do not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Opening for writing empties an existing file, so writing "" to a package file is how tests
    // make an empty one. A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one both give an empty array; check existence separately where
    // the difference matters.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A manifest as the phone writes it, with one attachment per stored name.
inline QJsonObject manifest(const QUuid &id, const QString &title, const QStringList &storedNames = {},
                            double reportDate = 790000000.0)
{
    QJsonArray attachments;
    for (const QString &name : storedNames)
        attachments.append(QJsonObject{{"id", upper(QUuid::createUuid())},
                                       {"originalName", "Original " + name},
                                       {"storedName", name},
                                       {"addedAt", reportDate + 10}});
    // Dates are seconds since 1 January 2001 UTC, so the default 790000000 falls on 13 January
    // 2026. The report is created a minute before its date and updated a minute after it.
    const QJsonObject report{{"id", upper(id)},          {"title", title},
                             {"clientProject", "Acme"},  {"location", "North yard"},
                             {"reportDate", reportDate}, {"createdAt", reportDate - 60},
                             {"updatedAt", reportDate + 60}, {"notes", "Crack in the east wall."},
                             {"attachments", attachments}};
    return QJsonObject{{"format", "nolvaris.fieldreport"}, {"version", 1}, {"report", report}};
}

inline QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Writes a package folder: the manifest and one small file per attachment it names.
inline void writePackage(const QString &folder, const QJsonObject &manifestObject)
{
    writeFile(folder + "/manifest.json", json(manifestObject));
    // A package without attachments still gets the empty folder.
    QDir().mkpath(folder + "/Attachments");
    const QJsonArray attachments = manifestObject["report"].toObject()["attachments"].toArray();
    for (const QJsonValue &value : attachments) {
        const QString name = value.toObject()["storedName"].toString();
        if (name.isEmpty() || name == "." || name == "..")
            continue; // names that cannot be files
        // A name such as "a/b" gets its own subfolder from writeFile(), so a refusal of that
        // package comes from the name and not from a missing file.
        writeFile(folder + "/Attachments/" + name, "bytes of " + name.toUtf8());
    }
}

// Files the test names are still in the cloud; every download request is recorded. Safe from the
// receiver's background thread.
class SimulatedDownloads final : public CloudDownloadState
{
public:
    bool isDownloaded(const QString &path) const override
    {
        // The mutex is mutable because this const query has to lock it too.
        QMutexLocker lock(&m_mutex);
        return QFileInfo::exists(path) && !m_pending.contains(path);
    }
    std::optional<QString> requestDownload(const QString &path) override
    {
        QMutexLocker lock(&m_mutex);
        m_requests << path;
        // A request is only noted. The file stays pending until the test clears it with
        // setPending().
        return std::nullopt;
    }
    void setPending(const QString &path, bool pending)
    {
        QMutexLocker lock(&m_mutex);
        if (pending)
            m_pending.insert(path);
        else
            m_pending.remove(path);
    }
    QStringList takeRequests()
    {
        QMutexLocker lock(&m_mutex);
        // Taking empties the list, so each check sees only the requests made since the one before.
        return std::exchange(m_requests, {});
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_pending;
    QStringList m_requests;
};

// While alive, no file of the process can grow beyond `bytes`: writes past it fail, for any user.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an
        // error instead, so this comes before the limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        // Only the soft limit goes down. The hard one stays, so the destructor may raise the soft
        // one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the handler returns, so the default action is not in force
        // while the low limit still holds.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    void (*m_handler)(int) = nullptr;
};

} // namespace FieldReportFixtures
