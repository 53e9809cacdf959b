#pragma once
#include <QString>
#include <QUuid>
#include <optional>

enum class VeskBringBackNoticeKind { scheduled, returned, cancelled };

// The notice of a bring-back reminder; each new one replaces the previous.
struct VeskBringBackNotice
{
    QUuid id;
    VeskBringBackNoticeKind kind = VeskBringBackNoticeKind::scheduled;
    QUuid itemID;
    QString title;
    std::optional<QString> detail;

    bool operator==(const VeskBringBackNotice &other) const = default;
};
