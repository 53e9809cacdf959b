// The markup canvas under load: a whole repaint with many elements and one long freehand stroke
// (unchanged, and after a change of the markup), and one pointer move of a freehand drag through to
// its repaint as the stroke grows. The goal is 16 ms at 500 elements and 5,000 points.
#include "editing/views/MarkupCanvas.h"
#include "editing/views/VeskMarkupEditor.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cmath>

namespace {

// Drives a real, shown markup editor with synthetic content and times its canvas painting. Each
// benchmark makes its own MarkupBenchEditor, fills it through the editor's controller or through
// mouse events sent to the canvas, paints once untimed, and then times repaints in the loop.
// Markup positions are fractions of the picture from 0 to 1, so the drag benchmark has to map them
// through the canvas's image rectangle before it can send them as mouse positions.
QImage markupBenchPicture()
{
    QImage picture(1600, 1000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        // Format_RGB32 stores each pixel in 32 bits, which is what makes it valid to write the row
        // through a QRgb pointer.
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x + y) % 256);
    }
    return picture;
}

// Samples a sine wave with t running from 0 to 1, so x goes from 0.05 to 0.95 and y stays between
// 0.15 and 0.85. The divisor is at least 1, so a single point gives t = 0 rather than a division
// by zero; zero points give an empty stroke.
QList<QPointF> markupBenchStroke(int points)
{
    QList<QPointF> stroke;
    for (int i = 0; i < points; ++i) {
        const double t = double(i) / std::max(points - 1, 1);
        stroke.append(QPointF(0.05 + 0.9 * t, 0.5 + 0.35 * std::sin(t * 40)));
    }
    return stroke;
}

// Every kind in turn, spread over the picture.
void fillMarkup(editing::MarkupController &controller, int elements)
{
    const QList<VeskMarkupTool> &tools = markup::allTools();
    for (int i = 0; i < elements; ++i) {
        // Places elements on a grid of 25 columns and 20 rows: i = 30 gives x = 5/25 = 0.2 and y =
        // 1/20 = 0.05. The last cell starts at (0.96, 0.95), so its far corner lands on (1, 1).
        // From i = 500 on, positions repeat.
        const double x = (i % 25) / 25.0, y = (i / 25 % 20) / 20.0;
        VeskMarkupElement e{QUuid::createUuid(), tools.at(i % tools.size()), QPointF(x, y),
                            QPointF(x + 0.04, y + 0.05), {}, QColor(255, 59, 48, 220), 2 + i % 15, std::nullopt};
        // These two kinds are described by their points, so the start and end set above are
        // cleared. The 20 points cover 0.038 in x and zigzag over 0.02 in y, which stays inside
        // the grid cell.
        if (e.kind == VeskMarkupTool::freehand || e.kind == VeskMarkupTool::highlighter) {
            e.start.reset();
            e.end.reset();
            for (int p = 0; p < 20; ++p)
                e.points.append(QPointF(x + p * 0.002, y + (p % 3) * 0.01));
        } else if (e.kind == VeskMarkupTool::text) {
            // Text keeps its start as the anchor and has no end.
            e.end.reset();
            e.text = QStringLiteral("Note %1").arg(i);
        }
        controller.appendElement(e);
    }
}

struct MarkupBenchEditor
{
    MarkupBenchEditor()
    {
        benchsupport::keepHomeIn(home);
        editor.resize(1400, 900);
        editor.show();
        // Handles the events pending from show(), so that they are not left for a timed loop.
        QApplication::processEvents();
    }
    // Declared before the editor because members are destroyed in reverse order: the folder is
    // removed after the editor is gone.
    QTemporaryDir home;
    VeskMarkupEditor editor{markupBenchPicture(), [] {}, [](const QList<VeskMarkupElement> &) {}};
};

// range(0) is the number of mixed elements and range(1) the number of points in the long stroke
// added after them.
void BM_MarkupCanvasRepaint(benchmark::State &state)
{
    MarkupBenchEditor bench;
    editing::MarkupController &controller = bench.editor.controller();
    fillMarkup(controller, int(state.range(0)));
    VeskMarkupElement stroke{QUuid::createUuid(), VeskMarkupTool::freehand, std::nullopt, std::nullopt,
                             markupBenchStroke(int(state.range(1))), QColor(20, 120, 255), 5, std::nullopt};
    controller.appendElement(stroke);
    MarkupCanvas *canvas = bench.editor.canvas();
    // Draws the new markup once outside the timing, so the loop measures a canvas whose markup has
    // not changed. repaint() paints before it returns, whereas update() would only schedule a
    // paint.
    canvas->repaint();
    for (auto _ : state)
        canvas->repaint();
    // Read from the controller, so the long stroke counts too: 501 for 500 elements and a stroke.
    state.counters["elements"] = double(controller.elements().size());
}
// The stroke alone, the elements alone, then both together, so the cost of each can be told apart.
BENCHMARK(BM_MarkupCanvasRepaint)->Args({0, 5000})->Args({500, 0})->Args({500, 5000})->Unit(benchmark::kMillisecond);

