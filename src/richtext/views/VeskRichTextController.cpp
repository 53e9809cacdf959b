/*
 * Carries out formatting commands on the attached text view and keeps a state that describes the
 * formatting at the selection. Character commands split a selection into runs of one format,
 * change each and write it back in one edit block; without a selection, bold, italic, underline
 * and size change the typing format. Heading, body, alignment and list commands take whole
 * paragraphs. Edits to the text run under a TextChangeWatch, so the view emits textChanged even if
 * nothing changed, and are followed by refreshState, which emits stateChanged only on a
 * difference. Commands do nothing without a text view.
 */
#include "richtext/views/VeskRichTextController.h"

#include "richtext/RichTextAttributes.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace {

// Also the size assumed for text whose format names none.
constexpr qreal controllerBodySize = 15.0;
constexpr qreal controllerHeadingSize = 22.0;

// The document counts a final paragraph separator that is not part of the text: "abc" and "d" in
// two paragraphs count 6 and have length 5.
int controllerTextLength(const QTextDocument &document)
{
    return std::max(0, document.characterCount() - 1);
}

// Covers [start, end) and holds a copy of the format. The positions stay right while only formats
// change, so a list of runs can be collected first and written back afterwards.
struct ControllerRun
{
    int start;
    int end;
    QTextCharFormat format;
};

// The runs of one format in [start, end); line breaks are left out.
std::vector<ControllerRun> runsIn(const QTextDocument &document, int start, int end)
{
    std::vector<ControllerRun> runs;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragments are clipped to the range: one from 0 to 10 asked for [4, 7) gives the run
            // 4 to 7, and one wholly outside ends up with from not below to and is dropped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to)
                runs.push_back({from, to, fragment.charFormat()});
        }
    }
    return runs;
}

// An unset size would read as 0, so the body size stands in for it.
qreal pointSizeOf(const QTextCharFormat &format)
{
    return format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : controllerBodySize;
}

// DemiBold is lighter than Bold, so the weight that applyHeading gives does not count as bold.
bool isBoldFormat(const QTextCharFormat &format)
{
    return format.fontWeight() >= QFont::Bold;
}

int traitsOf(const QTextCharFormat &format)
{
    return (isBoldFormat(format) ? VeskRichTextController::boldTrait : 0)
           | (format.fontItalic() ? VeskRichTextController::italicTrait : 0);
}

// Touches only the traits in the mask; bold switched off becomes Normal, whatever the weight was
// before.
void convertTraits(QTextCharFormat &format, int mask, bool on)
{
    if (mask & VeskRichTextController::boldTrait)
        format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    if (mask & VeskRichTextController::italicTrait)
        format.setFontItalic(on);
}

// The system font of `size` on a format, in `weight`, upright.
void setSystemFont(QTextCharFormat &format, qreal size, int weight)
{
    RichTextAttributes::setFontFamily(format, VeskRichTextSupport::systemFont(size).family());
    format.setFontPointSize(size);
    format.setFontWeight(weight);
    format.setFontItalic(false);
}

bool isUnderlined(const QTextCharFormat &format)
{
    return format.underlineStyle() != QTextCharFormat::NoUnderline;
}

// The properties are removed rather than set to "none", so the result must be written with
// setRunFormat; merging it would leave the old underline in place.
void clearUnderline(QTextCharFormat &format)
{
    format.clearProperty(QTextFormat::TextUnderlineStyle);
    format.clearProperty(QTextFormat::FontUnderline);
    format.clearProperty(QTextFormat::TextUnderlineColor);
}

void setUnderline(QTextCharFormat &format)
{
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    format.setUnderlineColor(VeskRichTextSupport::labelColor());
}

// Replaces the whole format of the range, so the caller has to start from the run's existing
// format to keep its other properties.
void setRunFormat(QTextCursor &cursor, int start, int end, const QTextCharFormat &format)
{
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
}

