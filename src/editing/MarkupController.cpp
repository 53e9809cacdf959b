/*
 * Turns pointer drags on a picture canvas into markup elements and keeps the selection, the
 * unfinished drawing and the inline text entry beside a history of elements. Canvas points become
 * fractions of the picture's width and height first, so elements do not depend on the zoom. The
 * first canvasDragChanged of a drag decides between moving the element under the pointer and
 * drawing a new one; canvasDragEnded adds the drawn element or opens the text entry, then clears
 * the drag state. Moves and reshapes apply the drag's total translation to a copy taken at its
 * start. pressTarget tells whether a press lands on the selected element's handles or move area,
 * the places that reshape and repositionText serve.
 */
#include "editing/MarkupController.h"

#include "editing/ImageEditRendering.h"

#include <algorithm>
#include <cmath>

namespace {

// A text element stores no size, so hit testing, moving and framing all take it as this fixed
// share of the picture, whatever its length or line width.
constexpr double kMarkupTextBoxWidth = 0.24;
constexpr double kMarkupTextBoxHeight = 0.1;
constexpr double kMarkupFrameMinimum = 18;
constexpr double kMarkupMoveAreaMinimum = 24;

double markupClamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

QPointF markupClamp01(const QPointF &p)
{
    return {markupClamp01(p.x()), markupClamp01(p.y())};
}

// Here t is the place of the nearest point along the segment, held to 0...1 so that beyond an end
// the distance is to that end: from (1.3, 0.4) to the segment (0, 0)-(1, 0), t is cut from 1.3 to
// 1 and the distance is 0.5. A segment of no length is treated as a point, which avoids dividing
// by zero.
double markupSegmentDistance(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double lengthSquared = QPointF::dotProduct(ab, ab);
    if (lengthSquared <= 0)
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    const double t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
    const QPointF nearest = a + ab * t;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// The edges count as inside, and a box of zero width or height still contains the points on it,
// which QRectF::contains would refuse.
bool markupBoxContains(const QRectF &box, const QPointF &p)
{
    return p.x() >= box.left() && p.x() <= box.right() && p.y() >= box.top() && p.y() <= box.bottom();
}

// Positive where `to` is not below `from`, so a zero distance counts as positive.
double markupSignTowards(double from, double to)
{
    return to < from ? -1.0 : 1.0;
}

} // namespace

namespace editing {

MarkupController::MarkupController()
    : m_strokeColor(255, 59, 48)
{
}

QString MarkupController::strokeWidthText() const
{
    return QStringLiteral("%1 pt").arg(qlonglong(std::llround(m_strokeWidth)));
}

void MarkupController::selectTool(VeskMarkupTool tool)
{
    // The commit comes first because it selects the new text and disarms text placement; run
    // later, it would undo the arming and the cleared selection below.
    if (m_inlineTextEditing)
        commitInlineText();
    m_tool = tool;
    m_textPlacementArmed = tool == VeskMarkupTool::text;
    m_selectedElementID.reset();
    clearActiveDrawing();
}

void MarkupController::undo()
{
    // The selected id may name an element that the step took away, so the selection goes, but only
    // when a step was really made.
    if (m_history.undo())
        m_selectedElementID.reset();
}

void MarkupController::redo()
{
    if (m_history.redo())
        m_selectedElementID.reset();
}

void MarkupController::deleteSelected()
{
    if (!m_selectedElementID || !m_history.remove(*m_selectedElementID))
        return;
    m_selectedElementID.reset();
    clearActiveDrawing();
}

void MarkupController::clearMarkup()
{
    m_history.clear();
    m_selectedElementID.reset();
    clearActiveDrawing();
}

// An open text entry is committed first, so that words still being typed are part of the returned
// list.
QList<VeskMarkupElement> MarkupController::applyMarkup()
{
    if (m_inlineTextEditing)
        commitInlineText();
    return m_history.elements();
}

void MarkupController::appendElement(const VeskMarkupElement &element)
{
    m_history.appendElement(element);
}

// Without a pending point the draft is dropped. A draft of nothing but white space adds no
// element, yet the entry still closes. The element gets a start and no end, which is how
// elementBox knows to use the fixed text size.
void MarkupController::commitInlineText()
{
    if (!m_pendingTextPoint) {
        cancelInlineText();
        return;
    }
    const QString trimmed = m_textDraft.trimmed();
    if (!trimmed.isEmpty()) {
        VeskMarkupElement text = newElement(VeskMarkupTool::text);
        text.start = m_pendingTextPoint;
        text.text = trimmed;
        appendElement(text);
        m_selectedElementID = text.id;
    }
    closeInlineText();
}

void MarkupController::cancelInlineText()
{
    closeInlineText();
}

// Disarming placement means that one choice of the text tool places one text: until selectTool
// arms it again, a press on an empty spot only clears the selection.
void MarkupController::closeInlineText()
{
    m_textDraft.clear();
    m_pendingTextPoint.reset();
    m_inlineTextEditing = false;
    m_inlineTextFocused = false;
    m_textPlacementArmed = false;
    clearActiveDrawing();
}

// The drag mode is left alone, so a drag under way when this runs continues without a start point
// and adds nothing at its end.
void MarkupController::clearActiveDrawing()
{
    m_activeStart.reset();
    m_activeEnd.reset();
    m_activePoints.clear();
}

// Every call makes a new id, so the drafts shown during a drag and the element finally stored all
// have different ids.
VeskMarkupElement MarkupController::newElement(VeskMarkupTool kind) const
{
    VeskMarkupElement element;
    element.id = QUuid::createUuid();
    element.kind = kind;
    element.color = m_strokeColor;
    element.lineWidth = m_strokeWidth;
    return element;
}

const VeskMarkupElement *MarkupController::selectedElement() const
{
    return m_selectedElementID ? m_history.find(*m_selectedElementID) : nullptr;
}

QRectF MarkupController::imageRect(const QSizeF &pictureSize, const QSizeF &canvasSize, double margin)
{
    return fittedImageFrame(pictureSize, canvasSize, margin);
}

// The reach of a press as a fraction of the picture: 14 canvas units on the longer side, but at
// least 0.015. A longer side of 700 gives 0.02; one of 1400 would give 0.01 and is raised to
// 0.015.
double MarkupController::hitTolerance(const QRectF &imageRect)
{
    const double longer = std::max(imageRect.width(), imageRect.height());
    if (!(longer > 0))
        return 0.015;
    return std::max(14.0 / longer, 0.015);
}

// In picture fractions. Without a start the box is empty at the origin, which is what strokes made
// only of points get. Normalizing gives a positive size whichever way the shape was dragged.
QRectF MarkupController::elementBox(const VeskMarkupElement &element)
{
    if (!element.start)
        return QRectF(0, 0, 0, 0);
    if (!element.end)
        return QRectF(*element.start, QSizeF(kMarkupTextBoxWidth, kMarkupTextBoxHeight));
    return QRectF(*element.start, *element.end).normalized();
}

// With the picture at x = 100 and 400 wide, a canvas x of 300 gives 0.5, and 50 is held at 0. A
// picture without area gives the origin instead of a division by zero.
QPointF MarkupController::unitPoint(const QPointF &canvasPoint, const QRectF &imageRect)
{
    if (!(imageRect.width() > 0) || !(imageRect.height() > 0))
        return QPointF(0, 0);
    return markupClamp01(QPointF((canvasPoint.x() - imageRect.x()) / imageRect.width(),
                                 (canvasPoint.y() - imageRect.y()) / imageRect.height()));
}

std::optional<VeskMarkupElement> MarkupController::element(const QPointF &unit, const QRectF &imageRect) const
{
    const double t = hitTolerance(imageRect);
    const QList<VeskMarkupElement> &list = m_history.elements();
    // Later elements are tried first, so where several overlap the newest in the list wins.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const VeskMarkupElement &e = list.at(i);
        bool hit = false;
        switch (e.kind) {
        case VeskMarkupTool::arrow:
        case VeskMarkupTool::line:
            hit = e.start && e.end && markupSegmentDistance(unit, *e.start, *e.end) <= 1.5 * t;
            break;
        case VeskMarkupTool::rectangle:
        case VeskMarkupTool::circle:
        case VeskMarkupTool::ellipse:
            // The whole inside counts, not just the outline, so a drag that begins within a shape
            // moves it instead of drawing.
            hit = e.start && e.end && markupBoxContains(elementBox(e).adjusted(-t, -t, t, t), unit);
            break;
        case VeskMarkupTool::text:
            if (e.start) {
                const QRectF area(e.start->x() - t, e.start->y() - t, kMarkupTextBoxWidth, kMarkupTextBoxHeight);
                hit = markupBoxContains(area, unit);
            }
            break;
        // Strokes are never hit, so they cannot be selected or moved by pressing on them.
        case VeskMarkupTool::freehand:
        case VeskMarkupTool::highlighter:
            break;
        }
        if (hit)
            return e;
    }
    return std::nullopt;
}

VeskMarkupElement MarkupController::moved(const VeskMarkupElement &element, double dx, double dy)
{
    const QRectF box = elementBox(element);
    // The offset is cut, not the points, so the element keeps its shape at the border: a box from
    // 0.6 to 0.9 asked to move by 0.3 moves by 0.1. The right and lower limits are applied last,
    // so a text starting at 0.9, whose box ends at 1.14, is pulled back by 0.14 even when dx is 0.
    const double mx = std::min(std::max(dx, -box.left()), 1.0 - box.right());
    const double my = std::min(std::max(dy, -box.top()), 1.0 - box.bottom());
    const QPointF offset(mx, my);
    VeskMarkupElement copy = element;
    if (copy.start)
        *copy.start += offset;
    if (copy.end)
        *copy.end += offset;
    for (QPointF &p : copy.points)
        p += offset;
    return copy;
}

// Takes the element as it was when the drag began, with the total translation in picture
// fractions. A handle that does not belong to the element's kind leaves it unchanged.
VeskMarkupElement MarkupController::reshaped(const VeskMarkupElement &element, ResizeHandle handle, double dx,
                                             double dy)
{
    VeskMarkupElement copy = element;
    const QPointF d(dx, dy);
    switch (element.kind) {
    case VeskMarkupTool::arrow:
    case VeskMarkupTool::line:
        if (handle == ResizeHandle::start && copy.start)
            copy.start = markupClamp01(*copy.start + d);
        else if (handle == ResizeHandle::end && copy.end)
            copy.end = markupClamp01(*copy.end + d);
        return copy;
    case VeskMarkupTool::rectangle:
    case VeskMarkupTool::circle:
    case VeskMarkupTool::ellipse: {
        if (!element.start || !element.end)
            return copy;
        // The dragged corner follows the pointer while the opposite one stays fixed.
        const QPointF s = *element.start, e2 = *element.end;
        QPointF dragged, fixed;
        switch (handle) {
        case ResizeHandle::topLeft: dragged = s; fixed = e2; break;
        case ResizeHandle::topRight: dragged = QPointF(e2.x(), s.y()); fixed = QPointF(s.x(), e2.y()); break;
        case ResizeHandle::bottomLeft: dragged = QPointF(s.x(), e2.y()); fixed = QPointF(e2.x(), s.y()); break;
        case ResizeHandle::bottomRight: dragged = e2; fixed = s; break;
        default: return copy;
        }
        QPointF q = markupClamp01(dragged + d);
        if (element.kind == VeskMarkupTool::circle) {
            // The shorter distance is used on both axes, keeping the direction of each: fixed at
            // (0.2, 0.2) and dragged to (0.6, 0.5), the corner lands on (0.5, 0.5). Equal here
            // means equal fractions of width and height.
            const double m = std::min(std::abs(q.x() - fixed.x()), std::abs(q.y() - fixed.y()));
            q = markupClamp01(QPointF(fixed.x() + markupSignTowards(fixed.x(), q.x()) * m,
                                      fixed.y() + markupSignTowards(fixed.y(), q.y()) * m));
        }
        switch (handle) {
        case ResizeHandle::topLeft: copy.start = q; break;
        case ResizeHandle::topRight:
            // This corner shares its y with start and its x with end, so one coordinate of each
            // changes and the fixed corner keeps its place.
            copy.start = QPointF(s.x(), q.y());
            copy.end = QPointF(q.x(), e2.y());
            break;
        case ResizeHandle::bottomLeft:
            copy.start = QPointF(q.x(), s.y());
            copy.end = QPointF(e2.x(), q.y());
            break;
        default: copy.end = q; break;
        }
        return copy;
    }
    case VeskMarkupTool::text:
        if (handle == ResizeHandle::textScale) {
            // The axis with the larger movement decides, with its sign. Dragging across the whole
            // picture is worth 24 units: a width of 4 dragged by 0.25 becomes 10, and the result
            // stays within 2...24.
            const double along = std::abs(dy) <= std::abs(dx) ? dx : dy;
            copy.lineWidth = std::min(24.0, std::max(2.0, element.lineWidth + 24 * along));
        }
        return copy;
    case VeskMarkupTool::freehand:
    case VeskMarkupTool::highlighter:
        return copy;
    }
    return copy;
}

// Measured from the picture's top-left corner, not the canvas's. The minimum side keeps a tiny
// shape's frame large enough to grab; it extends to the right and downwards, so the top-left
// corner stays true.
QRectF MarkupController::frameBox(const VeskMarkupElement &element, const QSizeF &imageSize)
{
    const QRectF box = elementBox(element);
    return QRectF(box.x() * imageSize.width(), box.y() * imageSize.height(),
                  std::max(box.width() * imageSize.width(), kMarkupFrameMinimum),
                  std::max(box.height() * imageSize.height(), kMarkupFrameMinimum));
}

MarkupSelectionOverlay MarkupController::selectionOverlay(const VeskMarkupElement &element, const QSizeF &imageSize)
{
    MarkupSelectionOverlay overlay;
    overlay.frame = frameBox(element, imageSize);
    const QRectF &f = overlay.frame;
    const auto scaled = [&](const QPointF &u) { return QPointF(u.x() * imageSize.width(), u.y() * imageSize.height()); };
    switch (element.kind) {
    case VeskMarkupTool::arrow:
    case VeskMarkupTool::line:
        // Handles sit on the real end points rather than on the frame, because each one has to
        // move its own end.
        if (element.start)
            overlay.handles.append({ResizeHandle::start, scaled(*element.start)});
        if (element.end)
            overlay.handles.append({ResizeHandle::end, scaled(*element.end)});
        break;
    case VeskMarkupTool::rectangle:
    case VeskMarkupTool::circle:
    case VeskMarkupTool::ellipse:
        // Corners come from the enlarged frame, so the handles of a very small shape stay apart.
        overlay.handles.append({ResizeHandle::topLeft, f.topLeft()});
        overlay.handles.append({ResizeHandle::topRight, QPointF(f.right(), f.top())});
        overlay.handles.append({ResizeHandle::bottomLeft, QPointF(f.left(), f.bottom())});
        overlay.handles.append({ResizeHandle::bottomRight, f.bottomRight()});
        break;
    case VeskMarkupTool::text: {
        // The area grows around the frame's centre when the frame is smaller than the minimum.
        const QSizeF area(std::max(f.width(), kMarkupMoveAreaMinimum), std::max(f.height(), kMarkupMoveAreaMinimum));
        overlay.moveArea = QRectF(f.center() - QPointF(area.width() / 2, area.height() / 2), area);
        overlay.handles.append({ResizeHandle::textScale, f.bottomRight()});
        break;
    }
    case VeskMarkupTool::freehand:
    case VeskMarkupTool::highlighter:
        break;
    }
    return overlay;
}

// Keeps the entry field within the picture, 8 units from its sides: on a height of 400, a point at
// y = 0.01 gives 18 instead of 4. In a picture too narrow for the field the right-hand limit wins.
QPointF MarkupController::inlineFieldCentre(const QPointF &pendingTextPoint, const QSizeF &imageSize)
{
    const double W = imageSize.width(), H = imageSize.height();
    const double half = kInlineFieldWidth / 2 + 8;
    return QPointF(std::min(W - half, std::max(half, pendingTextPoint.x() * W)),
                   std::min(H - 18, std::max(18.0, pendingTextPoint.y() * H)));
}

// The element to show while a drag is drawing; it is not in the history. Text has none, since it
// exists only once its entry is committed.
std::optional<VeskMarkupElement> MarkupController::draftElement() const
{
    if (!m_activeStart)
        return std::nullopt;
    VeskMarkupElement draft = newElement(m_tool);
    switch (m_tool) {
    case VeskMarkupTool::freehand:
    case VeskMarkupTool::highlighter:
        if (m_activePoints.isEmpty())
            return std::nullopt;
        draft.points = m_activePoints;
        return draft;
    case VeskMarkupTool::text:
        return std::nullopt;
    default:
        if (!m_activeEnd)
            return std::nullopt;
        draft.start = m_activeStart;
        draft.end = m_activeEnd;
        return draft;
    }
}

void MarkupController::canvasDragChanged(const QPointF &location, const QPointF &translation, const QRectF &imageRect)
{
    const QPointF p = unitPoint(location, imageRect);
    if (!m_dragMode) {
        if (const std::optional<VeskMarkupElement> hit = element(p, imageRect)) {
            m_selectedElementID = hit->id;
            m_moveStartElement = *hit;
            m_dragMode = DragMode::moving(hit->id);
        } else {
            m_selectedElementID.reset();
            if (m_tool == VeskMarkupTool::text && !m_textPlacementArmed) {
                clearActiveDrawing();
                // No drag mode is set here, so the next change of the same drag tests for a hit
                // again.
                return;
            }
            m_dragMode = DragMode::drawing();
            m_activeStart = p;
            m_activeEnd = p;
            m_activePoints = {p};
        }
    }
    // A drag that has just started also passes through here, so a stroke begins with its first
    // point twice.
    if (m_dragMode->kind == DragMode::Kind::drawing) {
        if (m_tool == VeskMarkupTool::freehand || m_tool == VeskMarkupTool::highlighter)
            m_activePoints.append(p);
        else
            m_activeEnd = p;
        return;
    }
    if (!m_moveStartElement)
        return;
    // The element is looked up by id on every change because it may have left the history in
    // mid-drag, for example through an undo.
    const qsizetype index = m_history.indexOf(m_dragMode->elementId);
    if (index < 0 || !(imageRect.width() > 0) || !(imageRect.height() > 0))
        return;
    // The translation has to be the total since the press, as it is added to the starting copy: on
    // a picture 400 wide, changes of 20 and then 40 leave the element 0.1 from its start, not
    // 0.15. This also lets it come back from a border without lagging behind.
    m_history.replace(index, moved(*m_moveStartElement, translation.x() / imageRect.width(),
                                   translation.y() / imageRect.height()));
}

void MarkupController::canvasDragEnded(const QPointF &location, const QPointF &, const QRectF &imageRect)
{
    // A move needs no work here, since each change has already stored it. A missing start means
    // the drawing was dropped during the drag, as selectTool does.
    if (m_dragMode && m_dragMode->kind == DragMode::Kind::drawing && m_activeStart) {
        const QPointF p = unitPoint(location, imageRect);
        const QPointF s = *m_activeStart;
        switch (m_tool) {
        case VeskMarkupTool::freehand:
        case VeskMarkupTool::highlighter: {
            const bool hadPoints = !m_activePoints.isEmpty();
            m_activePoints.append(p);
            if (hadPoints) {
                VeskMarkupElement stroke = newElement(m_tool);
                stroke.points = m_activePoints;
                appendElement(stroke);
            }
            break;
        }
        case VeskMarkupTool::circle: {
            const QPointF d = p - s;
            // The shorter side serves for both: a drag of (-0.3, 0.2) ends the circle at (-0.2,
            // 0.2) from its start.
            const double m = std::min(std::abs(d.x()), std::abs(d.y()));
            VeskMarkupElement circle = newElement(m_tool);
            circle.start = s;
            circle.end = QPointF(s.x() + (d.x() < 0 ? -m : m), s.y() + (d.y() < 0 ? -m : m));
            appendElement(circle);
            break;
        }
        case VeskMarkupTool::text:
            // Only the place is kept, and it is where the drag was released, not where it began.
            // commitInlineText makes the element later.
            m_pendingTextPoint = p;
            m_textDraft.clear();
            m_inlineTextEditing = true;
            m_inlineTextFocused = true;
            break;
        default: {
            VeskMarkupElement shape = newElement(m_tool);
            shape.start = s;
            shape.end = p;
            appendElement(shape);
            break;
        }
        }
    }
    clearActiveDrawing();
    m_dragMode.reset();
    m_moveStartElement.reset();
}

void MarkupController::repositionText(const QUuid &id, const QPointF &translation, const QRectF &imageRect)
{
    const qsizetype index = m_history.indexOf(id);
    if (!(imageRect.width() > 0) || !(imageRect.height() > 0) || index < 0)
        return;
    // The first call of a drag takes the copy and later calls reuse it, so the copy must be empty
    // when a new drag begins; canvasDragEnded empties it.
    if (!m_moveStartElement)
        m_moveStartElement = m_history.elements().at(index);
    m_history.replace(index, moved(*m_moveStartElement, translation.x() / imageRect.width(),
                                   translation.y() / imageRect.height()));
    m_selectedElementID = id;
}

void MarkupController::reshape(const QUuid &id, ResizeHandle handle, const QPointF &translation,
                               const QRectF &imageRect)
{
    const qsizetype index = m_history.indexOf(id);
    if (!(imageRect.width() > 0) || !(imageRect.height() > 0) || index < 0)
        return;
    // As in repositionText, the first call fixes the starting element, and a copy left from an
    // earlier drag would be reshaped in place of the current one.
    if (!m_resizeStartElement)
        m_resizeStartElement = m_history.elements().at(index);
    m_history.replace(index, reshaped(*m_resizeStartElement, handle, translation.x() / imageRect.width(),
                                      translation.y() / imageRect.height()));
    m_selectedElementID = id;
}

MarkupPressTarget MarkupController::pressTarget(const QPointF &canvasPoint, const QRectF &imageRect) const
{
    const VeskMarkupElement *selected = selectedElement();
    if (!selected)
        return {};
    const MarkupSelectionOverlay overlay = selectionOverlay(*selected, imageRect.size());
    // The overlay is measured from the picture's corner, so the press is brought into the same
    // coordinates.
    const QPointF local = canvasPoint - imageRect.topLeft();
    // Handles are tried before the move area, which overlaps the text's scale handle and would
    // otherwise take its presses. Among overlapping handles the last in the list wins.
    for (qsizetype i = overlay.handles.size() - 1; i >= 0; --i) {
        const QPointF centre = overlay.handles.at(i).second;
        const QRectF square(centre - QPointF(kHandleSide / 2, kHandleSide / 2), QSizeF(kHandleSide, kHandleSide));
        if (markupBoxContains(square, local))
            return {MarkupPressTarget::Kind::handle, overlay.handles.at(i).first, selected->id};
    }
    if (overlay.moveArea && markupBoxContains(*overlay.moveArea, local))
        return {MarkupPressTarget::Kind::moveArea, ResizeHandle::start, selected->id};
    return {};
}

} // namespace editing
