/*
 * Holds one table of tool names and answers each look-up from it. Going from a tool to its texts
 * indexes the table directly, while going from a raw value back to a tool scans it, with case
 * counting.
 */
#include "editing/VeskMarkupElement.h"

#include <array>

namespace {

struct MarkupToolNames
{
    VeskMarkupTool tool;
    const char *raw;
    const char *title;
    const char *symbol;
};

// Rows must stay in the order of the enum, because a tool's numeric value is its row: circle is 3
// and finds the fourth row. The same order is what allTools hands out.
constexpr std::array<MarkupToolNames, 8> kMarkupToolNames{{
    {VeskMarkupTool::arrow, "arrow", "Arrow", "arrow.up.right"},
    {VeskMarkupTool::line, "line", "Line", "line.diagonal"},
    {VeskMarkupTool::rectangle, "rectangle", "Rectangle", "rectangle"},
    {VeskMarkupTool::circle, "circle", "Circle", "circle"},
    {VeskMarkupTool::ellipse, "ellipse", "Ellipse", "oval"},
    {VeskMarkupTool::freehand, "freehand", "Draw", "pencil.tip"},
    {VeskMarkupTool::highlighter, "highlighter", "Highlight", "highlighter"},
    {VeskMarkupTool::text, "text", "Text", "textformat"},
}};

const MarkupToolNames &markupNamesOf(VeskMarkupTool tool)
{
    // A value outside the table makes at() throw instead of reading past the end.
    return kMarkupToolNames.at(std::size_t(tool));
}

} // namespace

namespace markup {

const QList<VeskMarkupTool> &allTools()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QList<VeskMarkupTool> tools = [] {
        QList<VeskMarkupTool> list;
        for (const MarkupToolNames &names : kMarkupToolNames)
            list.append(names.tool);
        return list;
    }();
    return tools;
}

QString rawValue(VeskMarkupTool tool)
{
    return QString::fromLatin1(markupNamesOf(tool).raw);
}

std::optional<VeskMarkupTool> toolFromRawValue(const QString &raw)
{
    for (const MarkupToolNames &names : kMarkupToolNames)
        if (raw == QLatin1String(names.raw))
            return names.tool;
    return std::nullopt;
}

QString buttonTitle(VeskMarkupTool tool)
{
    return QString::fromLatin1(markupNamesOf(tool).title);
}

QString symbolName(VeskMarkupTool tool)
{
    return QString::fromLatin1(markupNamesOf(tool).symbol);
}

} // namespace markup
