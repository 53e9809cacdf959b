/*
 * Compares two ways of painting the same markup: one set of layers that lives through a series of
 * changes, and a new set made after each change. Both paint the same controller into equal images,
 * so a picture kept too long shows up as a difference. The changes run in order on one controller,
 * and each relies on the list the one before it left.
 */
#include "editing/views/MarkupLayers.h"

#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QRectF kLayersTestFrame(0, 0, 640, 400);

// Elements of every kind, each in a cell of its own so one can be picked out by a press.
QList<VeskMarkupElement> layersTestElements(int count)
{
    const QList<VeskMarkupTool> &tools = markup::allTools();
    QList<VeskMarkupElement> elements;
    for (int i = 0; i < count; ++i) {
        // Ten columns and fifteen rows give 150 separate cells. A box of 0.07 by 0.05 fits into a
        // cell of 0.1 by 0.067. Above 150 elements the cells would repeat.
        const double x = (i % 10) / 10.0 + 0.01, y = (i / 10 % 15) / 15.0 + 0.01;
        VeskMarkupElement e{QUuid::createUuid(), tools.at(i % tools.size()), QPointF(x, y), QPointF(x + 0.07, y + 0.05),
                            {}, QColor::fromHsv(i * 37 % 360, 220, 230, 200), 1.0 + i % 6, std::nullopt};
        if (e.kind == VeskMarkupTool::freehand || e.kind == VeskMarkupTool::highlighter) {
            // Strokes carry only points and texts only a start, as the controller makes them.
            e.start.reset();
            e.end.reset();
            for (int p = 0; p < 8; ++p)
                e.points.append(QPointF(x + p * 0.01, y + (p % 2) * 0.03));
        } else if (e.kind == VeskMarkupTool::text) {
            e.end.reset();
            e.text = QStringLiteral("N%1").arg(i);
        }
        elements.append(e);
    }
    return elements;
}

QImage layersTestPainting(MarkupLayers &layers, const editing::MarkupController &controller)
{
    QImage image(kLayersTestFrame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, so without the fill the two images could differ where
    // nothing is painted.
    image.fill(Qt::white);
    QPainter painter(&image);
    layers.paint(painter, controller, kLayersTestFrame, 1.0, std::nullopt);
    return image;
}

} // namespace

// The layers kept across changes paint exactly what layers drawing the markup afresh paint, after
// each change that draws from a kept picture of the first elements or returns to an earlier list.
TEST(MarkupLayers, KeptPicturesPaintWhatAFreshDrawingPaints)
{
    editing::MarkupController controller;
    const QList<VeskMarkupElement> elements = layersTestElements(150);
    for (const VeskMarkupElement &element : elements)
        controller.appendElement(element);
    MarkupLayers kept;
    // Painting once before the changes gives the layers something to keep. Otherwise the first
    // comparison would be between two fresh drawings.
    layersTestPainting(kept, controller);

    const auto selectAndDelete = [&](int index) {
        const VeskMarkupElement &target = elements.at(index);
        // Needs an element with both start and end. Indexes 41 and 9 both leave 1 when divided by
        // 8, which makes them lines, and a line is hit at its middle.
        const QPointF middle = (*target.start + *target.end) / 2;
        const QPointF at(middle.x() * kLayersTestFrame.width(), middle.y() * kLayersTestFrame.height());
        controller.canvasDragChanged(at, {}, kLayersTestFrame);
        controller.canvasDragEnded(at, {}, kLayersTestFrame);
        // A failed assertion leaves only this lambda. The count checked after each step then stops
        // the test.
        ASSERT_EQ(controller.selectedElementID(), target.id);
        controller.deleteSelected();
    };
    // The redone line lies on top, so "undo twice" takes it off first and then the newest of the
    // others.
    const struct
    {
        const char *change;
        std::function<void()> apply;
        qsizetype count;
    } changes[] = {
        {"undo the newest", [&] { controller.undo(); }, 149},
        {"redo it", [&] { controller.redo(); }, 150},
        {"undo it again", [&] { controller.undo(); }, 149},
        {"delete one in the middle", [&] { selectAndDelete(41); }, 148},
        {"redo it back on top", [&] { controller.redo(); }, 149},
        {"delete one near the start", [&] { selectAndDelete(9); }, 148},
        {"undo twice", [&] { controller.undo(); controller.undo(); }, 146},
        {"clear", [&] { controller.clearMarkup(); }, 0},
        {"add one", [&] { controller.appendElement(layersTestElements(1).first()); }, 1},
        {"undo it", [&] { controller.undo(); }, 0},
    };
    for (const auto &step : changes) {
        SCOPED_TRACE(step.change);
        step.apply();
        ASSERT_EQ(controller.elements().size(), step.count);
        MarkupLayers fresh;
        EXPECT_EQ(layersTestPainting(kept, controller), layersTestPainting(fresh, controller));
    }
}
