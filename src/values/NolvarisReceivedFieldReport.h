#pragma once
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVector>

// One received field report, read from its validated local copy. Plain value: equal when every
// field is, attachments element by element.
struct NolvarisReceivedFieldReport
{
    struct Attachment
    {
        QUuid id;
        QString originalName;
        QString storedName;
        QDateTime addedAt;

        bool operator==(const Attachment &other) const = default;
    };

    QUuid id;
    QString title;
    QString clientProject;
    QString location;
    QDateTime reportDate;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString notes;
    QVector<Attachment> attachments;
    QUrl folderURL; // the local package folder it was read from

    bool operator==(const NolvarisReceivedFieldReport &other) const = default;
};

size_t qHash(const NolvarisReceivedFieldReport::Attachment &attachment, size_t seed = 0);
size_t qHash(const NolvarisReceivedFieldReport &report, size_t seed = 0);
