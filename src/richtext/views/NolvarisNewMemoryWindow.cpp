/*
 * Lays out the form for writing a new memory and hands the finished note to the store. The toolbar
 * and the editor share one controller, and the editor works on the draft document that this window
 * owns. Each attributedTextChanged from the editor re-evaluates whether Remember It is enabled.
 * Saving takes the text from the controller's text view, passes plain text and RTF to the store,
 * and emits dismissRequested unless the store refuses. Cancelling emits the same signal without
 * touching the store; neither path closes the window itself, so whoever listens has to.
 */
#include "richtext/views/NolvarisNewMemoryWindow.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "richtext/views/VeskRichTextToolbar.h"
#include "store/VeskStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The editor's frame: the text background in a rounded rectangle with a faint outline.
class NoteFrame : public QWidget
{
public:
    explicit NoteFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is one pixel wide and centred on its path, so the path is inset by half a
        // pixel: a 400 by 230 frame is traced from 0.5 to 399.5 and from 0.5 to 229.5, and the
        // stroke stays inside the widget.
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(frame, 12, 12);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(NolvarisTheme::withOpacity(NolvarisTheme::of(this).primary, 0.1), 1.0));
        painter.drawPath(path);
    }
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(NolvarisFonts::ui(11, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(NolvarisFonts::ui(11));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

NolvarisNewMemoryWindow::NolvarisNewMemoryWindow(VeskStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_richTextController(new VeskRichTextController(this))
{
    setMinimumSize(640, 420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QVBoxLayout();
    header->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("New Memory"), this);
    title->setFont(NolvarisFonts::ui(30, QFont::Bold));
    header->addWidget(title);
    header->addWidget(captionLabel(QStringLiteral("Write it the way you want it to look."), this));
    column->addLayout(header);

    auto *name = new QVBoxLayout();
    name->setSpacing(6);
    name->addWidget(sectionLabel(QStringLiteral("Name"), this));
    m_draftTitle = new QLineEdit(this);
    m_draftTitle->setPlaceholderText(QStringLiteral("Optional \u2014 NOLVARIS will name it from the note if left blank"));
    m_draftTitle->setFont(NolvarisFonts::ui(14));
    m_draftTitle->setMinimumHeight(30);
    name->addWidget(m_draftTitle);
    column->addLayout(name);

    m_toolbar = new VeskRichTextToolbar(m_richTextController, {12, 14, 15, 18, 22, 28, 32}, this);
    column->addWidget(m_toolbar, 0, Qt::AlignLeft);

    auto *note = new QVBoxLayout();
    note->setSpacing(6);
    note->addWidget(sectionLabel(QStringLiteral("Note"), this));
    auto *frame = new NoteFrame(this);
    frame->setMinimumSize(400, 230);
    auto *frameLayout = new QVBoxLayout(frame);
    // One pixel of margin keeps the editor from covering the straight edges of the outline that
    // NoteFrame paints.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_editor = new VeskRichTextEditor(&m_draftRichText, m_richTextController, frame);
    frameLayout->addWidget(m_editor);
    note->addWidget(frame, 1);
    // The note takes the stretch, so extra window height goes to the editor and not to the rows
    // around it.
    column->addLayout(note, 1);

    auto *footer = new QHBoxLayout();
    footer->setSpacing(10);
    footer->addWidget(captionLabel(QStringLiteral("Rich text is stored locally with the memory."), this));
    footer->addStretch(1);
    m_cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, this);
    m_remember = new NolvarisButton(QStringLiteral("Remember It"), QString(), NolvarisButton::Style::prominent,
                                    NolvarisButton::Size::regular, this);
    footer->addWidget(m_cancel);
    footer->addWidget(m_remember);
    column->addLayout(footer);

    connect(m_cancel, &QAbstractButton::clicked, this, &NolvarisNewMemoryWindow::cancel);
    connect(m_remember, &QAbstractButton::clicked, this, &NolvarisNewMemoryWindow::save);
    connect(m_editor, &VeskRichTextEditor::attributedTextChanged, this, &NolvarisNewMemoryWindow::updateRememberButton);
    // No change signal has come yet, so the first state is set by hand; an empty draft leaves the
    // button disabled.
    updateRememberButton();
}

// The editor goes before the draft it shows.
NolvarisNewMemoryWindow::~NolvarisNewMemoryWindow()
{
    // Members are destroyed before the QWidget base deletes its child widgets. Left to its parent,
    // the editor would outlive m_draftRichText while still holding a pointer to it. Deleting a
    // child also takes it off its parent, so it is not deleted a second time.
    delete m_editor;
}

// The note, not the name, decides whether there is anything to remember.
void NolvarisNewMemoryWindow::updateRememberButton()
{
    m_remember->setEnabled(VeskRichTextSupport::hasVisibleText(m_draftRichText));
}

void NolvarisNewMemoryWindow::cancel()
{
    Q_EMIT dismissRequested();
}

void NolvarisNewMemoryWindow::save()
{
    // Without a text view the store is offered an empty text and no RTF.
    QTextEdit *textView = m_richTextController->textView();
    const QString plainText = textView ? textView->toPlainText() : QString();
    const std::optional<QByteArray> rtf =
        textView ? VeskRichTextSupport::rtfDataAsStyled(*textView->document()) : std::nullopt;
    // A note the library refused stays here with what was typed; the main window says why.
    if (m_store.addRichTextNote(m_draftTitle->text(), plainText, rtf) == VeskStore::Insertion::refused)
        return;
    // Reached only when the store did not refuse the note.
    Q_EMIT dismissRequested();
}
