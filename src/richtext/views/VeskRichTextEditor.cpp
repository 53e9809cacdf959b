#include "richtext/views/VeskRichTextEditor.h"

#include "ui/SlimScrollBars.h"
#include "richtext/PastedRichText.h"
#include "richtext/RichTextAttributes.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"
#include "richtext/views/VeskRichTextController.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr qreal editorInset = 12.0;

QTextCharFormat editorTypingFormat()
{
    QTextCharFormat format;
    const QFont font = VeskRichTextSupport::systemFont(VeskRichTextSupport::plainTextPointSize);
    RichTextAttributes::setFontFamily(format, font.family());
    format.setFontPointSize(VeskRichTextSupport::plainTextPointSize);
    format.setForeground(VeskRichTextSupport::labelColor());
    return format;
}

// Ctrl + B, Ctrl + I and Ctrl + U, as every editor here takes them.
bool isFormattingKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Bold) || event->matches(QKeySequence::Italic)
           || event->matches(QKeySequence::Underline);
}

} // namespace

RichTextEditView::RichTextEditView(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    SlimScrollBars::apply(this);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
}

// The formatting keys belong to the editor, before any shortcut of its window.
bool RichTextEditView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && m_controller && !isReadOnly()
        && isFormattingKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

bool RichTextEditView::runFormattingKey(QKeyEvent *event)
{
    if (!m_controller || isReadOnly() || !isFormattingKey(event))
        return false;
    if (event->matches(QKeySequence::Bold))
        m_controller->toggleFontTrait(VeskRichTextController::boldTrait);
    else if (event->matches(QKeySequence::Italic))
        m_controller->toggleFontTrait(VeskRichTextController::italicTrait);
    else
        m_controller->toggleUnderline();
    m_typingEnd = -1;
    event->accept();
    return true;
}

