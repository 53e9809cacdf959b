/*
 * Checks the value side of editing: the strings behind markup tools, equality of drag modes, and
 * how a crop drag becomes new insets. The crop functions take a frame, insets or a crop and return
 * a result, so no check depends on an earlier one. Insets are fractions of the frame, while drags
 * and hit points use the frame's own units.
 */
#include "editing/CropDrag.h"
#include "editing/VeskMarkupElement.h"

#include <gtest/gtest.h>

using editing::CropHandle;
using editing::CropInsets;

TEST(MarkupValues, ToolsByRawValue)
{
    EXPECT_EQ(markup::toolFromRawValue(QStringLiteral("highlighter")), VeskMarkupTool::highlighter);
    // Matching is exact on case, and an unknown or empty string gives no tool instead of a
    // default.
    EXPECT_EQ(markup::toolFromRawValue(QStringLiteral("Arrow")), std::nullopt);
    EXPECT_EQ(markup::toolFromRawValue(QStringLiteral("TEXT")), std::nullopt);
    EXPECT_EQ(markup::toolFromRawValue(QString()), std::nullopt);
    QStringList raw;
    for (VeskMarkupTool tool : markup::allTools())
        raw.append(markup::rawValue(tool));
    EXPECT_EQ(raw.join(QLatin1Char(',')),
              QStringLiteral("arrow,line,rectangle,circle,ellipse,freehand,highlighter,text"));
    EXPECT_EQ(markup::buttonTitle(VeskMarkupTool::freehand), QStringLiteral("Draw"));
    EXPECT_EQ(markup::symbolName(VeskMarkupTool::ellipse), QStringLiteral("oval"));
}

TEST(MarkupValues, DragModeEquality)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_EQ(DragMode::moving(a), DragMode::moving(a));
    EXPECT_NE(DragMode::moving(a), DragMode::moving(b));
    EXPECT_NE(DragMode::moving(a), DragMode::drawing());
    EXPECT_EQ(DragMode::drawing(), DragMode::drawing());
}

TEST(CropDrag, DragsFollowTheEdgeRules)
{
    const QRectF frame(10, 20, 200, 100);
    // Insets are listed as left, right, top, bottom. A drag is divided by the frame's side: 60 /
    // 200 = 0.3 in the first case, but left stops at 1 - 0.7 - 0.08 = 0.22, which keeps 0.08 of
    // the width. A move shifts both sides alike, so 100 / 200 = 0.5 is cut to the 0.3 free on the
    // right.
    const struct
    {
        const char *name;
        CropInsets start;
        CropHandle handle;
        QPointF translation;
        CropInsets expected;
    } cases[] = {
        {"left stops at the minimum", {0, 0.7, 0, 0}, CropHandle::left, {60, 0}, {0.22, 0.7, 0, 0}},
        {"left never negative", {0.1, 0, 0, 0}, CropHandle::left, {-100, 0}, {0, 0, 0, 0}},
        {"bottom up", {0, 0, 0, 0.05}, CropHandle::bottom, {0, -10}, {0, 0, 0, 0.15}},
        {"bottom below the frame", {0, 0, 0, 0.05}, CropHandle::bottom, {0, 30}, {0, 0, 0, 0}},
        {"top right", {0, 0.1, 0.1, 0}, CropHandle::topRight, {-20, 10}, {0, 0.2, 0.2, 0}},
        {"move stops at the edge", {0.1, 0.3, 0, 0}, CropHandle::move, {100, 0}, {0.4, 0, 0, 0}},
        {"no movement", {0.1, 0.2, 0.3, 0.1}, CropHandle::bottomLeft, {0, 0}, {0.1, 0.2, 0.3, 0.1}},
        {"upper bound wins", {0.5, 0.5, 0, 0}, CropHandle::left, {0, 0}, {0.5 - 0.08, 0.5, 0, 0}},
    };
    for (const auto &c : cases) {
        // The limit also applies without movement: in the last case left 0.5 falls to 1 - 0.5 -
        // 0.08 = 0.42.
        const CropInsets got = editing::draggedInsets(c.start, c.handle, c.translation, frame);
        EXPECT_NEAR(got.left, c.expected.left, 1e-9) << c.name;
        EXPECT_NEAR(got.right, c.expected.right, 1e-9) << c.name;
        EXPECT_NEAR(got.top, c.expected.top, 1e-9) << c.name;
        EXPECT_NEAR(got.bottom, c.expected.bottom, 1e-9) << c.name;
    }
    const CropInsets some{0.1, 0.1, 0.1, 0.1};
    // A frame without width cannot turn points into a fraction, so the insets come back unchanged.
    EXPECT_EQ(editing::draggedInsets(some, CropHandle::left, {50, 0}, QRectF(0, 0, 0, 100)), some);
}

TEST(CropDrag, HandlesAndTheirLayers)
{
    const QRectF frame(0, 0, 300, 200);
    EXPECT_EQ(editing::cropRect(frame, {}), frame);
    const QRectF crop = editing::cropRect(frame, {0.1, 0.1, 0.1, 0.1});
    EXPECT_EQ(editing::handleAt(crop, crop.topLeft() + QPointF(10, 10)), CropHandle::topLeft); // over the move area
    EXPECT_EQ(editing::handleAt(crop, QPointF(crop.center().x(), crop.top() + 12)), CropHandle::top);
    EXPECT_EQ(editing::handleAt(crop, crop.center()), CropHandle::move);
    EXPECT_EQ(editing::handleAt(crop, QPointF(2, 2)), std::nullopt);
    // On a crop only 40 wide the move area does not vanish or turn negative: it keeps a width of 1
    // about the centre.
    const QRectF thin = editing::handleHitRect(QRectF(0, 0, 40, 100), CropHandle::move);
    EXPECT_DOUBLE_EQ(thin.width(), 1);
    EXPECT_DOUBLE_EQ(thin.center().x(), 20);
}
