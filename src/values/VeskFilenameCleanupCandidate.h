#pragma once
#include <QString>
#include <QUuid>

// A proposed readable title for a memory whose title looks machine-made.
struct VeskFilenameCleanupCandidate
{
    QUuid id;
    QString oldTitle;
    QString newTitle;

    bool operator==(const VeskFilenameCleanupCandidate &other) const = default;
};
