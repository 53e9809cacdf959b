#include "editing/views/VeskMarkupEditor.h"

#include "app/Appearance.h"
#include "app/NolvarisButton.h"
#include "editing/views/EditorParts.h"
#include "preview/views/PreviewWidgets.h"
#include "editing/views/MarkupCanvas.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A colour well: a swatch of the stroke colour (over a checkerboard where it is translucent) and its
// label; a click opens the colour dialog with the alpha channel.
class MarkupColourWell : public QAbstractButton
{
public:
    MarkupColourWell(const QString &label, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

    QSize sizeHint() const override { return QSize(160, 28); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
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
        painter.setClipPath(inner);
        painter.fillRect(swatch, Qt::white);
        for (int y = 0; y * 5 < swatch.height(); ++y)
            for (int x = 0; x * 5 < swatch.width(); ++x)
                if ((x + y) % 2 == 1)
                    painter.fillRect(QRectF(swatch.x() + x * 5, swatch.y() + y * 5, 5, 5), QColor(204, 204, 204));
        painter.fillRect(swatch, m_colour);
        painter.restore();
        painter.setFont(NolvarisFonts::ui(13));
        painter.setPen(theme.primary);
        painter.drawText(QRectF(well.right() + 10, 0, width() - well.right() - 10, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QColor m_colour;
};

QVBoxLayout *markupPanelSection(const QString &heading, QWidget *body, QVBoxLayout *column)
{
    const NolvarisTheme theme = NolvarisTheme::of(body);
    auto *box = new QVBoxLayout();
    box->setSpacing(10);
    box->addWidget(preview::textLabel(heading, NolvarisFonts::ui(13, QFont::DemiBold), theme.primary, body));
    column->addLayout(box);
    return box;
}

} // namespace

VeskMarkupEditor::VeskMarkupEditor(const QImage &image, std::function<void()> onCancel,
                                   std::function<void(const QList<VeskMarkupElement> &)> onDone, QWidget *parent)
    : QDialog(parent)
    , m_image(image)
    , m_onCancel(std::move(onCancel))
    , m_onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("MarkupEditorSheet"));
    setWindowTitle(QStringLiteral("Markup"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(980, 680);
    resize(1120, 760);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(editing::editorDivider(Qt::Horizontal, this));
    auto *work = new QHBoxLayout();
    work->setSpacing(0);
    m_canvas = new MarkupCanvas(&m_controller, m_image, this);
    work->addWidget(m_canvas, 1);
    work->addWidget(editing::editorDivider(Qt::Vertical, this));
    work->addWidget(makePanel());
    column->addLayout(work, 1);
    connect(m_canvas, &MarkupCanvas::changed, this, &VeskMarkupEditor::stateChanged);

    const auto shortcut = [this](const QKeySequence &keys, auto action) {
        auto *s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &VeskMarkupEditor::undo);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &VeskMarkupEditor::redo);
    // Delete and Backspace belong to the inline field while it has the keyboard.
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace})
        shortcut(QKeySequence(key), [this] {
            if (!m_canvas->inlineField()->hasFocus())
                deleteSelected();
        });
    m_canvas->setFocusPolicy(Qt::ClickFocus);
    stateChanged();
}

