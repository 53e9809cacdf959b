#pragma once
#include "editing/MarkupHistory.h"
#include "editing/VeskMarkupElement.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>
#include <optional>

namespace editing {

// The handle of the selection overlay being dragged.
enum class ResizeHandle { start, end, topLeft, topRight, bottomLeft, bottomRight, textScale };

// Where the selection overlay of one element sits, in canvas points from the image rectangle's
// top-left corner.
struct MarkupSelectionOverlay
{
    QRectF frame; // the element's box, at least 18 points each way, growing right and down
    QList<std::pair<ResizeHandle, QPointF>> handles; // in drawing order, the last frontmost
    std::optional<QRectF> moveArea;                  // texts only
};

// Which control a press on the canvas reaches first: a handle, the text move area, or the canvas.
struct MarkupPressTarget
{
    enum class Kind { canvas, handle, moveArea };
    Kind kind = Kind::canvas;
    ResizeHandle handle = ResizeHandle::start;
    QUuid elementId;
};

// Everything the markup editor does, free of widgets: the tool, colour and width, the history, the
// drawing, moving and reshaping drags, and the inline text. Points given to the drag actions are
// canvas points; element geometry is in unit points of the picture.
class MarkupController
{
public:
    MarkupController();

    static constexpr double kCanvasMargin = 28;
    static constexpr double kHandleSide = 30;
    static constexpr double kInlineFieldWidth = 240;

    // Panel
    VeskMarkupTool tool() const { return m_tool; }
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &colour) { m_strokeColor = colour; }
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width) { m_strokeWidth = width; }
    // The width read-out: whole points, halves away from zero.
    QString strokeWidthText() const;

    void selectTool(VeskMarkupTool tool);
    void undo();
    void redo();
    void deleteSelected();
    void clearMarkup();
    // The elements to hand back; a word still typed in the inline field is committed first.
    QList<VeskMarkupElement> applyMarkup();
    void appendElement(const VeskMarkupElement &element);
    void commitInlineText();
    void cancelInlineText();

    const MarkupHistory &history() const { return m_history; }
    const QList<VeskMarkupElement> &elements() const { return m_history.elements(); }
    const QList<VeskMarkupElement> &redoStack() const { return m_history.redoStack(); }
    bool canUndo() const { return !elements().isEmpty(); }
    bool canRedo() const { return !redoStack().isEmpty(); }
    bool canDeleteSelected() const { return m_selectedElementID.has_value(); }

    // Drawing and text state
    std::optional<QPointF> activeStart() const { return m_activeStart; }
    std::optional<QPointF> activeEnd() const { return m_activeEnd; }
    const QList<QPointF> &activePoints() const { return m_activePoints; }
    std::optional<QPointF> pendingTextPoint() const { return m_pendingTextPoint; }
    QString textDraft() const { return m_textDraft; }
    void setTextDraft(const QString &text) { m_textDraft = text; }
    bool inlineTextEditing() const { return m_inlineTextEditing; }
    bool textPlacementArmed() const { return m_textPlacementArmed; }
    bool inlineTextFocused() const { return m_inlineTextFocused; }
    void setInlineTextFocused(bool focused) { m_inlineTextFocused = focused; }
    std::optional<QUuid> selectedElementID() const { return m_selectedElementID; }
    // The selected element while it is in the list.
    const VeskMarkupElement *selectedElement() const;
    std::optional<DragMode> dragMode() const { return m_dragMode; }

    // Geometry
    // The picture fitted into the canvas inside `margin`, centred.
    static QRectF imageRect(const QSizeF &pictureSize, const QSizeF &canvasSize, double margin = kCanvasMargin);
    static double hitTolerance(const QRectF &imageRect);
    static QRectF elementBox(const VeskMarkupElement &element);
    static QPointF unitPoint(const QPointF &canvasPoint, const QRectF &imageRect);
    std::optional<VeskMarkupElement> element(const QPointF &unit, const QRectF &imageRect) const;
    static VeskMarkupElement moved(const VeskMarkupElement &element, double dx, double dy);
    static VeskMarkupElement reshaped(const VeskMarkupElement &element, ResizeHandle handle, double dx, double dy);
    // The element's box in overlay points, at least 18 each way.
    static QRectF frameBox(const VeskMarkupElement &element, const QSizeF &imageSize);
    static MarkupSelectionOverlay selectionOverlay(const VeskMarkupElement &element, const QSizeF &imageSize);
    // The inline field's centre in overlay points, kept inside the picture.
    static QPointF inlineFieldCentre(const QPointF &pendingTextPoint, const QSizeF &imageSize);

    // The element being drawn, never in the list.
    std::optional<VeskMarkupElement> draftElement() const;

    // Canvas drag: every change (the press included, with no translation) and the release.
    void canvasDragChanged(const QPointF &location, const QPointF &translation, const QRectF &imageRect);
    void canvasDragEnded(const QPointF &location, const QPointF &translation, const QRectF &imageRect);
    // Drags of the overlay's controls, each with its end.
    void repositionText(const QUuid &id, const QPointF &translation, const QRectF &imageRect);
    void textMoveEnded() { m_moveStartElement.reset(); }
    void reshape(const QUuid &id, ResizeHandle handle, const QPointF &translation, const QRectF &imageRect);
    void reshapeEnded() { m_resizeStartElement.reset(); }
    // A press lands on the frontmost control of the selection overlay before the canvas.
    MarkupPressTarget pressTarget(const QPointF &canvasPoint, const QRectF &imageRect) const;

private:
    void clearActiveDrawing();
    void closeInlineText();
    VeskMarkupElement newElement(VeskMarkupTool kind) const;

    VeskMarkupTool m_tool = VeskMarkupTool::arrow;
    QColor m_strokeColor;
    double m_strokeWidth = 5;
    MarkupHistory m_history;
    std::optional<QPointF> m_activeStart;
    std::optional<QPointF> m_activeEnd;
    QList<QPointF> m_activePoints;
    std::optional<QPointF> m_pendingTextPoint;
    QString m_textDraft;
    bool m_inlineTextEditing = false;
    bool m_textPlacementArmed = false;
    bool m_inlineTextFocused = false;
    std::optional<QUuid> m_selectedElementID;
    std::optional<DragMode> m_dragMode;
    std::optional<VeskMarkupElement> m_moveStartElement;
    std::optional<VeskMarkupElement> m_resizeStartElement;
};

} // namespace editing
