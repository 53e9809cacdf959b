/*
 * Drives the markup controller as a canvas would, with press, change and release points, and
 * checks the elements, redo list, selection and drag state that result. Elements hold unit
 * coordinates from 0 to 1, and the helpers turn these into canvas points of one fixed picture
 * rectangle. Choosing a tool comes before a drag, since the tool decides what a press on free
 * canvas starts, while a press on an existing shape or text selects and moves it instead. The
 * later tests also call the static geometry functions directly, without a controller.
 */
#include "editing/ImageEditRendering.h"
#include "editing/MarkupController.h"

#include <gtest/gtest.h>

using editing::MarkupController;
using editing::MarkupPressTarget;
using editing::ResizeHandle;

namespace {

// A 700 x 500 picture shown at (28, 90).
const QRectF kControllerImageRect(28, 90, 700, 500);

// Unit (0.5, 0.5) becomes 28 + 350 = 378 and 90 + 250 = 340.
QPointF controllerCanvasPoint(const QPointF &unit)
{
    return {kControllerImageRect.x() + unit.x() * kControllerImageRect.width(),
            kControllerImageRect.y() + unit.y() * kControllerImageRect.height()};
}

// A drag from one unit point to another through the given points, released at the last.
void controllerDrag(MarkupController &controller, const QList<QPointF> &units)
{
    // The translation passed along is the whole way from this press, not the step since the last
    // change. The first change therefore carries zero, and a list with one point is a click. The
    // list must not be empty.
    const QPointF press = controllerCanvasPoint(units.first());
    for (const QPointF &unit : units)
        controller.canvasDragChanged(controllerCanvasPoint(unit), controllerCanvasPoint(unit) - press,
                                     kControllerImageRect);
    controller.canvasDragEnded(controllerCanvasPoint(units.last()), controllerCanvasPoint(units.last()) - press,
                               kControllerImageRect);
}

// Returns the id of the topmost element, which is the new one only if the press misses the shapes
// and texts already there. A press that hits one would move it and add nothing.
QUuid controllerDraw(MarkupController &controller, VeskMarkupTool tool, QPointF from, QPointF to)
{
    controller.selectTool(tool);
    controllerDrag(controller, {from, to});
    return controller.elements().last().id;
}

QStringList controllerIds(const QList<VeskMarkupElement> &list, const QHash<QUuid, QString> &names)
{
    // An id without a name shows as "?", so an unexpected element makes the comparison fail
    // visibly instead of being dropped.
    QStringList out;
    for (const VeskMarkupElement &e : list)
        out.append(names.value(e.id, QStringLiteral("?")));
    return out;
}

void expectPointNear(const std::optional<QPointF> &got, QPointF expected, const char *what)
{
    // The assertion leaves this helper before an empty optional is dereferenced, but the calling
    // test goes on.
    ASSERT_TRUE(got.has_value()) << what;
    EXPECT_NEAR(got->x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(got->y(), expected.y(), 1e-9) << what;
}

} // namespace

TEST(MarkupController, HistoryMovesWholeElementsBetweenTheLists)
{
    const QStringList all{"A", "B", "C", "D"};
    // Each case starts from A, B, C, bottom to top. Undo takes the last element and appends it to
    // the redo list, so two undos give C, B, and redo takes from the end: B comes back first.
    const struct
    {
        const char *name;
        std::function<void(MarkupController &, QHash<QString, QUuid> &)> steps;
        QStringList elements;
        QStringList redo;
    } cases[] = {
        {"undo twice", [](MarkupController &c, auto &) { c.undo(); c.undo(); }, {"A"}, {"C", "B"}},
        {"redo", [](MarkupController &c, auto &) { c.undo(); c.undo(); c.redo(); }, {"A", "B"}, {"C"}},
        {"draw after undo",
         [](MarkupController &c, auto &ids) {
             c.undo();
             c.undo();
             c.redo();
             // Drawing a new element empties the redo list, so C cannot come back after D.
             ids["D"] = controllerDraw(c, VeskMarkupTool::line, {0.1, 0.9}, {0.2, 0.9});
         },
         {"A", "B", "D"},
         {}},
        {"delete then redo puts it on top",
         [](MarkupController &c, auto &ids) {
             c.canvasDragChanged(controllerCanvasPoint({0.3, 0.3}), {}, kControllerImageRect); // selects B
             c.canvasDragEnded(controllerCanvasPoint({0.3, 0.3}), {}, kControllerImageRect);
             EXPECT_EQ(c.selectedElementID(), ids["B"]);
             // Deleting B puts it on the redo list, and redo appends it instead of restoring its
             // old place: A, C, B.
             c.deleteSelected();
             c.redo();
         },
         {"A", "C", "B"},
         {}},
        {"delete after undo replaces the redo list",
         [](MarkupController &c, auto &) {
             c.undo();
             c.canvasDragChanged(controllerCanvasPoint({0.3, 0.3}), {}, kControllerImageRect);
             c.canvasDragEnded(controllerCanvasPoint({0.3, 0.3}), {}, kControllerImageRect);
             // C was waiting on the redo list after the undo. The delete leaves only B there, so C
             // can no longer be redone.
             c.deleteSelected();
         },
         {"A"},
         {"B"}},
        {"clear empties both",
         [](MarkupController &c, auto &) {
             c.undo();
             c.clearMarkup();
         },
         {},
         {}},
        {"commands without their precondition do nothing",
         [](MarkupController &c, auto &) {
             c.deleteSelected(); // nothing selected
             c.clearMarkup();
             c.undo();
             c.redo();
         },
         {},
         {}},
    };
    // A controller per case keeps one history from leaking into the next. The three elements lie
    // apart, so each press of the drawing meets free canvas.
    for (const auto &c : cases) {
        MarkupController controller;
        QHash<QString, QUuid> ids;
        ids["A"] = controllerDraw(controller, VeskMarkupTool::line, {0.1, 0.1}, {0.2, 0.1});
        ids["B"] = controllerDraw(controller, VeskMarkupTool::rectangle, {0.25, 0.25}, {0.35, 0.35});
        ids["C"] = controllerDraw(controller, VeskMarkupTool::line, {0.6, 0.6}, {0.7, 0.6});
        // The steps get the id table by reference, because the case that draws D has to add it
        // before the names are built.
        c.steps(controller, ids);
        QHash<QUuid, QString> names;
        // Where D was not drawn, its name goes to the null id that value() returns for a missing
        // key.
        for (const QString &name : all)
            names[ids.value(name)] = name;
        EXPECT_EQ(controllerIds(controller.elements(), names), c.elements) << c.name;
        EXPECT_EQ(controllerIds(controller.redoStack(), names), c.redo) << c.name;
        // Undo is offered exactly while there are elements, and redo exactly while the redo list
        // has entries.
        EXPECT_EQ(controller.canUndo(), !c.elements.isEmpty()) << c.name;
        EXPECT_EQ(controller.canRedo(), !c.redo.isEmpty()) << c.name;
        EXPECT_EQ(controller.selectedElementID(), std::nullopt) << c.name;
    }
}

TEST(MarkupController, MovesAndReshapesRecordNothing)
{
    MarkupController controller;
    controllerDraw(controller, VeskMarkupTool::rectangle, {0.1, 0.1}, {0.2, 0.2});
    const QUuid top = controllerDraw(controller, VeskMarkupTool::rectangle, {0.5, 0.5}, {0.6, 0.6});
    // The three steps leave the second rectangle on the redo list, so a change that counted as a
    // new action would show by emptying it.
    controller.undo();
    controller.redo();
    controller.undo();
    ASSERT_EQ(controller.redoStack().size(), 1);
    // The press at (0.15, 0.15) lies inside the first rectangle, so the drag moves it even though
    // the rectangle tool is chosen.
    controllerDrag(controller, {{0.15, 0.15}, {0.25, 0.2}}); // moves the first
    EXPECT_EQ(controller.redoStack().size(), 1);
    controller.redo();
    // 70 / 700 and 50 / 500 are both 0.1, which takes the corner from (0.6, 0.6) to (0.7, 0.7).
    controller.reshape(top, ResizeHandle::bottomRight, {70, 50}, kControllerImageRect);
    controller.reshapeEnded();
    // The reshape has no history entry of its own: one undo removes the whole element, and the
    // redo list then holds it with its new corner.
    controller.undo(); // takes the reshaped form back
    ASSERT_EQ(controller.redoStack().size(), 1);
    expectPointNear(controller.redoStack().first().end, {0.7, 0.7}, "reshaped form kept");
    EXPECT_EQ(controller.redoStack().first().id, top);
}

TEST(MarkupController, ToolsArmTextAndCommitATypedWord)
{
    MarkupController controller;
    EXPECT_EQ(controller.tool(), VeskMarkupTool::arrow);
    EXPECT_EQ(controller.strokeWidthText(), QStringLiteral("5 pt"));
    controller.selectTool(VeskMarkupTool::text);
    // Choosing the text tool a second time leaves it armed: the choice is no toggle.
    controller.selectTool(VeskMarkupTool::text);
    EXPECT_TRUE(controller.textPlacementArmed());

    controllerDrag(controller, {{0.2, 0.2}, {0.3, 0.4}});
    EXPECT_TRUE(controller.inlineTextEditing());
    expectPointNear(controller.pendingTextPoint(), {0.3, 0.4}, "the field opens where the drag ended");
    EXPECT_TRUE(controller.elements().isEmpty());
    controller.setTextDraft(QStringLiteral("  Hello \n"));
    // Choosing another tool commits the open field first. The draft is trimmed at both ends, and
    // the text gets a start but no end, with the current width of 5.
    controller.selectTool(VeskMarkupTool::line);
    ASSERT_EQ(controller.elements().size(), 1);
    const VeskMarkupElement &word = controller.elements().first();
    EXPECT_EQ(word.kind, VeskMarkupTool::text);
    EXPECT_EQ(word.text, QStringLiteral("Hello"));
    expectPointNear(word.start, {0.3, 0.4}, "text start");
    EXPECT_EQ(word.end, std::nullopt);
    EXPECT_EQ(word.lineWidth, 5);
    EXPECT_FALSE(controller.inlineTextEditing());
    EXPECT_FALSE(controller.textPlacementArmed());
    EXPECT_EQ(controller.selectedElementID(), std::nullopt); // selected by the commit, cleared by the tool
}

TEST(MarkupController, ApplyCommitsTheOpenField)
{
    MarkupController controller;
    controllerDraw(controller, VeskMarkupTool::arrow, {0.1, 0.1}, {0.4, 0.4});
    controller.selectTool(VeskMarkupTool::text);
    // A click is enough to open the field. It lies clear of the arrow, which would otherwise be
    // selected.
    controllerDrag(controller, {{0.5, 0.5}});
    controller.setTextDraft(QStringLiteral("note"));
    // Applying commits the draft before it returns the list, so the typed note is included without
    // a separate commit.
    const QList<VeskMarkupElement> applied = controller.applyMarkup();
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied.last().text, QStringLiteral("note"));
    EXPECT_FALSE(controller.inlineTextEditing());
}