// Notes whether the text changed while it lives: a command that changed nothing still tells the
// editor, so its change handling runs after every command.
class TextChangeWatch
{
public:
    explicit TextChangeWatch(QTextEdit *textView) : m_textView(textView)
    {
        // The lambda captures this and the connection has no receiver that would end it, so the
        // destructor must disconnect it.
        m_connection = QObject::connect(textView->document(), &QTextDocument::contentsChanged,
                                        [this] { m_changed = true; });
    }
    ~TextChangeWatch()
    {
        QObject::disconnect(m_connection);
        // The view may be destroyed while the watch lives; the guarded pointer is then null and
        // nothing is emitted.
        if (!m_changed && m_textView)
            Q_EMIT m_textView->textChanged();
    }
    // A copy would emit textChanged a second time, and its own flag would not be set by the
    // connection, which refers to the first object.
    TextChangeWatch(const TextChangeWatch &) = delete;
    TextChangeWatch &operator=(const TextChangeWatch &) = delete;

private:
    QPointer<QTextEdit> m_textView;
    QMetaObject::Connection m_connection;
    bool m_changed = false;
};

std::optional<QString> askForLinkAddress(QWidget *parent, const QString &prefill)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Add Link"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(QStringLiteral("Add Link"), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    layout->addWidget(new QLabel(QStringLiteral("Enter the web address for the selected text."), &dialog));
    auto *field = new QLineEdit(&dialog);
    field->setFixedSize(360, 24);
    field->setPlaceholderText(QStringLiteral("example.com"));
    field->setText(prefill);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *add = buttons->addButton(QStringLiteral("Add Link"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    add->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Cancel gives no value, while accepting an empty field gives an empty string; promptForLink
    // treats the two differently.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace

VeskRichTextController::VeskRichTextController(QObject *parent) : QObject(parent) {}

void VeskRichTextController::beep() const
{
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

// Needs a text view; callers test m_textView first.
QTextCharFormat VeskRichTextController::typingAttributes() const
{
    return m_textView->textCursor().charFormat();
}

void VeskRichTextController::setTypingAttributes(const QTextCharFormat &format)
{
    // With no selection this changes only what the next typed characters take.
    QTextCursor cursor = m_textView->textCursor();
    cursor.setCharFormat(format);
    // textCursor() returns a copy, so the changed cursor has to be handed back to the view.
    m_textView->setTextCursor(cursor);
}

void VeskRichTextController::toggleFontTrait(int traitMask)
{
    if (!m_textView)
        return;
    QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection()) {
        QTextCharFormat format = typingAttributes();
        // Switches off only when every trait in the mask is set; a mask of bold and italic on
        // merely bold text switches both on.
        convertTraits(format, traitMask, (traitsOf(format) & traitMask) != traitMask);
        setTypingAttributes(format);
        refreshState();
        return;
    }
    QTextDocument &document = *m_textView->document();
    const auto runs = runsIn(document, selection.selectionStart(), selection.selectionEnd());
    // A mixed selection gains the trait first: with "ab" bold and "cd" plain, one call makes all
    // four letters bold and the next takes bold away. A selection without runs, such as a lone
    // paragraph break, changes nothing.
    bool allHaveTrait = true;
    for (const ControllerRun &run : runs) {
        if ((traitsOf(run.format) & traitMask) != traitMask) {
            allHaveTrait = false;
            break;
        }
    }
    {
        // The watch must outlive the edit block, since the document reports contentsChanged when
        // the block ends. The inner braces then end the watch before the state is refreshed.
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        for (ControllerRun run : runs) {
            convertTraits(run.format, traitMask, !allHaveTrait);
            setRunFormat(cursor, run.start, run.end, run.format);
        }
        cursor.endEditBlock();
    }
    refreshState();
}

void VeskRichTextController::toggleUnderline()
{
    if (!m_textView)
        return;
    QTextDocument &document = *m_textView->document();
    const QTextCursor selection = m_textView->textCursor();
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        if (selection.hasSelection()) {
            const auto runs = runsIn(document, selection.selectionStart(), selection.selectionEnd());
            // Unlike bold and italic, a mixed selection loses the underline first: one underlined
            // run is enough to clear them all.
            const bool anyUnderlined =
                std::any_of(runs.begin(), runs.end(), [](const ControllerRun &run) { return isUnderlined(run.format); });
            for (ControllerRun run : runs) {
                if (anyUnderlined)
                    clearUnderline(run.format);
                else
                    setUnderline(run.format);
                setRunFormat(cursor, run.start, run.end, run.format);
            }
        } else {
            QTextCharFormat format = typingAttributes();
            if (isUnderlined(format))
                clearUnderline(format);
            else
                setUnderline(format);
            setTypingAttributes(format);
        }
        // Colours are put right over the whole text inside the same edit block, so one undo takes
        // them back together with the underline.
        if (const int length = controllerTextLength(document); length > 0) {
            VeskRichTextSupport::applyLabelColour(document);
            VeskRichTextSupport::applyUnderlineColourRule(document, 0, length);
        }
        cursor.endEditBlock();
    }
    refreshState();
}

void VeskRichTextController::setPointSize(qreal size)
{
    if (!m_textView)
        return;
    const auto resized = [size](QTextCharFormat format) {
        // Italic is read first because setSystemFont clears it. Weight comes down to Bold or
        // Normal, so demi-bold text becomes Normal when resized.
        const bool italic = format.fontItalic();
        setSystemFont(format, size, isBoldFormat(format) ? QFont::Bold : QFont::Normal);
        format.setFontItalic(italic);
        return format;
    };
    const QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection()) {
        setTypingAttributes(resized(typingAttributes()));
        refreshState();
        return;
    }
    QTextDocument &document = *m_textView->document();
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        for (const ControllerRun &run : runsIn(document, selection.selectionStart(), selection.selectionEnd()))
            setRunFormat(cursor, run.start, run.end, resized(run.format));
        // The new size may have reached list markers in the selection, so they are restyled within
        // the same undo step.
        VeskRichTextSupport::styleChecklistMarkers(document);
        cursor.endEditBlock();
    }
    refreshState();
}

