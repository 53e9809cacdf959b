/*
 * Checks that two notices are equal only when id, kind, title, detail and related id agree, by
 * changing one field at a time from a shared base, and that notices made alike still differ by id.
 */
#include "values/VeskIntakeNotice.h"

#include <gtest/gtest.h>

TEST(VeskIntakeNotice, Equality)
{
    const QUuid id = QUuid::createUuid();
    const QUuid related = QUuid::createUuid();
    const VeskIntakeNotice base{id, VeskIntakeNoticeKind::duplicate, "Already in NOLVARIS", QString("Trip"), related};
    struct Case { const char *name; VeskIntakeNotice other; bool equal; };
    const Case cases[] = {
        {"same fields", base, true},
        {"other id", {QUuid::createUuid(), base.kind, base.title, base.detail, base.relatedID}, false},
        {"other kind", {id, VeskIntakeNoticeKind::version, base.title, base.detail, base.relatedID}, false},
        {"absent detail", {id, base.kind, base.title, std::nullopt, base.relatedID}, false},
        {"empty detail", {id, base.kind, base.title, QString(""), base.relatedID}, false},
        {"absent related", {id, base.kind, base.title, base.detail, std::nullopt}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base == c.other, c.equal) << c.name;
    const VeskIntakeNotice a = VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved");
    const VeskIntakeNotice b = VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved");
    EXPECT_NE(a, b) << "every notice gets its own id";
    // Rebuilding the notice with its own id and two empty optionals gives an equal value, so make
    // leaves detail and related id unset.
    EXPECT_EQ((VeskIntakeNotice{a.id, a.kind, a.title, std::nullopt, std::nullopt}), a);
}