TEST(MarkupController, InlineFieldClosesOrMoves)
{
    // The columns after the steps give the number of elements, whether the field is open, whether
    // text is still armed, and the draft left over. A draft of white space adds no element.
    // Dragging again while the field is open moves it and drops the draft without committing
    // "word".
    const struct
    {
        const char *name;
        std::function<void(MarkupController &)> steps;
        int elements;
        bool editing;
        bool armed;
        QString draft;
    } cases[] = {
        {"blank draft", [](MarkupController &c) { c.setTextDraft(QStringLiteral(" \n\t ")); c.commitInlineText(); },
         0, false, false, ""},
        {"escape", [](MarkupController &c) { c.setTextDraft(QStringLiteral("word")); c.cancelInlineText(); }, 0,
         false, false, ""},
        {"second drag moves the field",
         [](MarkupController &c) {
             c.setTextDraft(QStringLiteral("word"));
             controllerDrag(c, {{0.6, 0.2}, {0.7, 0.3}});
             expectPointNear(c.pendingTextPoint(), {0.7, 0.3}, "moved field");
         },
         0, true, true, ""},
        {"return", [](MarkupController &c) { c.setTextDraft(QStringLiteral("word")); c.commitInlineText(); }, 1,
         false, false, ""},
    };
    for (const auto &c : cases) {
        MarkupController controller;
        controller.selectTool(VeskMarkupTool::text);
        controllerDrag(controller, {{0.2, 0.2}});
        // The steps need an open field, so a case that could not open one stops the test here.
        ASSERT_TRUE(controller.inlineTextEditing()) << c.name;
        c.steps(controller);
        EXPECT_EQ(controller.elements().size(), c.elements) << c.name;
        EXPECT_EQ(controller.inlineTextEditing(), c.editing) << c.name;
        EXPECT_EQ(controller.textPlacementArmed(), c.armed) << c.name;
        EXPECT_EQ(controller.textDraft(), c.draft) << c.name;
    }
    // Disarmed, a press with the text tool only deselects.
    MarkupController controller;
    controller.selectTool(VeskMarkupTool::text);
    controllerDrag(controller, {{0.2, 0.2}});
    controller.cancelInlineText();
    // The text tool is still chosen after the cancel, but this drag opens no field, since only an
    // armed tool places text.
    controllerDrag(controller, {{0.5, 0.5}, {0.6, 0.6}});
    EXPECT_FALSE(controller.inlineTextEditing());
    EXPECT_EQ(controller.dragMode(), std::nullopt);
}

