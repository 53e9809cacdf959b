/*
 * Builds the markup controls and ties them to one controller. User input goes through act(), which
 * changes the controller, calls refresh() to bring the controls in line and then emits `changed`.
 * The constructor does not show the controller's state, so the owner calls refresh() once after
 * building. The widgets are children of the parent widget and not of this object, which leaves
 * their layout to the owner.
 */
#include "editing/views/MarkupToolControls.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/ThemedWidgets.h"

#include <QColorDialog>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <cmath>

namespace {

// A colour well: a swatch of the stroke colour (over a checkerboard where it is translucent), with its
// label beside it unless it is compact; a click opens the colour dialog with the alpha channel.
class MarkupColourWell : public QAbstractButton
{
public:
    MarkupColourWell(const QString &label, bool compact, QWidget *parent)
        : QAbstractButton(parent)
        , m_compact(compact)
    {
        // The text is set in both looks but painted only in the wide one, so the compact well
        // needs the tooltip and accessible name to tell what it is.
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        if (compact) {
            setToolTip(label);
            setAccessibleName(label);
        }
    }

    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

    QSize sizeHint() const override { return m_compact ? QSize(44, 28) : QSize(160, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        // The half-pixel offset centres the one-pixel border on whole pixels. At the hinted height
        // of 28 the frame is 27 high, and the swatch inside it 36 by 19.
        const QRectF well(0.5, 0.5, 44, height() - 1.0);
        QPainterPath shape;
        shape.addRoundedRect(well, 6, 6);
        painter.fillPath(shape, theme.controlFill);
        painter.setPen(QPen(theme.controlBorder, 1));
        painter.drawPath(shape);
        const QRectF swatch = well.adjusted(4, 4, -4, -4);
        QPainterPath inner;
        inner.addRoundedRect(swatch, 3, 3);
        painter.save();
        // The clip rounds the swatch's corners and cuts off checkerboard cells that reach past its
        // edge: a height of 19 takes four rows of 5, one unit too many.
        painter.setClipPath(inner);
        painter.fillRect(swatch, Qt::white);
        for (int y = 0; y * 5 < swatch.height(); ++y)
            for (int x = 0; x * 5 < swatch.width(); ++x)
                if ((x + y) % 2 == 1)
                    painter.fillRect(QRectF(swatch.x() + x * 5, swatch.y() + y * 5, 5, 5), QColor(204, 204, 204));
        // Painted over the checkerboard, so an opaque colour hides it and a translucent one lets
        // it show through.
        painter.fillRect(swatch, m_colour);
        // The clip has to be lifted before the label is drawn, as the label lies outside the
        // swatch.
        painter.restore();
        if (m_compact)
            return;
        painter.setFont(NolvarisFonts::ui(13));
        painter.setPen(theme.primary);
        painter.drawText(QRectF(well.right() + 10, 0, width() - well.right() - 10, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool m_compact;
    QColor m_colour;
};

} // namespace

MarkupToolControls::MarkupToolControls(editing::MarkupController *controller, Look look, QWidget *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_parent(parent)
{
    const bool compact = look == Look::compact;
    // Only the face of the button differs between the looks; the object name is the same in both,
    // so a lookup by name does not depend on the look.
    const NolvarisTheme theme = NolvarisTheme::of(parent);
    // A compact control shows its symbol alone and names itself in its tooltip.
    const auto button = [&](const QString &title, const QString &symbol, const QString &name) {
        auto *made = new NolvarisButton(compact ? QString() : title, symbol, NolvarisButton::Style::bordered,
                                        NolvarisButton::Size::regular, parent);
        made->setObjectName(name);
        if (compact) {
            made->setToolTip(title);
            made->setAccessibleName(title);
        }
        return made;
    };

    for (const VeskMarkupTool tool : markup::allTools()) {
        NolvarisButton *toolButton = button(markup::buttonTitle(tool), markup::symbolName(tool),
                                            QStringLiteral("MarkupTool_") + markup::rawValue(tool));
        // The tool is captured by value, because the loop variable is gone by the time of a click.
        connect(toolButton, &QAbstractButton::clicked, this,
                [this, tool] { act([this, tool] { m_controller->selectTool(tool); }); });
        m_toolButtons.append({tool, toolButton});
    }

    auto *well = new MarkupColourWell(QStringLiteral("Stroke"), compact, parent);
    well->setObjectName(QStringLiteral("MarkupStrokeColour"));
    connect(well, &QAbstractButton::clicked, this, &MarkupToolControls::chooseColour);
    m_colourWell = well;

    m_widthText = ThemedWidgets::textLabel(QString(), NolvarisFonts::mono(10), theme.secondary, parent);
    m_widthText->setObjectName(QStringLiteral("MarkupWidthText"));
    m_widthSlider = new QSlider(Qt::Horizontal, parent);
    m_widthSlider->setObjectName(QStringLiteral("MarkupWidthSlider"));
    ThemedWidgets::passWheelUnlessFocused(m_widthSlider);
    // The range is set before valueChanged is connected. A new slider stands at 0 and is moved to
    // 2 by this call; connected earlier, that would overwrite the controller's stroke width.
    m_widthSlider->setRange(2, 16);
    m_widthSlider->setSingleStep(1);
    m_widthSlider->setPageStep(1);
    connect(m_widthSlider, &QSlider::valueChanged, this,
            [this](int value) { act([this, value] { m_controller->setStrokeWidth(value); }); });

    m_undo = button(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"), QStringLiteral("MarkupUndoButton"));
    connect(m_undo, &QAbstractButton::clicked, this, [this] { act([this] { m_controller->undo(); }); });
    m_redo = button(QStringLiteral("Redo"), QStringLiteral("arrow.uturn.forward"), QStringLiteral("MarkupRedoButton"));
    connect(m_redo, &QAbstractButton::clicked, this, [this] { act([this] { m_controller->redo(); }); });
    m_deleteSelected =
        button(QStringLiteral("Delete Selected"), QStringLiteral("delete.left"), QStringLiteral("MarkupDeleteButton"));
    m_deleteSelected->setDestructive(true);
    connect(m_deleteSelected, &QAbstractButton::clicked, this,
            [this] { act([this] { m_controller->deleteSelected(); }); });
    m_clear = button(QStringLiteral("Clear Markup"), QStringLiteral("trash"), QStringLiteral("MarkupClearButton"));
    m_clear->setDestructive(true);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { act([this] { m_controller->clearMarkup(); }); });
}

// Runs the action, then updates the controls, then emits `changed`, so listeners find both the
// controller and the controls up to date. The signal follows even when the action left the
// controller as it was.
void MarkupToolControls::act(const std::function<void()> &action)
{
    action();
    refresh();
    Q_EMIT changed();
}

// Reads everything from the controller and does not emit `changed`, so it can be called in answer
// to a change made elsewhere.
void MarkupToolControls::refresh()
{
    for (const auto &[tool, button] : m_toolButtons)
        button->setTinted(tool == m_controller->tool());
    // The cast holds because the constructor stores nothing but a MarkupColourWell here. The class
    // is local to this source, so the member has the base type.
    static_cast<MarkupColourWell *>(m_colourWell)->setColour(m_controller->strokeColor());
    m_widthText->setText(m_controller->strokeWidthText());
    const int position = int(std::lround(m_controller->strokeWidth()));
    if (m_widthSlider->value() != position) {
        // Without the blocker, setValue would come back through act() and write the rounded
        // position to the controller: a width of 4.6 would become 5 merely by being shown. It
        // would also emit `changed` for no user action.
        const QSignalBlocker blocker(m_widthSlider);
        m_widthSlider->setValue(position);
    }
    m_undo->setEnabled(m_controller->canUndo());
    m_redo->setEnabled(m_controller->canRedo());
    m_deleteSelected->setEnabled(m_controller->canDeleteSelected());
    m_clear->setEnabled(m_controller->canUndo());
}

// Opens the dialog without waiting for it. The colour reaches the controller only when the dialog
// is accepted, through act(); cancelling changes nothing. Each call creates a new dialog, which
// deletes itself on closing.
void MarkupToolControls::chooseColour()
{
    auto *dialog = new QColorDialog(m_controller->strokeColor(), m_parent);
    dialog->setObjectName(QStringLiteral("MarkupColourDialog"));
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QColorDialog::colorSelected, this,
            [this](const QColor &colour) { act([this, colour] { m_controller->setStrokeColor(colour); }); });
    dialog->open();
}
