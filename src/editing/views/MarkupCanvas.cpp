/*
 * Shows a picture with its markup and turns mouse and keyboard input into calls on the controller,
 * which holds the markup state. A press picks one target, and the moves and the release that
 * follow go to that same target. After each step the canvas places the inline text field to match
 * the controller, schedules a repaint and emits changed. Painting goes from the back forward:
 * background, scaled picture, markup layers, then the selection frame and handles.
 */
#include "editing/views/MarkupCanvas.h"

#include "ui/Appearance.h"
#include "editing/ImageEditRendering.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <cmath>

using editing::MarkupController;
using editing::MarkupPressTarget;

namespace {

constexpr double kCanvasFieldRadius = 5;
constexpr double kCanvasHandleDot = 12;

QFont markupFieldFont(double strokeWidth)
{
    QFont font;
    font.setWeight(QFont::DemiBold);
    // Text grows with the stroke width but stays readable: width 5 gives 20 pixels, while width 3
    // would give 12 and is raised to 14.
    font.setPixelSize(std::max(1, int(std::lround(std::max(4 * strokeWidth, 14.0)))));
    return font;
}

} // namespace

MarkupInlineField::MarkupInlineField(QWidget *parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("MarkupInlineField"));
    setPlaceholderText(QStringLiteral("Type here"));
    setFrame(false);
    setTextMargins(6, 4, 6, 4);
    // The field draws its own rounded box.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

void MarkupInlineField::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before the base class paints, since a widget can have
        // only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(parentWidget());
        QColor fill = theme.dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
        fill.setAlphaF(0.94f);
        painter.setPen(QPen(theme.accent, 1.5));
        painter.setBrush(fill);
        // The inset is half the 1.5 pen width, which keeps the whole outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kCanvasFieldRadius,
                                kCanvasFieldRadius);
    }
    QLineEdit::paintEvent(event);
}

void MarkupInlineField::keyPressEvent(QKeyEvent *event)
{
    // Accepting Escape here stops it from travelling on to the parent widgets, where it could
    // close a dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT cancelled();
        return;
    }
    // The signal is emitted by hand and the base handler skipped, so it fires once and the key
    // does not reach a dialog's default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        Q_EMIT returnPressed();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

MarkupCanvas::MarkupCanvas(MarkupController *controller, const QImage &picture, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_picture(picture)
    , m_field(new MarkupInlineField(this))
{
    setObjectName(QStringLiteral("MarkupCanvas"));
    setMinimumSize(300, 300);
    setMouseTracking(false);
    m_field->hide();
    // textEdited reports only the user's typing, so the setText and clear calls in placeField do
    // not write back into the draft.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_controller->setTextDraft(text); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        m_controller->commitInlineText();
        refresh();
        Q_EMIT changed();
    });
    connect(m_field, &MarkupInlineField::cancelled, this, [this] {
        m_controller->cancelInlineText();
        refresh();
        Q_EMIT changed();
    });
}

QRectF MarkupCanvas::imageRect() const
{
    return MarkupController::imageRect(QSizeF(m_picture.size()), QSizeF(size()),
                                       m_edgeToEdge ? 0.0 : MarkupController::kCanvasMargin);
}

void MarkupCanvas::setEdgeToEdge()
{
    m_edgeToEdge = true;
    setMinimumSize(0, 0);
    // The margin changes the picture's size on screen, so the scaled copy is dropped and made
    // again by the next paint.
    m_scaled = QPixmap();
    update();
}

void MarkupCanvas::refresh()
{
    placeField();
    update();
}

