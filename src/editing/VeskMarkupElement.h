#pragma once
#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUuid>
#include <optional>

// The kind of one annotation, and the tool that draws it. The raw value of each case is its name.
enum class VeskMarkupTool { arrow, line, rectangle, circle, ellipse, freehand, highlighter, text };

namespace markup {
// Every tool in the order of the tool grid.
const QList<VeskMarkupTool> &allTools();
QString rawValue(VeskMarkupTool tool);
// The tool whose raw value is exactly `raw`, none for any other text.
std::optional<VeskMarkupTool> toolFromRawValue(const QString &raw);
QString buttonTitle(VeskMarkupTool tool);
QString symbolName(VeskMarkupTool tool);
} // namespace markup

// One annotation. Points are unit points: fractions of the picture's width and height from its
// top-left corner. `lineWidth` is in canvas points.
struct VeskMarkupElement
{
    QUuid id;
    VeskMarkupTool kind = VeskMarkupTool::line;
    std::optional<QPointF> start;
    std::optional<QPointF> end;
    QList<QPointF> points;
    QColor color;
    double lineWidth = 3;
    std::optional<QString> text;

    bool operator==(const VeskMarkupElement &) const = default;
};

// The state of one drag on the markup canvas.
struct DragMode
{
    enum class Kind { moving, drawing };
    Kind kind = Kind::drawing;
    QUuid elementId; // the element being moved; unused while drawing

    static DragMode moving(const QUuid &id) { return {Kind::moving, id}; }
    static DragMode drawing() { return {Kind::drawing, QUuid()}; }
    bool operator==(const DragMode &other) const
    {
        return kind == other.kind && (kind == Kind::drawing || elementId == other.elementId);
    }
};
