#pragma once
#include "ui/Appearance.h"
#include "values/NolvarisReceivedFieldReport.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The tile of one received report in the card grid: "FIELD REPORT" under a document symbol at the
// top; the shown title, the client or project, the attachment count and the report date at the
// bottom; tinted with the accent colour, more strongly while selected. Only the title comes from
// the working copy. Draws only.
class NolvarisIncomingFieldReportCard
{
public:
    static constexpr double height = 176;
    static constexpr double cornerRadius = 17;
    static constexpr double padding = 15;

    struct Look
    {
        double fillOpacity;
        double outlineOpacity;
        double outlineWidth;
    };
    static Look look(bool selected)
    {
        return selected ? Look{0.17, 0.65, 1.5} : Look{0.055, 0.18, 1.0};
    }
    static QColor symbolColour() { return QColor::fromRgbF(0.52f, 0.76f, 1.0f); }

    // "0 attachments", "1 attachment", "12 attachments".
    static QString attachmentCountText(qsizetype count);
    // The tile within a grid cell: the cell's width, 176 high, centred in the cell's height.
    static QRectF tileRect(const QRectF &cell);

    // The tile's fill and outline, drawn once per size, selection, accent and pixel ratio.
    static QImage tileBackground(const QSizeF &size, bool selected, const QColor &accent, qreal devicePixelRatio);

    // Draws the card for `report` into the cell, reading its shown title now.
    static void paint(QPainter &painter, const QRectF &cell, const NolvarisReceivedFieldReport &report,
                      bool selected, const NolvarisTheme &theme, qreal devicePixelRatio);
};
