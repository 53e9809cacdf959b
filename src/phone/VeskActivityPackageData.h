#pragma once
#include "capture/PhonePackages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// One moment of an activity's timeline as the phone wrote it.
struct VeskActivityTimelineEvent
{
    QString eventID;
    QString kind;
    QString createdAt;
    std::optional<QString> relativePath;
    std::optional<QString> text;

    bool operator==(const VeskActivityTimelineEvent &) const = default;
};

// "activity.json" as the activity preview reads it: the intake's fields plus the events, which
// decode strictly: one event of the wrong shape fails the whole manifest.
struct VeskActivityManifest : PhonePackages::ActivityManifest
{
    std::optional<QVector<VeskActivityTimelineEvent>> events;

    // Keys converted from snake case first; none for anything that does not decode as a whole.
    static std::optional<VeskActivityManifest> decode(const QByteArray &json);
};

// What one load of an activity package gives the preview. Only reads; any thread.
struct VeskActivityPackageData
{
    std::optional<VeskActivityManifest> manifest;
    // The package folder; none only in the empty value.
    std::optional<QString> packageURL;
    // The photos of "media", oldest first, each resolved inside the package.
    QStringList mediaURLs;

    static const VeskActivityPackageData &empty();
    // "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "webp".
    static const QStringList &photoExtensions();

    // Reads the manifest and lists the photos. Never fails: what cannot be read stays empty.
    // Files only reach the load through the package's canonical root.
    static VeskActivityPackageData load(const QString &filePath);

    // Whether `a` was created strictly before `b`; a file without a birth time counts as created
    // in the distant past.
    static bool createdBefore(const QString &a, const QString &b);
    // The birth time, or the distant past.
    static QDateTime creationDate(const QString &path);
    // Sorts oldest first, stable: equal dates keep the order given.
    static void sortByCreation(QStringList &paths);
};