TEST(MarkupController, ImageRectAndTolerance)
{
    // The picture is fitted with 28 points free on each side and centred. For 1000 x 500 in 740 x
    // 680 the width decides: (740 - 56) / 1000 = 0.684 gives 684 x 342, and the top is (680 - 342)
    // / 2 = 169. The second case shows that small pictures are enlarged, here by 6.24. A canvas
    // without width gives an empty rectangle.
    const struct
    {
        QSizeF picture, canvas;
        QRectF expected;
    } rects[] = {
        {{1000, 500}, {740, 680}, {28, 169, 684, 342}},
        {{100, 100}, {740, 680}, {58, 28, 624, 624}},
        {{100, 100}, {0, 680}, {0, 0, 0, 0}},
    };
    for (const auto &r : rects) {
        const QRectF got = MarkupController::imageRect(r.picture, r.canvas);
        EXPECT_NEAR(got.x(), r.expected.x(), 1e-9);
        EXPECT_NEAR(got.y(), r.expected.y(), 1e-9);
        EXPECT_NEAR(got.width(), r.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), r.expected.height(), 1e-9);
    }
    // The tolerance is in unit coordinates and is smaller for the larger picture.
    EXPECT_DOUBLE_EQ(MarkupController::hitTolerance(QRectF(0, 0, 700, 500)), 0.02);
    EXPECT_DOUBLE_EQ(MarkupController::hitTolerance(QRectF(0, 0, 2000, 1000)), 0.015);
    // Outside the picture a point lands on its nearest edge.
    EXPECT_EQ(MarkupController::unitPoint({0, 1000}, kControllerImageRect), QPointF(0, 1));
    // An empty rectangle gives the origin, as there is no side to divide by.
    EXPECT_EQ(MarkupController::unitPoint({5, 5}, QRectF()), QPointF(0, 0));
}