QWidget *VeskMarkupEditor::makeHeader()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(preview::textLabel(QStringLiteral("Markup"), NolvarisFonts::ui(22, QFont::Bold), theme.primary,
                                           header));
    titles->addWidget(preview::textLabel(QStringLiteral("Focused annotation tools. No Photoshop with a hard hat."),
                                           NolvarisFonts::ui(10), theme.secondary, header));
    row->addLayout(titles);
    row->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, header);
    cancel->setObjectName(QStringLiteral("MarkupCancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &VeskMarkupEditor::reject);
    row->addWidget(cancel);
    auto *apply = new NolvarisButton(QStringLiteral("Apply Markup"), QStringLiteral("checkmark"),
                                     NolvarisButton::Style::prominent, NolvarisButton::Size::regular, header);
    apply->setObjectName(QStringLiteral("ApplyMarkupButton"));
    connect(apply, &QAbstractButton::clicked, this, &VeskMarkupEditor::applyMarkup);
    row->addWidget(apply);
    return header;
}

QWidget *VeskMarkupEditor::makePanel()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("MarkupPanel"));
    scroll->setFixedWidth(240);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);

    QVBoxLayout *tools = markupPanelSection(QStringLiteral("Tools"), body, column);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    const QList<VeskMarkupTool> &all = markup::allTools();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const VeskMarkupTool tool = all.at(i);
        auto *button = new NolvarisButton(markup::buttonTitle(tool), markup::symbolName(tool),
                                          NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
        button->setObjectName(QStringLiteral("MarkupTool_") + markup::rawValue(tool));
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(10);
        connect(button, &QAbstractButton::clicked, this, [this, tool] { selectTool(tool); });
        grid->addWidget(button, int(i / 2), int(i % 2));
        m_toolButtons.append({tool, button});
    }
    tools->addLayout(grid);

    QVBoxLayout *colour = markupPanelSection(QStringLiteral("Color"), body, column);
    auto *well = new MarkupColourWell(QStringLiteral("Stroke"), body);
    well->setObjectName(QStringLiteral("MarkupStrokeColour"));
    connect(well, &QAbstractButton::clicked, this, &VeskMarkupEditor::chooseColour);
    m_colourWell = well;
    colour->addWidget(well);

    QVBoxLayout *stroke = markupPanelSection(QStringLiteral("Stroke"), body, column);
    auto *widthRow = new QHBoxLayout();
    widthRow->addWidget(
        preview::textLabel(QStringLiteral("Width"), NolvarisFonts::ui(10, QFont::DemiBold), theme.primary, body));
    widthRow->addStretch(1);
    m_widthText = preview::textLabel(QString(), NolvarisFonts::mono(10), theme.secondary, body);
    m_widthText->setObjectName(QStringLiteral("MarkupWidthText"));
    widthRow->addWidget(m_widthText);
    stroke->addLayout(widthRow);
    m_widthSlider = new QSlider(Qt::Horizontal, body);
    m_widthSlider->setObjectName(QStringLiteral("MarkupWidthSlider"));
    preview::passWheelUnlessFocused(m_widthSlider);
    m_widthSlider->setRange(2, 16);
    m_widthSlider->setSingleStep(1);
    m_widthSlider->setPageStep(1);
    connect(m_widthSlider, &QSlider::valueChanged, this, [this](int value) { setStrokeWidth(value); });
    stroke->addWidget(m_widthSlider);

    QVBoxLayout *history = markupPanelSection(QStringLiteral("History"), body, column);
    auto *historyRow = new QHBoxLayout();
    historyRow->setSpacing(8);
    auto *undoButton = new NolvarisButton(QStringLiteral("Undo"), QStringLiteral("arrow.uturn.backward"),
                                          NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
    undoButton->setObjectName(QStringLiteral("MarkupUndoButton"));
    undoButton->setToolTip(QStringLiteral("Undo (Ctrl+Z)"));
    connect(undoButton, &QAbstractButton::clicked, this, &VeskMarkupEditor::undo);
    auto *redoButton = new NolvarisButton(QStringLiteral("Redo"), QStringLiteral("arrow.uturn.forward"),
                                          NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
    redoButton->setObjectName(QStringLiteral("MarkupRedoButton"));
    redoButton->setToolTip(QStringLiteral("Redo (Ctrl+Shift+Z)"));
    connect(redoButton, &QAbstractButton::clicked, this, &VeskMarkupEditor::redo);
    historyRow->addWidget(undoButton);
    historyRow->addWidget(redoButton);
    historyRow->addStretch(1);
    history->addLayout(historyRow);
    m_undo = undoButton;
    m_redo = redoButton;

    column->addWidget(editing::editorDivider(Qt::Horizontal, body));
    const auto destructive = [&](const QString &title, const QString &symbol, const QString &name) {
        auto *button = new NolvarisButton(title, symbol, NolvarisButton::Style::bordered,
                                          NolvarisButton::Size::regular, body);
        button->setObjectName(name);
        button->setDestructive(true);
        auto *row = new QHBoxLayout();
        row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
        return button;
    };
    m_deleteSelected =
        destructive(QStringLiteral("Delete Selected"), QStringLiteral("delete.left"), QStringLiteral("MarkupDeleteButton"));
    connect(m_deleteSelected, &QAbstractButton::clicked, this, &VeskMarkupEditor::deleteSelected);
    m_clear = destructive(QStringLiteral("Clear Markup"), QStringLiteral("trash"), QStringLiteral("MarkupClearButton"));
    connect(m_clear, &QAbstractButton::clicked, this, &VeskMarkupEditor::clearMarkup);

    QLabel *note = preview::textLabel(
        QStringLiteral("Markup stays separate while you work. NOLVARIS will flatten it only when the edited version is saved."),
        NolvarisFonts::ui(10), theme.secondary, body);
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

void VeskMarkupEditor::stateChanged()
{
    for (const auto &[tool, button] : m_toolButtons)
        button->setTinted(tool == m_controller.tool());
    static_cast<MarkupColourWell *>(m_colourWell)->setColour(m_controller.strokeColor());
    m_widthText->setText(m_controller.strokeWidthText());
    const int position = int(std::lround(m_controller.strokeWidth()));
    if (m_widthSlider->value() != position) {
        const QSignalBlocker blocker(m_widthSlider);
        m_widthSlider->setValue(position);
    }
    m_undo->setEnabled(m_controller.canUndo());
    m_redo->setEnabled(m_controller.canRedo());
    m_deleteSelected->setEnabled(m_controller.canDeleteSelected());
    m_clear->setEnabled(m_controller.canUndo());
    m_canvas->refresh();
}

void VeskMarkupEditor::selectTool(VeskMarkupTool tool)
{
    m_controller.selectTool(tool);
    stateChanged();
}

void VeskMarkupEditor::undo()
{
    m_controller.undo();
    stateChanged();
}

void VeskMarkupEditor::redo()
{
    m_controller.redo();
    stateChanged();
}

void VeskMarkupEditor::deleteSelected()
{
    m_controller.deleteSelected();
    stateChanged();
}

void VeskMarkupEditor::clearMarkup()
{
    m_controller.clearMarkup();
    stateChanged();
}

void VeskMarkupEditor::setStrokeColor(const QColor &colour)
{
    m_controller.setStrokeColor(colour);
    stateChanged();
}

void VeskMarkupEditor::setStrokeWidth(double width)
{
    m_controller.setStrokeWidth(width);
    stateChanged();
}

void VeskMarkupEditor::chooseColour()
{
    auto *dialog = new QColorDialog(m_controller.strokeColor(), this);
    dialog->setObjectName(QStringLiteral("MarkupColourDialog"));
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QColorDialog::colorSelected, this, &VeskMarkupEditor::setStrokeColor);
    dialog->open();
}

void VeskMarkupEditor::applyMarkup()
{
    if (m_finished)
        return;
    m_finished = true;
    const QList<VeskMarkupElement> elements = m_controller.applyMarkup();
    stateChanged();
    if (m_onDone)
        m_onDone(elements);
    QDialog::accept();
}

void VeskMarkupEditor::reject()
{
    if (!m_finished) {
        m_finished = true;
        if (m_onCancel)
            m_onCancel();
    }
    QDialog::reject();
}
