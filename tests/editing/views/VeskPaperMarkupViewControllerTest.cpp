/*
 * Checks a view that places a markup toolbar above a canvas sized to fit a picture. The view
 * builds its parts only when loaded or shown, so tests that reach for the bar or the canvas do so
 * after that. Buttons are found by name in the bar and strokes are sent as mouse events to the
 * canvas, which shows that the two work on the same markup. Other tests cover fitted sizes,
 * spacing and palette changes.
 */
#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "editing/views/MarkupCanvas.h"
#include "editing/views/MarkupToolbar.h"
#include "editing/views/VeskPaperMarkupViewController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Width and height are pixels, and the ratio says how many of them make a point: 1640 by 1080 at a
// ratio of 2 measures 820 by 540 points.
QImage paperPicture(int width, int height, qreal ratio = 1)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.setDevicePixelRatio(ratio);
    return picture;
}

void paperMouse(QWidget *widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Takes canvas pixels, not fractions of the picture, and passes through the midpoint so the canvas
// sees a drag before it ends.
void paperDrag(QWidget *canvas, QPoint from, QPoint to)
{
    paperMouse(canvas, QEvent::MouseButtonPress, from);
    paperMouse(canvas, QEvent::MouseMove, (from + to) / 2);
    paperMouse(canvas, QEvent::MouseMove, to);
    paperMouse(canvas, QEvent::MouseButtonRelease, to);
}

// The bar does not exist until the view is loaded, so call this only afterwards. A missing name is
// reported with its text, but the function still returns null.
QAbstractButton *paperButton(const VeskPaperMarkupViewController &view, const char *name)
{
    auto *button = view.toolbarViewController()->findChild<QAbstractButton *>(QLatin1String(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

} // namespace

TEST(VeskPaperMarkupViewController, HoldsOnlyThePictureUntilItIsShown)
{
    VeskPaperMarkupViewController view(paperPicture(410, 270));
    EXPECT_EQ(view.sourceImage().size(), QSize(410, 270));
    // None of these queries may load the view as a side effect; the checks that follow rely on the
    // parts still being null.
    EXPECT_FALSE(view.isViewLoaded());
    EXPECT_EQ(view.paperMarkup(), nullptr);
    EXPECT_EQ(view.paperViewController(), nullptr);
    EXPECT_EQ(view.toolbarViewController(), nullptr);

    view.show();
    EXPECT_TRUE(view.isViewLoaded());
    ASSERT_NE(view.paperMarkup(), nullptr);
    EXPECT_TRUE(view.paperMarkup()->controller().elements().isEmpty());
    ASSERT_NE(view.paperViewController(), nullptr);
    ASSERT_NE(view.toolbarViewController(), nullptr);
    EXPECT_EQ(view.paperViewController()->parentWidget(), &view);
    EXPECT_EQ(view.toolbarViewController()->parentWidget(), &view);
}

TEST(VeskPaperMarkupViewController, TheCanvasTakesThePicturesFittedSize)
{
    // Pictures wider than 820 points are scaled down to that width and smaller ones keep their
    // size: 2000 by 500 is scaled by 0.41 to 820 by 205. A null picture gets 800 by 520. 4000 by 2
    // would become 820 by 0.41, so the canvas is raised to a height of 1 and the picture starts (1
    // - 0.41) / 2 = 0.295 down.
    const struct
    {
        QImage picture;
        QSize canvas;
        QRectF picturePlace; // where the canvas shows the picture; empty for all of it
    } cases[] = {
        {paperPicture(1640, 1080), {820, 540}, {}},
        {paperPicture(410, 270), {410, 270}, {}},
        {paperPicture(2000, 500), {820, 205}, {}},
        {QImage(), {800, 520}, {}},
        {paperPicture(1, 1), {1, 1}, {}},
        // Raised to one point high, the surface shows the picture at its own shape, centred over black.
        {paperPicture(4000, 2), {820, 1}, {0, 0.295, 820, 0.41}},
        // Sizes are in points: a picture at twice the pixel density is half as large.
        {paperPicture(1640, 1080, 2), {820, 540}, {}},
        {paperPicture(3280, 2160, 2), {820, 540}, {}},
    };
    for (const auto &c : cases) {
        VeskPaperMarkupViewController view(c.picture);
        // Loads without showing, so the markup's bounds are shown to be settled before the window
        // appears.
        view.loadViewIfNeeded();
        // These are pixel sizes, so the two 1640 by 1080 cases, at ratios 1 and 2, print the same
        // label.
        const std::string what = std::to_string(c.picture.width()) + " x " + std::to_string(c.picture.height());
        EXPECT_EQ(view.paperMarkup()->bounds(), QRectF(QPointF(0, 0), QSizeF(c.canvas))) << what;
        view.show();
        MarkupCanvas *canvas = view.paperViewController();
        EXPECT_EQ(canvas->size(), c.canvas) << what;
        // The picture fills the canvas edge to edge: the markup spans the whole surface.
        const QRectF place = c.picturePlace.isNull() ? QRectF(canvas->rect()) : c.picturePlace;
        const QRectF shown = canvas->imageRect();
        EXPECT_NEAR(shown.x(), place.x(), 1e-9) << what;
        EXPECT_NEAR(shown.y(), place.y(), 1e-9) << what;
        EXPECT_NEAR(shown.width(), place.width(), 1e-9) << what;
        EXPECT_NEAR(shown.height(), place.height(), 1e-9) << what;
    }
}

TEST(VeskPaperMarkupViewController, TheCanvasSits12BelowTheBarCentredAndAtLeast12AboveTheBottom)
{
    VeskPaperMarkupViewController view(paperPicture(2000, 500));
    view.show();
    const QSize smallest = view.minimumSizeHint();
    // The odd extra width of 301 gives the centring a second parity to cope with, as the canvas
    // keeps its width of 820.
    for (const QSize size : {smallest, QSize(smallest.width() + 301, smallest.height() + 200), QSize(1400, 900)}) {
        view.resize(size);
        QApplication::processEvents();
        const QRect bar = view.toolbarViewController()->geometry();
        const QRect canvas = view.paperViewController()->geometry();
        const std::string what = std::to_string(size.width()) + " x " + std::to_string(size.height());
        EXPECT_EQ(bar.topLeft(), QPoint(0, 0)) << what;
        EXPECT_EQ(bar.width(), view.width()) << what;
        EXPECT_EQ(canvas.y(), bar.y() + bar.height() + 12) << what;
        // Compares doubled centres to stay in whole numbers and allows 1 for an odd remainder. In
        // a view 1121 wide the spare 301 puts the canvas at x = 150, and 2 * 150 + 820 is 1120,
        // one short.
        EXPECT_LE(std::abs(2 * canvas.x() + canvas.width() - view.width()), 1) << what;
        EXPECT_EQ(canvas.size(), QSize(820, 205)) << what;
        // Only a lower limit: in a taller view the spare height gathers below the canvas, whose
        // distance from the bar stays at 12.
        EXPECT_LE(canvas.y() + canvas.height(), view.height() - 12) << what;
    }
    // At the minimum height nothing is spare: the bar, a gap of 12, the canvas of 205 and another
    // 12.
    EXPECT_EQ(smallest.height(), view.toolbarViewController()->sizeHint().height() + 12 + 205 + 12);
}

TEST(VeskPaperMarkupViewController, TheBarDrivesTheCanvasAndTheMarkupStaysOffThePicture)
{
    const QImage picture = paperPicture(410, 270);
    VeskPaperMarkupViewController view(picture);
    view.show();
    MarkupCanvas *canvas = view.paperViewController();
    // A reference to the live controller, so later checks see what the bar and the canvas have
    // changed.
    const editing::MarkupController &markup = view.paperMarkup()->controller();

    paperButton(view, "MarkupTool_rectangle")->click();
    EXPECT_EQ(markup.tool(), VeskMarkupTool::rectangle);
    EXPECT_TRUE(static_cast<NolvarisButton *>(paperButton(view, "MarkupTool_rectangle"))->isTinted());
    EXPECT_FALSE(paperButton(view, "MarkupUndoButton")->isEnabled());
    paperDrag(canvas, QPoint(41, 27), QPoint(205, 135));
    ASSERT_EQ(markup.elements().size(), 1);
    // Copied because the undo below empties the list it comes from.
    const VeskMarkupElement drawn = markup.elements().first();
    EXPECT_EQ(drawn.kind, VeskMarkupTool::rectangle);
    // On a canvas of 410 by 270, x = 41 is 0.1 of the width and y = 135 is 0.5 of the height.
    EXPECT_NEAR(drawn.start->x(), 0.1, 0.01);
    EXPECT_NEAR(drawn.end->y(), 0.5, 0.01);
    // The canvas's change reaches the bar.
    EXPECT_TRUE(paperButton(view, "MarkupUndoButton")->isEnabled());

    paperButton(view, "MarkupUndoButton")->click();
    EXPECT_TRUE(markup.elements().isEmpty());
    paperButton(view, "MarkupRedoButton")->click();
    EXPECT_EQ(markup.elements().size(), 1);
    // Image equality compares the contents, so a stroke painted into the source would show up
    // here.
    EXPECT_EQ(view.sourceImage(), picture);
}

TEST(VeskPaperMarkupViewController, TheWidthReadOutFollowsAChangeOfScheme)
{
    VeskPaperMarkupViewController view(paperPicture(410, 270));
    // Set before the view is shown, so the read-out has to pick up the scheme when it is created,
    // not only when it changes.
    view.setPalette(NolvarisTheme::forScheme(true).palette());
    view.show();
    auto *width = view.toolbarViewController()->findChild<QLabel *>(QStringLiteral("MarkupWidthText"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->palette().color(QPalette::WindowText), NolvarisTheme::forScheme(true).secondary);
    // No events are processed between the change and the check, so the label must be recoloured
    // during setPalette itself. Switching there and back shows it happens more than once.
    view.setPalette(NolvarisTheme::forScheme(false).palette());
    EXPECT_EQ(width->palette().color(QPalette::WindowText), NolvarisTheme::forScheme(false).secondary);
    view.setPalette(NolvarisTheme::forScheme(true).palette());
    EXPECT_EQ(width->palette().color(QPalette::WindowText), NolvarisTheme::forScheme(true).secondary);
}
