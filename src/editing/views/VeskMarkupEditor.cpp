/*
 * Builds the markup sheet around one MarkupController that the canvas and the tool panel share.
 * The sheet's own commands change the controller and then call stateChanged; the changed signals
 * of the canvas and the controls lead there too, so both sides are redrawn from the same state.
 * The sheet ends through applyMarkup, which hands over the elements, or through reject, which
 * reports a cancel. Both test and set m_finished, so at most one of the two callbacks runs, and it
 * runs once.
 */
#include "editing/views/VeskMarkupEditor.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "editing/views/EditorParts.h"
#include "editing/views/MarkupCanvas.h"
#include "editing/views/MarkupToolControls.h"
#include "ui/ThemedWidgets.h"
#include "ui/SlimScrollBars.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// Adds a titled box to the end of `column` and returns it, so that the caller puts the section's
// rows below the heading. `column` owns the box; `body` supplies the theme and is the label's
// parent.
QVBoxLayout *markupPanelSection(const QString &heading, QWidget *body, QVBoxLayout *column)
{
    const NolvarisTheme theme = NolvarisTheme::of(body);
    auto *box = new QVBoxLayout();
    box->setSpacing(10);
    box->addWidget(ThemedWidgets::textLabel(heading, NolvarisFonts::ui(13, QFont::DemiBold), theme.primary, body));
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
    // The stretch factor gives the canvas the width that the fixed panel leaves: at the minimum of
    // 980 the panel takes 240, and about 740 less the divider remain for the picture.
    work->addWidget(m_canvas, 1);
    work->addWidget(editing::editorDivider(Qt::Vertical, this));
    work->addWidget(makePanel());
    column->addLayout(work, 1);
    connect(m_canvas, &MarkupCanvas::changed, this, &VeskMarkupEditor::stateChanged);

    // `action` is generic because both member functions and lambdas are passed. The window context
    // makes the keys work whichever child of the sheet has the focus.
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
    // A click, but not Tab, can give the canvas the keyboard. Once the inline field has lost it,
    // Delete and Backspace act on the selected markup again.
    m_canvas->setFocusPolicy(Qt::ClickFocus);
    // Must come after makePanel and the creation of the canvas: stateChanged uses m_controls and
    // m_canvas without a null check.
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
    titles->addWidget(ThemedWidgets::textLabel(QStringLiteral("Markup"), NolvarisFonts::sheetTitle(), theme.primary,
                                           header));
    titles->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Focused annotation tools. No Photoshop with a hard hat."),
                                 NolvarisFonts::ui(10), theme.secondary, header));
    row->addLayout(titles);
    row->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, header);
    cancel->setObjectName(QStringLiteral("MarkupCancelButton"));
    // Connected to the override and not to m_onCancel, because QDialog also calls reject when the
    // window is closed; both ways then share the m_finished test.
    connect(cancel, &QAbstractButton::clicked, this, &VeskMarkupEditor::reject);
    row->addWidget(cancel);
    auto *apply = new NolvarisButton(QStringLiteral("Apply Markup"), QStringLiteral("checkmark"),
                                     NolvarisButton::Style::prominent, NolvarisButton::Size::regular, header);
    apply->setObjectName(QStringLiteral("ApplyMarkupButton"));
    connect(apply, &QAbstractButton::clicked, this, &VeskMarkupEditor::applyMarkup);
    row->addWidget(apply);
    return header;
}

