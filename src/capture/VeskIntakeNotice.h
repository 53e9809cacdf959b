/*
 * Holds one notice as plain data: its kind, title, optional detail and the optional id of a
 * related item.
 */
#pragma once
#include <QString>
#include <QUuid>
#include <optional>

// The short notice a capture raises.
enum class VeskIntakeNoticeKind { captured, duplicate, version };

struct VeskIntakeNotice
{
    QUuid id;
    VeskIntakeNoticeKind kind = VeskIntakeNoticeKind::captured;
    QString title;
    std::optional<QString> detail;
    std::optional<QUuid> relatedID;

    // Compares the id too, so two notices with the same words but different ids are not equal.
    bool operator==(const VeskIntakeNotice &other) const = default;
};