TEST(MarkupController, PressesHitTheTopmostShapeAndNeverStrokes)
{
    // At 700 x 500 the tolerance t is 0.02, so a line is hit up to 0.03 away. The line lies at y
    // 0.1: a press at 0.129 is 0.029 off and selects it, while 0.131 is 0.031 off and draws. The
    // freehand stroke is not hit even by a press right on it.
    const struct
    {
        const char *name;
        VeskMarkupTool tool;
        QPointF press;
        const char *selected; // "" when a new element is drawn instead
    } cases[] = {
        {"overlap takes the later", VeskMarkupTool::arrow, {0.35, 0.35}, "later"},
        {"line within 1.5 t", VeskMarkupTool::rectangle, {0.75, 0.129}, "line"},
        {"line beyond 1.5 t", VeskMarkupTool::rectangle, {0.75, 0.131}, ""},
        {"stroke is drawn over", VeskMarkupTool::rectangle, {0.5, 0.9}, ""},
        {"text with an armed text tool", VeskMarkupTool::text, {0.05, 0.65}, "text"},
    };
    for (const auto &c : cases) {
        MarkupController controller;
        QHash<QUuid, QString> names;
        names[controllerDraw(controller, VeskMarkupTool::rectangle, {0.2, 0.2}, {0.4, 0.4})] = "earlier";
        // Drawn from outside the earlier box, so the press draws rather than moves.
        names[controllerDraw(controller, VeskMarkupTool::ellipse, {0.5, 0.5}, {0.3, 0.3})] = "later";
        ASSERT_EQ(controller.elements().size(), 2);
        names[controllerDraw(controller, VeskMarkupTool::line, {0.6, 0.1}, {0.9, 0.1})] = "line";
        controller.selectTool(VeskMarkupTool::freehand);
        controllerDrag(controller, {{0.4, 0.9}, {0.6, 0.9}});
        controller.selectTool(VeskMarkupTool::text);
        controllerDrag(controller, {{0.05, 0.6}});
        controller.setTextDraft(QStringLiteral("T"));
        controller.commitInlineText();
        names[controller.elements().last().id] = "text";
        // The committed text was left selected. Choosing the tool clears that, so a selection
        // found below comes from the press alone.
        controller.selectTool(c.tool);
        const qsizetype before = controller.elements().size();
        // The state is checked between press and release, because the drag mode is gone once the
        // drag has ended.
        controller.canvasDragChanged(controllerCanvasPoint(c.press), {}, kControllerImageRect);
        if (*c.selected) {
            ASSERT_TRUE(controller.selectedElementID().has_value()) << c.name;
            EXPECT_EQ(names.value(*controller.selectedElementID()), QString::fromLatin1(c.selected)) << c.name;
            EXPECT_EQ(controller.dragMode(), DragMode::moving(*controller.selectedElementID())) << c.name;
        } else {
            EXPECT_EQ(controller.selectedElementID(), std::nullopt) << c.name;
            EXPECT_EQ(controller.dragMode(), DragMode::drawing()) << c.name;
        }
        controller.canvasDragEnded(controllerCanvasPoint(c.press), {}, kControllerImageRect);
        // A hit adds nothing. A miss adds one element even without motion, and the hit on the text
        // opens no new field.
        EXPECT_EQ(controller.elements().size(), before + (*c.selected ? 0 : 1)) << c.name;
    }
}