void VeskRichTextController::reformatParagraphs(const std::function<void(QTextCharFormat &)> &change)
{
    if (!m_textView)
        return;
    QTextDocument &document = *m_textView->document();
    // With no selection this is the caret's paragraph, so these commands need none. An empty
    // paragraph has no runs and stays as it is.
    const auto [start, end] = selectedParagraphRange(m_textView);
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        for (ControllerRun run : runsIn(document, start, end)) {
            change(run.format);
            setRunFormat(cursor, run.start, run.end, run.format);
        }
        VeskRichTextSupport::styleChecklistMarkers(document);
        cursor.endEditBlock();
    }
    refreshState();
}

void VeskRichTextController::applyHeading()
{
    reformatParagraphs([](QTextCharFormat &format) {
        // The traits are read before setSystemFont resets them, and serve as the mask that
        // restores them: bold text ends up Bold, other text DemiBold, and italic survives.
        const int traits = traitsOf(format);
        setSystemFont(format, controllerHeadingSize, QFont::DemiBold);
        if (traits)
            convertTraits(format, traits, true);
    });
}

void VeskRichTextController::applyBody()
{
    // Bold and italic go, since Normal and upright are set for every run; properties that
    // setSystemFont does not touch stay.
    reformatParagraphs([](QTextCharFormat &format) { setSystemFont(format, controllerBodySize, QFont::Normal); });
}

void VeskRichTextController::setAlignment(Qt::Alignment alignment)
{
    if (!m_textView)
        return;
    QTextDocument &document = *m_textView->document();
    const auto [start, end] = selectedParagraphRange(m_textView);
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(&document);
        cursor.beginEditBlock();
        if (controllerTextLength(document) > 0) {
            for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < std::max(end, start + 1);
                 block = block.next()) {
                // setBlockFormat replaces the paragraph's format, so the existing one is taken and
                // only its alignment changed.
                QTextBlockFormat format = block.blockFormat();
                format.setAlignment(alignment & Qt::AlignHorizontal_Mask);
                cursor.setPosition(block.position());
                cursor.setBlockFormat(format);
            }
        }
        cursor.endEditBlock();
    }
    refreshState();
}

