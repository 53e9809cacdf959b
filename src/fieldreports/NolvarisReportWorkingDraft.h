#pragma once
#include "values/NolvarisReceivedFieldReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// The editable working copy of one received report, kept as
// <local root>/.FieldReportEdits/<REPORT ID>/working.json; the received report itself never changes.
// Every operation is synchronous and touches only that report's working folder.
struct NolvarisReportWorkingDraft
{
    struct Media
    {
        QUuid id;              // the attachment's id, or a new id for a file added in the editor
        QString displayName;
        bool isIncluded = true; // goes into the PDF
        QString caption;
        std::optional<QString> addedFileName; // the copy in Assets; none for a received attachment

        bool operator==(const Media &other) const = default;
    };

    QString title;
    QString clientProject;
    QString location;
    QDateTime reportDate;
    QString notes;
    QVector<Media> media;

    NolvarisReportWorkingDraft() = default;
    // The copy a report starts from: its texts and date unchanged, one included medium per attachment.
    explicit NolvarisReportWorkingDraft(const NolvarisReceivedFieldReport &report);

    bool operator==(const NolvarisReportWorkingDraft &other) const = default;

    // Local paths, built from the report's folder and id; nothing is read.
    static QString workingFolderURL(const NolvarisReceivedFieldReport &report);
    static QString workingFileURL(const NolvarisReceivedFieldReport &report);
    static QString assetsFolderURL(const NolvarisReceivedFieldReport &report);

    // The stored working copy, or the starting copy when none can be read. Writes nothing.
    static NolvarisReportWorkingDraft loadOrCreate(const NolvarisReceivedFieldReport &report);
    // Stores the copy atomically (a reader sees the old or the new file whole). Throws DomainError.
    static void write(const NolvarisReportWorkingDraft &draft, const NolvarisReceivedFieldReport &report);
    // The title every view shows: the stored title unless it is blank, else the received title.
    // The stored title is kept per working file and read again whenever the file's modification
    // time, change time, size or identity differ, so the answer is always what readTitleFor gives.
    static QString titleFor(const NolvarisReceivedFieldReport &report);
    // The same, read from the file every time.
    static QString readTitleFor(const NolvarisReceivedFieldReport &report);
    // Renames: a blank text changes nothing; an unreadable working copy is never replaced. Throws
    // DomainError.
    static void saveTitle(const QString &newTitle, const NolvarisReceivedFieldReport &report);

    // working.json: compact, dates as seconds since 2001, slashes escaped.
    QByteArray encoded() const;
    // Throws DomainError describing the first missing or mistyped key.
    static NolvarisReportWorkingDraft decoded(const QByteArray &json);
};