TEST(MarkupController, DrawingMakesElementsOfTheTool)
{
    MarkupController controller;
    controllerDraw(controller, VeskMarkupTool::line, {0.1, 0.1}, {0.2, 0.2});
    // Puts the line on the redo list, so that the click below can show that it counts as drawing
    // and empties the list.
    controller.undo();
    controller.selectTool(VeskMarkupTool::line);
    controllerDrag(controller, {{0.3, 0.3}}); // a click without motion
    EXPECT_TRUE(controller.redoStack().isEmpty());
    expectPointNear(controller.elements().last().start, {0.3, 0.3}, "zero-length start");
    expectPointNear(controller.elements().last().end, {0.3, 0.3}, "zero-length end");

    controller.selectTool(VeskMarkupTool::circle);
    controller.canvasDragChanged(controllerCanvasPoint({0.2, 0.5}), {}, kControllerImageRect);
    controller.canvasDragChanged(controllerCanvasPoint({0.5, 0.4}), {}, kControllerImageRect);
    expectPointNear(controller.draftElement()->end, {0.5, 0.4}, "the preview is the dragged box");
    // The release squares the box by its shorter side in unit values: from (0.2, 0.5) the drag
    // covers 0.3 by 0.1, so the end becomes (0.3, 0.4), keeping the direction of the drag.
    controller.canvasDragEnded(controllerCanvasPoint({0.5, 0.4}), {}, kControllerImageRect);
    expectPointNear(controller.elements().last().end, {0.3, 0.4}, "squared circle");

    controller.selectTool(VeskMarkupTool::highlighter);
    controllerDrag(controller, {{0.1, 0.8}, {0.2, 0.8}, {1.5, 0.8}});
    const VeskMarkupElement stroke = controller.elements().last();
    EXPECT_EQ(stroke.kind, VeskMarkupTool::highlighter);
    EXPECT_EQ(stroke.points.size(), 5); // the press twice, each change, the release
    // The point dragged to x 1.5 is held at the picture's edge. A stroke keeps its shape in the
    // points and has no start or end.
    EXPECT_EQ(stroke.points.last(), QPointF(1, 0.8));
    EXPECT_EQ(stroke.start, std::nullopt);
    EXPECT_FALSE(controller.activeStart().has_value());
    EXPECT_EQ(controller.dragMode(), std::nullopt);
}