// Brings the field in line with the controller and may be called at any time. Showing, hiding and
// focus changes happen only when the open state flips, while font, colours and position are set on
// every call.
void MarkupCanvas::placeField()
{
    const bool open = m_controller->inlineTextEditing() && m_controller->pendingTextPoint();
    if (!open) {
        if (m_fieldShown) {
            // The flag must drop before the focus moves to the canvas, because focusInEvent sends
            // the keyboard back to the field while it is set.
            m_fieldShown = false;
            m_field->hide();
            m_field->clear();
            setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    const QRectF rect = imageRect();
    const QColor colour = m_controller->strokeColor();
    m_field->setFont(markupFieldFont(m_controller->strokeWidth()));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, NolvarisTheme::withOpacity(colour, 0.45));
    m_field->setPalette(palette);
    // Setting equal text again would throw the cursor to the end in the middle of typing.
    if (m_field->text() != m_controller->textDraft())
        m_field->setText(m_controller->textDraft());
    const QPointF centre = rect.topLeft()
                           + MarkupController::inlineFieldCentre(*m_controller->pendingTextPoint(), rect.size());
    const int height = QFontMetrics(m_field->font()).height() + 12;
    const int width = int(MarkupController::kInlineFieldWidth);
    m_field->setGeometry(int(std::lround(centre.x() - width / 2.0)), int(std::lround(centre.y() - height / 2.0)),
                         width, height);
    if (!m_fieldShown) {
        m_fieldShown = true;
        m_field->show();
        m_field->raise();
        m_field->setFocus(Qt::OtherFocusReason);
        // Once more after the field is on screen, so it keeps the keyboard.
        QTimer::singleShot(0, m_field, [this] {
            // The field may have closed before this queued call runs, and then it must not take
            // the focus or be marked as focused.
            if (m_fieldShown) {
                m_field->setFocus(Qt::OtherFocusReason);
                m_controller->setInlineTextFocused(true);
            }
        });
    }
}

void MarkupCanvas::focusInEvent(QFocusEvent *event)
{
    // While the inline field is open the keyboard stays with it: a press that selects, moves or places
    // on the canvas does not take the typing away.
    if (m_fieldShown) {
        m_field->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget::focusInEvent(event);
}

void MarkupCanvas::resizeEvent(QResizeEvent *)
{
    m_scaled = QPixmap();
    placeField();
}

void MarkupCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    painter.fillRect(rect(), m_edgeToEdge ? QColor(Qt::black) : theme.underPageBackground);
    const QRectF image = imageRect();
    if (image.isEmpty())
        return;
    const qreal ratio = devicePixelRatioF();
    // The cached picture is sized in device pixels to stay sharp: 400 points at a ratio of 1.5
    // need 600 pixels. Setting the ratio on the pixmap makes it draw at 400 points again.
    const QSize pixels(int(std::lround(image.width() * ratio)), int(std::lround(image.height() * ratio)));
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(m_picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
    }
    painter.drawPixmap(image.topLeft(), m_scaled);

    // The element being dragged is known from the controller when a canvas drag moves it, and from
    // the press target when a handle or the move area was taken. It stays empty while a new shape
    // is drawn.
    std::optional<QUuid> live;
    if (const std::optional<DragMode> drag = m_controller->dragMode(); drag && drag->kind == DragMode::Kind::moving)
        live = drag->elementId;
    else if (m_pressing && m_press.kind != MarkupPressTarget::Kind::canvas)
        live = m_press.elementId;
    m_layers.paint(painter, *m_controller, image, ratio, live);

    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    // Frame and handle positions count from the picture's corner, so the origin moves there for
    // both selection drawings.
    painter.translate(image.topLeft());
    if (const VeskMarkupElement *selected = m_controller->selectedElement()) {
        QPen dashed(theme.accent, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths are measured in pen widths, so dividing by the width gives dashes of 5
        // points and gaps of 4.
        dashed.setDashPattern({5 / 1.5, 4 / 1.5});
        dashed.setMiterLimit(10);
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(MarkupController::frameBox(*selected, image.size()).adjusted(-7, -7, 7, 7), 6, 6);
    }
    paintOverlay(painter, image);
    painter.restore();
}

// The selection overlay above the drawing: the dashed frame box and the handles.
void MarkupCanvas::paintOverlay(QPainter &painter, const QRectF &rect)
{
    const VeskMarkupElement *selected = m_controller->selectedElement();
    if (!selected)
        return;
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const editing::MarkupSelectionOverlay overlay = MarkupController::selectionOverlay(*selected, rect.size());
    QPen outline(NolvarisTheme::withOpacity(theme.accent, 0.95), 1.25, Qt::CustomDashLine);
    outline.setDashPattern({5 / 1.25, 4 / 1.25});
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(overlay.frame);
    for (const auto &[handle, centre] : overlay.handles) {
        Q_UNUSED(handle);
        // Each handle is a 14-point dark disc under a 10-point white circle. The 2-point ring
        // straddles that circle's edge and reaches 12 points, leaving a dark rim 1 point wide.
        const QRectF dot(centre - QPointF(kCanvasHandleDot / 2, kCanvasHandleDot / 2),
                         QSizeF(kCanvasHandleDot, kCanvasHandleDot));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 84));
        painter.drawEllipse(dot.adjusted(-1, -1, 1, 1));
        painter.setPen(QPen(theme.accent, 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    }
}

void MarkupCanvas::mousePressEvent(QMouseEvent *event)
{
    // Another button pressed during a left drag leaves the drag state alone and is passed on to
    // the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QRectF rect = imageRect();
    m_pressing = true;
    m_textMoveStarted = false;
    m_pressPoint = event->position();
    // The target is chosen once per press, so a drag stays with its handle even when the pointer
    // crosses another one.
    m_press = m_controller->pressTarget(m_pressPoint, rect);
    switch (m_press.kind) {
    case MarkupPressTarget::Kind::handle:
        m_controller->reshape(m_press.elementId, m_press.handle, QPointF(), rect);
        break;
    case MarkupPressTarget::Kind::moveArea:
        break; // the move starts once the pointer travels a point
    case MarkupPressTarget::Kind::canvas:
        m_controller->canvasDragChanged(m_pressPoint, QPointF(), rect);
        break;
    }
    refresh();
    Q_EMIT changed();
}

void MarkupCanvas::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressing)
        return;
    const QRectF rect = imageRect();
    // The translation is the whole distance from the press point, not the step since the last
    // move.
    const QPointF translation = event->position() - m_pressPoint;
    switch (m_press.kind) {
    case MarkupPressTarget::Kind::handle:
        m_controller->reshape(m_press.elementId, m_press.handle, translation, rect);
        break;
    case MarkupPressTarget::Kind::moveArea:
        // The threshold counts only until the move has started: (0.6, 0.6) is about 0.85 and does
        // nothing, (0.8, 0.8) is about 1.13 and starts it. Afterwards the text also follows the
        // pointer back to its starting place.
        if (!m_textMoveStarted && std::hypot(translation.x(), translation.y()) < 1)
            return;
        m_textMoveStarted = true;
        m_controller->repositionText(m_press.elementId, translation, rect);
        break;
    case MarkupPressTarget::Kind::canvas:
        m_controller->canvasDragChanged(event->position(), translation, rect);
        break;
    }
    refresh();
    Q_EMIT changed();
}

void MarkupCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressing || event->button() != Qt::LeftButton)
        return;
    // Once this is cleared, the next paint no longer treats the pressed element as being dragged.
    m_pressing = false;
    switch (m_press.kind) {
    case MarkupPressTarget::Kind::handle: m_controller->reshapeEnded(); break;
    case MarkupPressTarget::Kind::moveArea: m_controller->textMoveEnded(); break;
    case MarkupPressTarget::Kind::canvas:
        // The picture rectangle is worked out afresh here, so a resize during the drag is taken
        // into account.
        m_controller->canvasDragEnded(event->position(), event->position() - m_pressPoint, imageRect());
        break;
    }
    refresh();
    Q_EMIT changed();
}

bool MarkupCanvas::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The tooltip uses the same hit test as a press, so the hint matches what a drag from that
        // spot would do.
        switch (m_controller->pressTarget(help->pos(), imageRect()).kind) {
        case MarkupPressTarget::Kind::handle:
            QToolTip::showText(help->globalPos(), QStringLiteral("Drag to reshape"), this);
            break;
        case MarkupPressTarget::Kind::moveArea:
            QToolTip::showText(help->globalPos(), QStringLiteral("Drag text to reposition"), this);
            break;
        case MarkupPressTarget::Kind::canvas: QToolTip::hideText(); break;
        }
        return true;
    }
    return QWidget::event(event);
}
