#pragma once
#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <optional>

// What reached the library, as a short notice floating over the main window; `unsaved` tells that
// something could not be kept; `progress` counts a long burst of imports as it goes (no chime; a count after
// a count is told in place).
enum class VeskIntakeNoticeKind { captured, duplicate, version, unsaved, progress };

inline size_t qHash(VeskIntakeNoticeKind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

struct VeskIntakeNotice
{
    QUuid id;
    VeskIntakeNoticeKind kind = VeskIntakeNoticeKind::captured;
    QString title;
    std::optional<QString> detail;
    std::optional<QUuid> relatedID;

    // A notice with a new random id.
    static VeskIntakeNotice make(VeskIntakeNoticeKind kind, const QString &title,
                                 const std::optional<QString> &detail = std::nullopt,
                                 const std::optional<QUuid> &relatedID = std::nullopt);

    bool operator==(const VeskIntakeNotice &other) const = default;
};