// Keys that edit the text run inside one edit block, so that the display styling that follows
// joins their undo step; a key typed where the previous one left the caret joins that step too.
void RichTextEditView::keyPressEvent(QKeyEvent *event)
{
    if (runFormattingKey(event))
        return;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const int key = event->key();
    const bool edits = modifiers == Qt::NoModifier && !isReadOnly()
                       && ((!event->text().isEmpty() && event->text().at(0).isPrint()) || key == Qt::Key_Return
                           || key == Qt::Key_Enter || key == Qt::Key_Backspace || key == Qt::Key_Delete
                           || key == Qt::Key_Tab);
    if (!edits) {
        m_typingEnd = -1;
        QTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor group = textCursor();
    const bool continues = !group.hasSelection() && group.position() == m_typingEnd
                           && document()->availableUndoSteps() == m_typingSteps;
    if (continues)
        group.joinPreviousEditBlock();
    else
        group.beginEditBlock();
    editKeyPress(event);
    group.endEditBlock();
    m_typingEnd = textCursor().position();
    m_typingSteps = document()->availableUndoSteps();
}

void RichTextEditView::mousePressEvent(QMouseEvent *event)
{
    m_typingEnd = -1;
    QTextEdit::mousePressEvent(event);
}

void RichTextEditView::editKeyPress(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (!continueListOnReturn()) {
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        const bool replacing = textCursor().hasSelection();
        takeNewTextFormat();
        if (substituteTypography(event->text(), replacing)) {
            ensureCursorVisible();
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// The format of text about to be typed or pasted in place of [start, end): that of the text it
// follows (of the first replaced character when it replaces some), carrying a link only when it
// lands inside that link, and the body text's after a marker. New text never takes over a link
// it does not sit in.
QTextCharFormat RichTextEditView::newTextFormat(int start, int end, bool breaksLines) const
{
    const QTextDocument &text = *document();
    QTextCharFormat format =
        start < end ? VeskRichTextSupport::characterFormat(text, start) : textCursor().charFormat();
    const QString target = RichTextAttributes::linkTarget(format);
    if (target.isEmpty())
        return format;
    if (target.startsWith(QLatin1String("vesk-check:")))
        return editorTypingFormat();
    const auto linkAt = [&](int position) {
        const QTextBlock block = text.findBlock(position);
        if (position < block.position() || position >= block.position() + block.length() - 1)
            return QString(); // a paragraph's end carries no link
        return RichTextAttributes::linkTarget(VeskRichTextSupport::characterFormat(text, position));
    };
    const bool inside = !breaksLines && start > 0 && linkAt(start - 1) == target && linkAt(end) == target;
    if (!inside)
        RichTextAttributes::clearLink(format);
    return format;
}

// Typing replaces the selection with text of the format above.
void RichTextEditView::takeNewTextFormat()
{
    QTextCursor cursor = textCursor();
    const QTextCharFormat format = newTextFormat(cursor.selectionStart(), cursor.selectionEnd(), false);
    if (!cursor.hasSelection() && format == cursor.charFormat())
        return;
    cursor.removeSelectedText();
    cursor.setCharFormat(format);
    setTextCursor(cursor);
}

bool RichTextEditView::continueListOnReturn()
{
    const QTextCursor cursor = textCursor();
    return VeskRichTextSupport::continueListOnReturn(*this, cursor.selectionStart(),
                                                     cursor.selectionEnd() - cursor.selectionStart(),
                                                     QStringLiteral("\n"));
}

// Straight quotes become curly ones, opening after a space or the start of a line; a second
// hyphen turns the pair into an em dash.
bool RichTextEditView::substituteTypography(const QString &typed, bool replacing)
{
    if (typed != QLatin1String("\"") && typed != QLatin1String("'") && typed != QLatin1String("-"))
        return false;
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const QChar before = start > 0 ? document()->characterAt(start - 1) : QChar();
    if (typed == QLatin1String("-")) {
        if (replacing || before != u'-')
            return false;
        cursor.beginEditBlock();
        cursor.setPosition(start - 1);
        cursor.setPosition(start, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("\u2014"));
        cursor.endEditBlock();
        setTextCursor(cursor);
        return true;
    }
    const bool opening = before.isNull() || before.isSpace() || QStringLiteral("([{\u201C\u2018").contains(before);
    const bool doubleQuote = typed == QLatin1String("\"");
    cursor.insertText(doubleQuote ? (opening ? QStringLiteral("\u201C") : QStringLiteral("\u201D"))
                                  : (opening ? QStringLiteral("\u2018") : QStringLiteral("\u2019")));
    setTextCursor(cursor);
    return true;
}

bool RichTextEditView::canInsertFromMimeData(const QMimeData *source) const
{
    return (source->hasText() && !source->text().isEmpty()) || PastedRichText::hasRichText(*source);
}

void RichTextEditView::insertFromMimeData(const QMimeData *source)
{
    m_typingEnd = -1;
    QTextCursor group = textCursor();
    group.beginEditBlock();
    insertPasted(source);
    group.endEditBlock();
}

void RichTextEditView::insertPasted(const QMimeData *source)
{
    // Rich text arrives as the note can store it, so the editor shows nothing it would not keep.
    if (const auto pasted = PastedRichText::fromMimeData(*source, document()->defaultFont())) {
        textCursor().insertFragment(QTextDocumentFragment(pasted.get()));
        ensureCursorVisible();
        return;
    }
    if (source->hasText()) {
        const QString pasted = source->text();
        QTextCursor cursor = textCursor();
        const bool breaksLines =
            pasted.contains(u'\n') || pasted.contains(u'\r') || pasted.contains(QChar::ParagraphSeparator);
        cursor.insertText(pasted, newTextFormat(cursor.selectionStart(), cursor.selectionEnd(), breaksLines));
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}

VeskRichTextEditor::VeskRichTextEditor(QTextDocument *attributedText, VeskRichTextController *controller,
                                       QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_textView = new RichTextEditView(this);
    m_linkLooks = new VeskRichTextSupport::LinkLooks(m_textView);
    layout->addWidget(m_textView);

    m_textView->setFont(VeskRichTextSupport::systemFont(VeskRichTextSupport::plainTextPointSize));
    m_textView->setDocument(attributedText);
    attributedText->setDefaultFont(VeskRichTextSupport::systemFont(VeskRichTextSupport::plainTextPointSize));
    attributedText->setDocumentMargin(editorInset);
    attributedText->setUndoRedoEnabled(true);
    QTextCursor start = m_textView->textCursor();
    start.setCharFormat(editorTypingFormat());
    m_textView->setTextCursor(start);
    m_changedFrom = 0;
    m_changedTo = std::max(0, attributedText->characterCount() - 1);
    restyle();
    attributedText->clearUndoRedoStacks();

    if (m_controller)
        m_controller->setTextView(m_textView);
    m_textView->setFormattingController(m_controller);
    connect(attributedText, &QTextDocument::contentsChange, this, &VeskRichTextEditor::noteChange);
    connect(m_textView, &QTextEdit::textChanged, this, &VeskRichTextEditor::textDidChange);
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, &VeskRichTextEditor::queueRefresh);
    connect(m_textView, &QTextEdit::selectionChanged, this, &VeskRichTextEditor::queueRefresh);
    // Once the editor is placed, it takes the keyboard focus and the toolbar shows its state.
    QTimer::singleShot(0, this, [this] {
        if (m_textView->window() != m_textView)
            m_textView->setFocus(Qt::OtherFocusReason);
        if (m_controller)
            m_controller->refreshState();
    });
}

void VeskRichTextEditor::setAttributedText(const QTextDocument &text)
{
    const int start = m_textView->textCursor().selectionStart();
    QTextCursor all(m_textView->document());
    all.select(QTextCursor::Document);
    all.insertFragment(QTextDocumentFragment(&text));
    const int length = std::max(0, m_textView->document()->characterCount() - 1);
    QTextCursor caret(m_textView->document());
    caret.setPosition(std::min(start, length));
    m_textView->setTextCursor(caret);
    queueRefresh();
}

void VeskRichTextEditor::noteChange(int position, int removed, int added)
{
    if (m_restyling)
        return;
    if (m_changedFrom < 0) {
        m_changedFrom = position;
        m_changedTo = position + added;
        return;
    }
    // The span noted so far moves with a change before its end.
    if (position <= m_changedTo)
        m_changedTo = std::max(position + added, m_changedTo + added - removed);
    else
        m_changedTo = position + added;
    m_changedFrom = std::min(m_changedFrom, position);
}

// A link that detection made from its own text, in a paragraph the edit touched, is made again
// when detection over that paragraph as it is now would link it otherwise: so a web address
// typed letter by letter is linked as the whole address, as pasted. Links the user made, and
// links whose text has since been changed, stay.
void VeskRichTextEditor::redetectTypedLinks(const QTextBlock &first, const QTextBlock &last)
{
    QTextDocument &document = *m_textView->document();
    struct Piece
    {
        int start;
        int end;
        QTextCharFormat format;
    };
    QTextCursor cursor(&document);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // The runs of one link target, each with its pieces.
        std::vector<std::pair<QString, std::vector<Piece>>> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString target = RichTextAttributes::linkTarget(fragment.charFormat());
            const int start = fragment.position(), end = start + fragment.length();
            if (runs.empty() || runs.back().second.back().end != start || runs.back().first != target)
                runs.push_back({target, {}});
            runs.back().second.push_back({start, end, fragment.charFormat()});
        }
        std::optional<std::vector<VeskRichTextSupport::DetectedLink>> detected;
        const QString paragraph = block.text();
        for (auto &[target, pieces] : runs) {
            if (target.isEmpty())
                continue;
            const int start = pieces.front().start - block.position(), end = pieces.back().end - block.position();
            const QString text = paragraph.mid(start, end - start);
            if (target != text && target != QStringLiteral("https://") + text
                && target != QStringLiteral("mailto:") + text)
                continue;
            if (!detected)
                detected = VeskRichTextSupport::detectedLinks(paragraph);
            if (std::find(detected->cbegin(), detected->cend(), VeskRichTextSupport::DetectedLink{start, end, target})
                != detected->cend())
                continue;
            for (Piece &piece : pieces) {
                RichTextAttributes::clearLink(piece.format);
                cursor.setPosition(piece.start);
                cursor.setPosition(piece.end, QTextCursor::KeepAnchor);
                cursor.setCharFormat(piece.format);
            }
        }
        if (block == last)
            break;
    }
}

// The display styling joins the undo step of the change that caused it, and covers the
// paragraphs that changed since it last ran (the rest is styled already); its own change
// notifications are not handled again.
void VeskRichTextEditor::restyle()
{
    QTextDocument &document = *m_textView->document();
    if (m_changedFrom < 0)
        return;
    const int length = std::max(0, document.characterCount() - 1);
    const int from = std::clamp(m_changedFrom, 0, length);
    const int to = std::clamp(m_changedTo, from, length);
    m_changedFrom = m_changedTo = -1;
    const int firstNumber = document.findBlock(from).blockNumber();
    const int lastNumber = document.findBlock(std::max(from, to - 1)).blockNumber();

    m_restyling = true;
    QTextCursor join(&document);
    join.joinPreviousEditBlock();
    VeskRichTextSupport::stripSystemListMarkers(*m_textView, firstNumber, lastNumber);
    const QTextBlock first = document.findBlockByNumber(firstNumber);
    const QTextBlock last = document.findBlockByNumber(lastNumber);
    redetectTypedLinks(first, last);
    const int start = first.position(), end = last.position() + last.length() - 1;
    VeskRichTextSupport::applyDisplayStyle(document, start, end);
    join.endEditBlock();
    m_restyling = false;
    m_linkLooks->refresh();
}

void VeskRichTextEditor::textDidChange()
{
    if (m_restyling)
        return;
    restyle();
    QTextCursor cursor = m_textView->textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = cursor.charFormat();
        const QColor label = VeskRichTextSupport::labelColor();
        if (typing.foreground().color() != label || typing.foreground().style() != Qt::SolidPattern) {
            typing.setForeground(label);
            cursor.setCharFormat(typing);
            m_textView->setTextCursor(cursor);
        }
    }
    Q_EMIT attributedTextChanged();
    queueRefresh();
}

void VeskRichTextEditor::queueRefresh()
{
    QTimer::singleShot(0, this, [controller = m_controller] {
        if (controller)
            controller->refreshState();
    });
}

