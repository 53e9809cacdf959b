/*
 * Builds intake notices under a fresh random id, so two with the same words still compare unequal.
 */
#include "values/VeskIntakeNotice.h"

VeskIntakeNotice VeskIntakeNotice::make(VeskIntakeNoticeKind kind, const QString &title,
                                        const std::optional<QString> &detail, const std::optional<QUuid> &relatedID)
{
    return VeskIntakeNotice{QUuid::createUuid(), kind, title, detail, relatedID};
}