TEST(MarkupController, MovesStayInsideThePicture)
{
    MarkupController controller;
    controller.selectTool(VeskMarkupTool::text);
    controllerDrag(controller, {{0.9, 0.5}});
    controller.setTextDraft(QStringLiteral("edge"));
    controller.commitInlineText();
    controller.selectTool(VeskMarkupTool::arrow);
    // The press has no translation, yet the text is brought inside: its start lands at 0.76, which
    // leaves 0.24 x 700 = 168 points to the right edge.
    controller.canvasDragChanged(controllerCanvasPoint({0.91, 0.51}), {}, kControllerImageRect);
    controller.canvasDragEnded(controllerCanvasPoint({0.91, 0.51}), {}, kControllerImageRect);
    expectPointNear(controller.elements().last().start, {0.76, 0.5}, "a selected text is pushed inside");

    VeskMarkupElement box{QUuid::createUuid(), VeskMarkupTool::rectangle, QPointF(0.1, 0.3), QPointF(0.4, 0.5), {},
                          Qt::red, 5, std::nullopt};
    // The box may go left by only 0.1, so x gives up the rest of the -0.3 while y takes its full
    // 0.2. Both corners shift by the same amount, which keeps the size.
    const VeskMarkupElement moved = MarkupController::moved(box, -0.3, 0.2);
    expectPointNear(moved.start, {0.0, 0.5}, "x stops at the edge, y follows");
    expectPointNear(moved.end, {0.3, 0.7}, "end moves alike");
    EXPECT_EQ(moved.id, box.id);
}

TEST(MarkupController, HandlesReshapeTheirCorner)
{
    // Start lies below and to the right of end here, to show that handles belong to the stored
    // fields and not to the corner seen: top-left moves start and bottom-right moves end,
    // whichever way the box was drawn.
    const VeskMarkupElement reversed{QUuid::createUuid(), VeskMarkupTool::rectangle, QPointF(0.6, 0.6),
                                     QPointF(0.2, 0.2), {}, Qt::red, 5, std::nullopt};
    VeskMarkupElement circle = reversed;
    circle.kind = VeskMarkupTool::circle;
    circle.start = QPointF(0.2, 0.2);
    circle.end = QPointF(0.4, 0.4);
    VeskMarkupElement arrow = reversed;
    arrow.kind = VeskMarkupTool::arrow;
    // Top-right changes the x of end and the y of start, bottom-left the other two. A circle takes
    // the shorter side from its fixed corner: end would go to (0.6, 0.45), sides 0.4 and 0.25, so
    // it becomes (0.45, 0.45). That also holds when the handle crosses the fixed corner. A handle
    // the kind does not have changes nothing.
    const struct
    {
        const char *name;
        VeskMarkupElement element;
        ResizeHandle handle;
        QPointF d;
        QPointF start, end;
    } cases[] = {
        {"reversed top-left moves start", reversed, ResizeHandle::topLeft, {0.1, 0.1}, {0.7, 0.7}, {0.2, 0.2}},
        {"top-right", reversed, ResizeHandle::topRight, {0.1, -0.1}, {0.6, 0.5}, {0.3, 0.2}},
        {"bottom-left", reversed, ResizeHandle::bottomLeft, {0.1, 0.1}, {0.7, 0.6}, {0.2, 0.3}},
        {"bottom-right clamps", reversed, ResizeHandle::bottomRight, {-0.5, 0}, {0.6, 0.6}, {0, 0.2}},
        {"circle stays square", circle, ResizeHandle::bottomRight, {0.2, 0.05}, {0.2, 0.2}, {0.45, 0.45}},
        {"circle across its corner", circle, ResizeHandle::topLeft, {0.3, 0.25}, {0.45, 0.45}, {0.4, 0.4}},
        {"arrow end", arrow, ResizeHandle::end, {0.1, 0}, {0.6, 0.6}, {0.3, 0.2}},
        {"foreign handle", arrow, ResizeHandle::topLeft, {0.1, 0}, {0.6, 0.6}, {0.2, 0.2}},
    };
    for (const auto &c : cases) {
        const VeskMarkupElement got = MarkupController::reshaped(c.element, c.handle, c.d.x(), c.d.y());
        expectPointNear(got.start, c.start, c.name);
        expectPointNear(got.end, c.end, c.name);
    }

    VeskMarkupElement text{QUuid::createUuid(), VeskMarkupTool::text, QPointF(0.1, 0.1), std::nullopt, {}, Qt::red,
                           4, QStringLiteral("T")};
    // The width grows by 24 per unit, from 4: 4 + 24 x 0.5 = 16. It is held between 2 and 24. The
    // offset with the greater magnitude counts, so (0.1, 0.25) gives 4 + 6 = 10, and x decides
    // when both are equally large.
    const struct
    {
        double dx, dy, width;
    } scales[] = {{0.5, 0, 16}, {2, 0, 24}, {-1, 0, 2}, {0.1, 0.25, 10}, {0.25, -0.25, 10}};
    for (const auto &s : scales)
        EXPECT_DOUBLE_EQ(MarkupController::reshaped(text, ResizeHandle::textScale, s.dx, s.dy).lineWidth, s.width);
}

