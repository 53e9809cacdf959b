/*
 * Builds intake notices, shows them and checks what reaches the user: the title, the shortened
 * detail and the accessible name. The views are real widgets, laid out at a chosen size before
 * their text is read back.
 */
#include "capture/views/VeskIntakeNoticeView.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(VeskIntakeNoticeView, DetailLine)
{
    VeskIntakeNoticeView none(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved"));
    VeskIntakeNoticeView empty(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Saved", QString("")));
    for (VeskIntakeNoticeView *view : {&none, &empty}) {
        view->show();
        EXPECT_FALSE(view->showsDetail());
        EXPECT_EQ(view->accessibleName(), "Saved");
    }
    EXPECT_EQ(none.sizeHint(), empty.sizeHint()) << "an empty detail looks like no detail";

    // At 410 characters the detail cannot fit a 300 pixel width, so its middle has to give way
    // while "Begin" and "End" stay.
    const QString longDetail = "Begin " + QString(400, QLatin1Char('x')) + " End";
    VeskIntakeNoticeView view(
        VeskIntakeNotice::make(VeskIntakeNoticeKind::version, "Looks like another version", longDetail));
    // heightForWidth is -1 for a widget without that kind of layout, so the size hint's height
    // stands in.
    view.resize(300, view.heightForWidth(300) > 0 ? view.heightForWidth(300) : view.sizeHint().height());
    view.show();
    EXPECT_TRUE(view.showsDetail());
    const QString shown = view.shownDetail();
    EXPECT_TRUE(shown.startsWith("Begin")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("End")) << shown.toStdString();
    // U+2026 is the single ellipsis character.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_FALSE(shown.contains('\n'));
    // Assistive tools get the full detail, not the shortened one.
    EXPECT_EQ(view.accessibleName(), "Looks like another version, " + longDetail);
    EXPECT_EQ(VeskIntakeNoticeView::tint(), QColor::fromRgbF(0.32f, 0.70f, 1.0f));
}

TEST(VeskIntakeNoticeView, RendersEveryKind)
{
    for (VeskIntakeNoticeKind kind :
         {VeskIntakeNoticeKind::captured, VeskIntakeNoticeKind::duplicate, VeskIntakeNoticeKind::version,
          VeskIntakeNoticeKind::unsaved, VeskIntakeNoticeKind::progress}) {
        VeskIntakeNoticeView view(VeskIntakeNotice::make(kind, "A title that may wrap over more than one line", "x"));
        view.resize(view.sizeHint());
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(image.isNull());
    }
}