void VeskRichTextController::promptForLink()
{
    if (!m_textView)
        return;
    const QTextCursor selection = m_textView->textCursor();
    if (!selection.hasSelection()) {
        beep();
        return;
    }
    QString prefill;
    if (const QClipboard *clipboard = QGuiApplication::clipboard()) {
        const QString pasted = clipboard->text().trimmed();
        // The clipboard is offered only if it could be an address: "example.com" passes, "hello"
        // has no dot, and "see example.com" contains a space.
        if (!pasted.isEmpty() && pasted.contains(u'.') && !pasted.contains(u' '))
            prefill = pasted;
    }
    const std::optional<QString> answer =
        m_linkPrompt ? m_linkPrompt(prefill) : askForLinkAddress(m_textView->window(), prefill);
    // The dialog runs its own event loop, during which the view can go away, so m_textView is
    // tested again. Cancelling ends here without a beep.
    if (!answer || !m_textView)
        return;
    const QString typed = answer->trimmed();
    if (typed.isEmpty()) {
        beep();
        return;
    }
    const QUrl url(typed.contains(QStringLiteral("://")) ? typed : QStringLiteral("https://") + typed,
                   QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        beep();
        return;
    }
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(selection.selectionStart());
        cursor.setPosition(selection.selectionEnd(), QTextCursor::KeepAnchor);
        QTextCharFormat link;
        RichTextAttributes::setLinkTarget(link, url.toString());
        // Merging lays only the link's properties over the selection, so runs with different fonts
        // keep their differences.
        cursor.mergeCharFormat(link);
    }
    refreshState();
}

void VeskRichTextController::toggleList(VeskRichTextListKind kind)
{
    if (!m_textView)
        return;
    QTextDocument &document = *m_textView->document();
    const auto [start, end] = selectedParagraphRange(m_textView);
    {
        TextChangeWatch watch(m_textView);
        QTextCursor cursor = m_textView->textCursor();
        cursor.beginEditBlock();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        // The range takes in the break after the paragraph: with "ab" and "cd" and the caret in
        // "ab" it is [0, 3). selectedText() gives breaks as U+2029, which become line feeds before
        // the lines are rewritten.
        QString lines = cursor.selectedText();
        lines.replace(QChar::ParagraphSeparator, u'\n');
        // The lines take the formatting their first character had, without a link.
        cursor.insertText(RichTextLists::rewrittenLines(lines, kind),
                          VeskRichTextSupport::insertionFormat(document, start));
        // The insertion gave all the lines one format, so the markers get their own styling back
        // here.
        VeskRichTextSupport::styleChecklistMarkers(document);
        cursor.endEditBlock();
        // The caret moves to the end of the rewritten lines, with nothing selected.
        m_textView->setTextCursor(cursor);
    }
    refreshState();
}