TEST(MarkupController, PressesReachTheOverlayBeforeTheCanvas)
{
    MarkupController controller;
    controller.selectTool(VeskMarkupTool::text);
    controllerDrag(controller, {{0.2, 0.2}});
    controller.setTextDraft(QStringLiteral("Move me"));
    controller.commitInlineText();
    // The commit leaves the text selected, and the handle and move area below belong to this
    // selection.
    const QUuid text = *controller.selectedElementID();
    // The frame box is 168 x 50 points from (140, 100) of the picture.
    const QPointF corner = kControllerImageRect.topLeft() + QPointF(140 + 168, 100 + 50);
    // The handle reaches inside the frame box and goes before the move area there. Beyond the box
    // and its handle, the press falls through to the canvas.
    const MarkupPressTarget handle = controller.pressTarget(corner + QPointF(-10, -10), kControllerImageRect);
    EXPECT_EQ(handle.kind, MarkupPressTarget::Kind::handle);
    EXPECT_EQ(handle.handle, ResizeHandle::textScale);
    EXPECT_EQ(controller.pressTarget(corner - QPointF(80, 25), kControllerImageRect).kind,
              MarkupPressTarget::Kind::moveArea);
    EXPECT_EQ(controller.pressTarget(corner + QPointF(40, 40), kControllerImageRect).kind,
              MarkupPressTarget::Kind::canvas);

    controller.repositionText(text, {70, 50}, kControllerImageRect);
    // 140 / 700 and 100 / 500 are 0.2 each, added to the start at 0.2. Adding this to the result
    // of the first call would give 0.5, so each call must work from the place the text had when
    // the drag began.
    controller.repositionText(text, {140, 100}, kControllerImageRect);
    controller.textMoveEnded();
    expectPointNear(controller.elements().last().start, {0.4, 0.4}, "moved from the drag's start copy");
    // 350 / 700 = 0.5, so the width goes from 5 to 5 + 24 x 0.5 = 17.
    controller.reshape(text, ResizeHandle::textScale, {350, 0}, kControllerImageRect);
    controller.reshapeEnded();
    EXPECT_DOUBLE_EQ(controller.elements().last().lineWidth, 17);
    // An id that no element has is ignored, and the text keeps its width.
    controller.reshape(QUuid::createUuid(), ResizeHandle::textScale, {350, 0}, kControllerImageRect);
    EXPECT_DOUBLE_EQ(controller.elements().last().lineWidth, 17);

    // The point itself would be at (693, 0). The centre is held 128 points from the right edge and
    // 18 from the top.
    EXPECT_EQ(MarkupController::inlineFieldCentre({0.99, 0.0}, {700, 500}), QPointF(572, 18));
}

TEST(MarkupController, CanvasSizesAreUnscaledPoints)
{
    const editing::MarkupSizing canvas = editing::MarkupSizing::onCanvas();
    // Sizes are multiples of the line width with a lower limit: head length 4.2 and at least 12,
    // half width 2.8 and at least 8, highlighter 3.2 and at least 12, text 4 and at least 14.
    // Width 3 shows both sides: the head is 12.6 by its factor, while the text would be 12 and is
    // raised to 14.
    const struct
    {
        double lineWidth, headLength, headHalf, highlighter, text;
    } cases[] = {
        {2, 12, 8, 12, 14},
        {3, 12.6, 8.4, 12, 14},
        {5, 21, 14, 16, 20},
        {16, 67.2, 44.8, 51.2, 64},
    };
    for (const auto &c : cases) {
        const editing::ArrowHead head = editing::arrowHead({0, 0}, {200, 0}, canvas.stroke(c.lineWidth), canvas);
        EXPECT_NEAR(head.length, c.headLength, 1e-9) << c.lineWidth;
        EXPECT_NEAR(head.halfWidth, c.headHalf, 1e-9) << c.lineWidth;
        EXPECT_NEAR(canvas.highlighter(c.lineWidth), c.highlighter, 1e-9) << c.lineWidth;
        EXPECT_NEAR(canvas.textSize(c.lineWidth), c.text, 1e-9) << c.lineWidth;
        EXPECT_EQ(canvas.stroke(c.lineWidth), c.lineWidth);
    }
}