// The repaint right after a change of the markup: a new element drawn on top, and an undo, which
// draws every element again.
void BM_MarkupCanvasRepaintAfterChange(benchmark::State &state)
{
    MarkupBenchEditor bench;
    editing::MarkupController &controller = bench.editor.controller();
    fillMarkup(controller, 500);
    VeskMarkupElement stroke{QUuid::createUuid(), VeskMarkupTool::freehand, std::nullopt, std::nullopt,
                             markupBenchStroke(5000), QColor(20, 120, 255), 5, std::nullopt};
    controller.appendElement(stroke);
    MarkupCanvas *canvas = bench.editor.canvas();
    canvas->repaint();
    const bool undoing = state.range(0) == 1;
    for (auto _ : state) {
        if (undoing) {
            controller.undo();
            canvas->repaint();
            // Putting the undone change back, and painting it, is kept out of the timing, so each
            // pass starts from the same markup.
            state.PauseTiming();
            controller.redo();
            canvas->repaint();
            state.ResumeTiming();
        } else {
            // Each pass adds a line with a fresh id and leaves it in place, so the markup grows by
            // one element per pass.
            VeskMarkupElement line{QUuid::createUuid(), VeskMarkupTool::line, QPointF(0.2, 0.2), QPointF(0.6, 0.3),
                                   {}, QColor(255, 59, 48), 5, std::nullopt};
            controller.appendElement(line);
            canvas->repaint();
        }
    }
    state.SetLabel(undoing ? "undo" : "new element");
}
BENCHMARK(BM_MarkupCanvasRepaintAfterChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One pointer move of a freehand drag whose stroke already holds range(0) points, through to the
// canvas's repaint.
void BM_MarkupFreehandMove(benchmark::State &state)
{
    MarkupBenchEditor bench;
    bench.editor.selectTool(VeskMarkupTool::freehand);
    MarkupCanvas *canvas = bench.editor.canvas();
    const QRectF rect = canvas->imageRect();
    const QList<QPointF> path = markupBenchStroke(int(state.range(0)));
    // Maps a fraction of the picture to canvas coordinates: with the picture at x = 100 and 800
    // wide, 0.5 becomes 500. The rectangle is read once, so the canvas must keep its size during
    // the run.
    const auto canvasPoint = [&](const QPointF &u) {
        return QPointF(rect.x() + u.x() * rect.width(), rect.y() + u.y() * rect.height());
    };
    // first() needs a non-empty path, so range(0) must be at least 1.
    QMouseEvent press(QEvent::MouseButtonPress, canvasPoint(path.first()), canvas->mapToGlobal(canvasPoint(path.first())),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &press);
    // No release is sent after these moves, so the drag is still under way when the timed loop
    // continues it.
    for (const QPointF &u : path) {
        // A move is not caused by a button, hence NoButton, while the held left button is given in
        // the buttons state.
        QMouseEvent move(QEvent::MouseMove, canvasPoint(u), canvas->mapToGlobal(canvasPoint(u)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    canvas->repaint();
    int i = 0;
    for (auto _ : state) {
        // Walks a circle of radius 0.3 around the centre, so positions stay between 0.2 and 0.8
        // and each move differs from the one before it.
        const QPointF u(0.5 + 0.3 * std::cos(i * 0.05), 0.5 + 0.3 * std::sin(i * 0.05));
        ++i;
        QMouseEvent move(QEvent::MouseMove, canvasPoint(u), canvas->mapToGlobal(canvasPoint(u)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        canvas->repaint();
    }
    // Taken from the controller instead of range(0), because the timed moves may lengthen the
    // stroke.
    state.counters["points"] = double(bench.editor.controller().activePoints().size());
}
BENCHMARK(BM_MarkupFreehandMove)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object exists, since Qt picks its platform plugin when
    // that object is constructed.
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