void VeskRichTextController::refreshState()
{
    if (!m_textView)
        return;
    const QTextDocument &document = *m_textView->document();
    const QTextCursor selection = m_textView->textCursor();
    const int length = controllerTextLength(document);
    // A selection is described by its first character, a bare caret by what would be typed next.
    const QTextCharFormat format = !selection.hasSelection() || length == 0
                                       ? typingAttributes()
                                       : VeskRichTextSupport::characterFormat(document, std::min(selection.selectionStart(), length - 1));
    const qreal size = pointSizeOf(format);
    const int position = length == 0 ? 0 : std::min(selection.selectionStart(), length - 1);
    const QTextBlockFormat paragraph = document.findBlock(position).blockFormat();
    // A paragraph without an alignment of its own is described by what the view reports.
    const Qt::Alignment alignment = paragraph.hasProperty(QTextFormat::BlockAlignment)
                                        ? (paragraph.alignment() & Qt::AlignHorizontal_Mask)
                                        : (m_textView->alignment() & Qt::AlignHorizontal_Mask);
    const QString line = currentParagraphText(m_textView).trimmed();

    State next;
    next.isBold = isBoldFormat(format);
    next.isItalic = format.fontItalic();
    next.isUnderline = isUnderlined(format);
    // A difference of up to 0.01 keeps the old value, so 15.004 after 15 stays 15 and the exact
    // comparison below sees no change.
    next.currentPointSize = std::abs(size - m_state.currentPointSize) > 0.01 ? size : m_state.currentPointSize;
    // Sizes within 0.6 points count: 21.5 is still a heading, 21 is not.
    next.isHeading = std::abs(size - controllerHeadingSize) < 0.6;
    next.isBody = std::abs(size - controllerBodySize) < 0.6;
    next.isLink = format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref);
    next.isBulletedList = RichTextLists::isBulletedLine(line);
    next.isNumberedList = RichTextLists::isNumberedLine(line);
    next.isChecklist = RichTextLists::isChecklistLine(line);
    next.isRadioList = RichTextLists::isRadioLine(line);
    const Qt::Alignment horizontal = alignment & ~Qt::AlignAbsolute;
    // Leading and unset alignment both count as left.
    next.isLeftAligned = horizontal == Qt::AlignLeft || horizontal == Qt::AlignLeading || horizontal == 0;
    next.isCenterAligned = horizontal == Qt::AlignHCenter;
    next.isRightAligned = horizontal == Qt::AlignRight || horizontal == Qt::AlignTrailing;

    const State &now = m_state;
    // Every field set above is compared; a field added to State must be added here too, or a
    // change in it alone would go unreported.
    const bool changed = next.isBold != now.isBold || next.isItalic != now.isItalic
                         || next.isUnderline != now.isUnderline || next.isHeading != now.isHeading
                         || next.isBody != now.isBody || next.currentPointSize != now.currentPointSize
                         || next.isBulletedList != now.isBulletedList || next.isNumberedList != now.isNumberedList
                         || next.isChecklist != now.isChecklist || next.isRadioList != now.isRadioList
                         || next.isLeftAligned != now.isLeftAligned || next.isCenterAligned != now.isCenterAligned
                         || next.isRightAligned != now.isRightAligned || next.isLink != now.isLink;
    if (!changed)
        return;
    // Stored before the signal, so listeners that read the state get the new one.
    m_state = next;
    Q_EMIT stateChanged();
}

std::pair<int, int> VeskRichTextController::selectedParagraphRange(const QTextEdit *textView)
{
    const QTextDocument &document = *textView->document();
    const int length = controllerTextLength(document);
    if (length == 0)
        return {0, 0};
    const QTextCursor selection = textView->textCursor();
    const int selected = selection.selectionEnd() - selection.selectionStart();
    // A caret at the end of the text is moved back onto the last character.
    const int location = selected > 0 ? selection.selectionStart() : std::min(selection.position(), length - 1);
    const QTextBlock first = document.findBlock(location);
    // The last selected character decides, not the position after it: with "one" and "two",
    // selecting 0 to 4 takes in the break but stays in the first paragraph and gives {0, 4}.
    const QTextBlock last = document.findBlock(std::max(location, location + selected - 1));
    // The last paragraph's length includes the final separator, so the end is capped: a caret in
    // "two" gives {4, 7}, not {4, 8}.
    return {first.position(), std::min(last.position() + last.length(), length)};
}

QString VeskRichTextController::currentParagraphText(const QTextEdit *textView)
{
    const QTextDocument &document = *textView->document();
    const int length = controllerTextLength(document);
    if (length == 0)
        return QString();
    const QTextBlock block = document.findBlock(std::min(textView->textCursor().selectionStart(), length - 1));
    // Only a paragraph followed by another has a break within the length: "one" ends at 4 of 7 and
    // gets a line feed, "two" would end at 8 and gets none.
    const bool hasBreak = block.position() + block.length() <= length;
    return block.text() + (hasBreak ? QStringLiteral("\n") : QString());
}