// Only arranges widgets that MarkupToolControls has made; their state is kept up to date by its
// refresh. makePanel also sets m_controls, which stateChanged relies on.
QWidget *VeskMarkupEditor::makePanel()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("MarkupPanel"));
    SlimScrollBars::apply(scroll);
    scroll->setFixedWidth(240);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body follows the width of the viewport and scrolls only vertically. Content that insists
    // on more width would be cut off, as the horizontal bar is switched off.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);

    m_controls = new MarkupToolControls(&m_controller, MarkupToolControls::Look::titled, body);
    connect(m_controls, &MarkupToolControls::changed, this, &VeskMarkupEditor::stateChanged);

    QVBoxLayout *tools = markupPanelSection(QStringLiteral("Tools"), body, column);
    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Fills two columns row by row in the order of the controls: button 0 goes to row 0, column 0,
    // and button 3 to row 1, column 1.
    for (qsizetype i = 0; i < m_controls->toolButtons().size(); ++i) {
        NolvarisButton *button = m_controls->toolButtons().at(i).second;
        // Ignoring the width hint, with the small minimum below, keeps a long label from widening
        // its column. Of the 240, margins take 32 and the gap 8, so each button gets 100 while no
        // scroll bar takes up room.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(10);
        grid->addWidget(button, int(i / 2), int(i % 2));
    }
    tools->addLayout(grid);

    QVBoxLayout *colour = markupPanelSection(QStringLiteral("Color"), body, column);
    colour->addWidget(m_controls->colourWell());

    QVBoxLayout *stroke = markupPanelSection(QStringLiteral("Stroke"), body, column);
    auto *widthRow = new QHBoxLayout();
    widthRow->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Width"), NolvarisFonts::ui(10, QFont::DemiBold), theme.primary, body));
    widthRow->addStretch(1);
    widthRow->addWidget(m_controls->widthText());
    stroke->addLayout(widthRow);
    stroke->addWidget(m_controls->widthSlider());

    QVBoxLayout *history = markupPanelSection(QStringLiteral("History"), body, column);
    auto *historyRow = new QHBoxLayout();
    historyRow->setSpacing(8);
    m_controls->undoButton()->setToolTip(QStringLiteral("Undo (Ctrl + Z)"));
    m_controls->redoButton()->setToolTip(QStringLiteral("Redo (Ctrl + Shift + Z)"));
    historyRow->addWidget(m_controls->undoButton());
    historyRow->addWidget(m_controls->redoButton());
    historyRow->addStretch(1);
    history->addLayout(historyRow);

    column->addWidget(editing::editorDivider(Qt::Horizontal, body));
    for (NolvarisButton *button : {m_controls->deleteButton(), m_controls->clearButton()}) {
        auto *row = new QHBoxLayout();
        row->addWidget(button);
        // The stretch keeps the button at its natural width on the left instead of spanning the
        // panel.
        row->addStretch(1);
        column->addLayout(row);
    }

    QLabel *note = ThemedWidgets::textLabel(
        QStringLiteral("Markup stays separate while you work. NOLVARIS will flatten it only when the edited version is saved."),
        NolvarisFonts::ui(10), theme.secondary, body);
    // Without wrapping the note would ask for its whole length on one line, far beyond the panel.
    note->setWordWrap(true);
    column->addWidget(note);
    // Takes up spare height, so the sections stay together at the top of a tall sheet.
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// The one place where both sides are redrawn, whichever of them made the change. Neither refresh
// may emit changed, since that signal leads back here and would never end.
void VeskMarkupEditor::stateChanged()
{
    m_controls->refresh();
    m_canvas->refresh();
}

// Like the commands below, this goes straight to the controller, so it has to ask for the redraw
// itself.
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

void VeskMarkupEditor::applyMarkup()
{
    if (m_finished)
        return;
    // Set before the callback, which may close the sheet: a reject called from there then finds
    // the markup finished and reports no cancel.
    m_finished = true;
    const QList<VeskMarkupElement> elements = m_controller.applyMarkup();
    stateChanged();
    // An empty callback is allowed; calling an empty std::function would throw. The callback must
    // not destroy the sheet at once, because accept still runs on it afterwards.
    if (m_onDone)
        m_onDone(elements);
    QDialog::accept();
}

// A key press that the prompt helper claims stops here, because QDialog answers Escape by
// rejecting the sheet. Other keys get the usual dialog handling.
void VeskMarkupEditor::keyPressEvent(QKeyEvent *event)
{
    if (!NolvarisPrompts::keepsSheetOpenOnEscape(event))
        QDialog::keyPressEvent(event);
}

void VeskMarkupEditor::reject()
{
    // After a finished apply or cancel this only closes the dialog. The flag is set before
    // m_onCancel, so a callback that itself calls reject does not start a second report.
    if (!m_finished) {
        m_finished = true;
        if (m_onCancel)
            m_onCancel();
    }
    QDialog::reject();
}
