/*
 * Checks the notice shown after a capture, first as a value and then as a widget. Notices are
 * compared field by field, id included, and make gives each a new id. The view takes a notice,
 * hides a missing or empty detail, shortens a long one on screen and keeps the full text in its
 * accessible name.
 */
#include "capture/VeskIntakeNoticeView.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(VeskIntakeNotice, Equality)
{
    const QUuid id = QUuid::createUuid();
    const QUuid related = QUuid::createUuid();
    const VeskIntakeNotice base{id, VeskIntakeNoticeKind::duplicate, "Already in NOLVARIS", QString("Trip"), related};
    struct Case { const char *name; VeskIntakeNotice other; bool equal; };
    // Each unequal row departs from base in one field, so a field left out of the comparison shows
    // up by name. An empty detail differs from an absent one here as well as from "Trip".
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
    // Rebuilding the notice with a's id makes it equal, which shows that make leaves detail and
    // related id absent when they aren't given.
    EXPECT_EQ((VeskIntakeNotice{a.id, a.kind, a.title, std::nullopt, std::nullopt}), a);
}

TEST(VeskIntakeNoticeView, DetailLine)
{
    VeskIntakeNoticeView none(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved"));
    VeskIntakeNoticeView empty(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved", QString("")));
    // The view treats an absent and an empty detail alike: no detail line, and no trailing comma
    // in the accessible name.
    for (VeskIntakeNoticeView *view : {&none, &empty}) {
        view->show();
        EXPECT_FALSE(view->showsDetail());
        EXPECT_EQ(view->accessibleName(), "Saved");
    }
    EXPECT_EQ(none.sizeHint(), empty.sizeHint()) << "an empty detail looks like no detail";

    const QString longDetail = "Begin " + QString(400, QLatin1Char('x')) + " End";
    VeskIntakeNoticeView view(
        VeskIntakeNotice::make(VeskIntakeNoticeKind::version, "Looks like another version", longDetail));
    // heightForWidth is not positive when the height doesn't depend on the width, and the size
    // hint is used then. The width is set before the shown text is read, because it decides how
    // much of the detail fits.
    view.resize(300, view.heightForWidth(300) > 0 ? view.heightForWidth(300) : view.sizeHint().height());
    view.show();
    EXPECT_TRUE(view.showsDetail());
    const QString shown = view.shownDetail();
    // The 400 letters can't fit, so the middle gives way to an ellipsis (0x2026) while both ends
    // stay readable. The accessible name below still carries the uncut detail.
    EXPECT_TRUE(shown.startsWith("Begin")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("End")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_FALSE(shown.contains('\n'));
    EXPECT_EQ(view.accessibleName(), "Looks like another version, " + longDetail);
    EXPECT_EQ(VeskIntakeNoticeView::tint(), QColor::fromRgbF(0.32f, 0.70f, 1.0f));
}

TEST(VeskIntakeNoticeView, RendersEveryKind)
{
    for (VeskIntakeNoticeKind kind :
         {VeskIntakeNoticeKind::captured, VeskIntakeNoticeKind::duplicate, VeskIntakeNoticeKind::version}) {
        VeskIntakeNoticeView view(VeskIntakeNotice::make(kind, "A title that may wrap over more than one line", "x"));
        // The view needs a real size before the grab, since an empty widget area would give a null
        // image. The check proves that each kind paints, not how it looks.
        view.resize(view.sizeHint());
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
}
