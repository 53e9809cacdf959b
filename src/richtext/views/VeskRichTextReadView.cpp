/*
 * Decodes stored RTF into a text document, styles and scales it, and shows it read-only, either
 * whole or as a few clipped lines. A click travels from the text view's mouse handlers through
 * linkClicked to clickedOnLink, which opens a link or toggles a marker on screen and in a second,
 * unscaled copy that is written back as RTF. The bytes whose display is on screen tie the parts
 * together: they let setRtfData skip work, and they decide whether a dying read view hands its
 * laid-out text view to a process-wide store. Widgets, documents and that store are used without
 * locks.
 */
#include "richtext/views/VeskRichTextReadView.h"

#include "ui/Appearance.h"
#include "ui/SlimScrollBars.h"
#include "platform/Workspace.h"
#include "richtext/RichTextAttributes.h"
#include "richtext/RtfReader.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <list>
#include <utility>
#include <vector>

namespace {

constexpr qreal readInset = 12.0;
constexpr qreal smallestShownSize = 8.0;

// Gives null both for bytes that do not decode and for a note without text, so callers treat the
// two alike and keep what they show. The limits are passed on to the reader; the snippet uses them
// to read just the start of a note.
std::unique_ptr<QTextDocument> decodedNote(const QByteArray &rtfData, const RtfReader::Limits &limits = {})
{
    auto document = RtfReader::read(rtfData, limits);
    if (!document || document->isEmpty())
        return nullptr;
    // Changes made by the code here, such as scaling, recolouring and toggling, then leave no undo
    // history behind.
    document->setUndoRedoEnabled(false);
    return document;
}

// Text views that showed a note no read view shows now, with its display as it was laid out, by
// the note's bytes, scale and label colour: a note shown again (its memory selected again) is
// neither read, styled nor laid out again. The last few, within a budget of characters; they wait,
// hidden, on a shelf that goes before the application does.
class KeptNoteViews
{
public:
    static KeptNoteViews &shared()
    {
        static KeptNoteViews kept;
        return kept;
    }

    // Hands out a matching view and drops its entry, so one view cannot be shown in two places.
    // The caller must give it a new parent, because it is still a child of the shelf. The label
    // colour is part of the match since the kept display was styled with it: after a colour change
    // the old entries no longer match.
    VeskChecklistTextView *take(const QByteArray &bytes, qreal scale)
    {
        const QRgb label = VeskRichTextSupport::labelColor().rgba();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->scale != scale || it->label != label || it->bytes != bytes)
                continue;
            // Null if the view was destroyed while it waited; the caller then carries on as if
            // nothing had been kept.
            VeskChecklistTextView *view = it->view.data();
            m_entries.erase(it);
            return view;
        }
        return nullptr;
    }

    // Takes ownership of the view: it ends up on the shelf or is deleted. The caller must already
    // have taken it out of its layout and cut its connections.
    void put(const QByteArray &bytes, qreal scale, VeskChecklistTextView *view)
    {
        // Once the application is going or gone no shelf may be created, as a widget needs a
        // living application.
        if (!QCoreApplication::instance() || QCoreApplication::closingDown()) {
            delete view;
            return;
        }
        view->hide();
        view->setParent(shelf());
        // Entries whose view has died go first, because the loop below dereferences the view of
        // each one left.
        std::erase_if(m_entries, [](const Entry &entry) { return !entry.view; });
        m_entries.push_front({bytes, scale, VeskRichTextSupport::labelColor().rgba(), view});
        qsizetype characters = 0;
        int kept = 0;
        // Walks from newest to oldest, and dropped entries still count in both totals, so whatever
        // is older than the first one dropped goes too. With notes of 2, 2 and 0.5 million
        // characters the second brings the sum to 4 million and is deleted, and so is the third.
        // The newest stays even if it exceeds the budget alone, through kept > 1.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            characters += it->view->document()->characterCount();
            if (++kept > maximumNotes || (kept > 1 && characters > maximumCharacters)) {
                delete it->view.data();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // The hidden parent that owns the waiting views, made on first use. The cleanup routine is
    // registered once and runs while the application object is being destroyed; deleting the shelf
    // deletes its children, and the QPointers in the entries turn null.
    QWidget *shelf()
    {
        if (!m_shelf) {
            m_shelf = new QWidget;
            static bool cleared = false;
            if (!std::exchange(cleared, true))
                qAddPostRoutine([] { delete KeptNoteViews::shared().m_shelf.data(); });
        }
        return m_shelf;
    }

    static constexpr int maximumNotes = 3;
    static constexpr qsizetype maximumCharacters = 3'000'000;

    struct Entry
    {
        QByteArray bytes;
        qreal scale;
        QRgb label;
        // Guarded, since the shelf owns the view and can take it along when it is deleted.
        QPointer<VeskChecklistTextView> view;
    };
    std::list<Entry> m_entries; // the most recent first
    QPointer<QWidget> m_shelf;
};

struct ReadRun
{
    QString text;
    QTextCharFormat format;
};

// The paragraphs of a text as runs of one format, adjacent equal runs joined.
std::vector<std::pair<QTextBlockFormat, std::vector<ReadRun>>> runsOf(const QTextDocument &document)
{
    // Two documents can split the same text into fragments differently; joining neighbours of
    // equal format makes the lists comparable run by run.
    std::vector<std::pair<QTextBlockFormat, std::vector<ReadRun>>> paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        std::vector<ReadRun> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!runs.empty() && runs.back().format == fragment.charFormat())
                runs.back().text += fragment.text();
            else
                runs.push_back({fragment.text(), fragment.charFormat()});
        }
        paragraphs.emplace_back(block.blockFormat(), std::move(runs));
    }
    return paragraphs;
}

bool sameRuns(const std::vector<ReadRun> &a, const std::vector<ReadRun> &b)
{
    // The form of std::equal with both ends also answers false for lists of different length, so
    // no size check is needed.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ReadRun &x, const ReadRun &y) {
        return x.text == y.text && x.format == y.format;
    });
}

// Same characters, same formats, same paragraphs.
bool sameAttributedText(const QTextDocument &a, const QTextDocument &b)
{
    // A cheap test first. Equal block counts also guarantee that the loop below can index both
    // lists with the same i.
    if (a.characterCount() != b.characterCount() || a.blockCount() != b.blockCount())
        return false;
    const auto left = runsOf(a);
    const auto right = runsOf(b);
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i].first != right[i].first || !sameRuns(left[i].second, right[i].second))
            return false;
    }
    return true;
}

// Multiplies explicit point sizes and leaves runs without one alone. At a scale of 0.5 a 20 point
// run becomes 10, while a 12 point run would become 6 and is held at 8.
void scaleFonts(QTextDocument &document, qreal scale)
{
    struct Scaled
    {
        int start;
        int end;
        QTextCharFormat format;
    };
    // The new formats are gathered before any is applied, because setting a format can split or
    // merge the fragments being walked. The positions stay valid, as formatting neither adds nor
    // removes characters.
    std::vector<Scaled> scaled;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::FontPointSize))
                continue;
            const qreal size = std::max(smallestShownSize, format.fontPointSize() * scale);
            // Read before the size changes and set again after it, so that the shift keeps its
            // value in points instead of following the font size.
            const qreal shift = RichTextAttributes::baselineOffsetPoints(format);
            format.setFontPointSize(size);
            RichTextAttributes::setBaselineOffsetPoints(format, shift);
            scaled.push_back({it.fragment().position(), it.fragment().position() + it.fragment().length(), format});
        }
    }
    QTextCursor cursor(&document);
    // One edit block makes the document report the whole change once rather than after each run.
    cursor.beginEditBlock();
    for (const Scaled &run : scaled) {
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
    cursor.endEditBlock();
}

bool isToggleTarget(const QString &target)
{
    return QUrl(target).scheme() == QLatin1String("vesk-check");
}

// Swaps one character for another in the same format. The length stays the same, so positions
// after it do not move; clickedOnLink relies on this to use one index in two documents.
void replaceCharacter(QTextDocument &document, int index, QChar replacement)
{
    const QTextCharFormat format = VeskRichTextSupport::characterFormat(document, index);
    QTextCursor cursor(&document);
    cursor.setPosition(index);
    cursor.setPosition(index + 1, QTextCursor::KeepAnchor);
    cursor.insertText(QString(replacement), format);
}

} // namespace

VeskChecklistTextView::VeskChecklistTextView(QWidget *parent) : QTextEdit(parent)
{
    // Parented to this view, so it moves and dies with it.
    m_linkLooks = new VeskRichTextSupport::LinkLooks(this);
    // A note's runs carry their own fonts: the view keeps one of its own rather than its parent's,
    // so moving it into another pane lays nothing out again.
    QFont own = QApplication::font();
    own.setResolveMask(QFont::AllPropertiesResolved);
    setFont(own);
    setReadOnly(true);
    // Must follow setReadOnly, which sets interaction flags of its own. Link flags are left out,
    // so QTextEdit does not act on links itself and mouseReleaseEvent decides what a click on one
    // does.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SlimScrollBars::apply(this);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held, and the cursor would
    // not change on plain hovering.
    viewport()->setMouseTracking(true);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
}

int VeskChecklistTextView::characterIndexAt(const QPoint &viewportPoint) const
{
    // The layout works in document coordinates, so the scroll offsets are added: a point 40 down
    // in a view scrolled by 200 is looked up at 240.
    const QPointF point = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(point, Qt::ExactHit);
}

Qt::CursorShape VeskChecklistTextView::cursorShapeAt(const QPoint &viewportPoint) const
{
    const QTextDocument *text = document();
    if (!text || text->isEmpty())
        return Qt::IBeamCursor;
    const QPointF point = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    QAbstractTextDocumentLayout *layout = text->documentLayout();
    // Only the paragraph under the point and its neighbours can hold a link's area there (a
    // marker's reaches 4 points above and below its line); they are walked in text order.
    QTextBlock first = text->findBlock(std::max(0, layout->hitTest(point, Qt::FuzzyHit)));
    if (first.previous().isValid())
        first = first.previous();
    QTextBlock end = first;
    // The end is exclusive. For a point in paragraph 5 the walk starts at 4 and stops before 7;
    // for one in the first paragraph it covers the first three.
    for (int i = 0; i < 3 && end.isValid(); ++i)
        end = end.next();
    for (QTextBlock block = first; block.isValid() && block != end; block = block.next()) {
        const QTextLayout *lines = block.layout();
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString target = RichTextAttributes::linkTarget(fragment.charFormat());
            if (target.isEmpty() || !QUrl(target).isValid() || !lines)
                continue;
            const bool toggle = isToggleTarget(target);
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            for (int i = 0; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const int lineStart = line.textStart(), lineEnd = lineStart + line.textLength();
                // Both ranges are half-open and relative to the paragraph. A link over characters
                // 5 to 12 with a line break at 10 gives two areas, 5 to 10 on the first line and
                // 10 to 12 on the next.
                if (to <= lineStart || from >= lineEnd)
                    continue;
                const qreal left = line.cursorToX(std::max(from, lineStart));
                const qreal right = line.cursorToX(std::min(to, lineEnd));
                // In right-to-left text the later character lies further left, hence the minimum
                // and the absolute width. The line's rectangle is relative to its paragraph and is
                // moved by the paragraph's origin.
                QRectF area(std::min(left, right), line.y(), std::abs(right - left), line.height());
                area.translate(origin);
                if (toggle)
                    area.adjust(-6, -4, 6, 4);
                if (area.contains(point))
                    return toggle ? Qt::ArrowCursor : Qt::PointingHandCursor;
            }
        }
    }
    return Qt::IBeamCursor;
}

void VeskChecklistTextView::updateCursor(const QPoint &viewportPoint)
{
    viewport()->setCursor(cursorShapeAt(viewportPoint));
}

void VeskChecklistTextView::mousePressEvent(QMouseEvent *event)
{
    // Remembered for mouseReleaseEvent, which needs the button and place of the press to tell a
    // click from a drag.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPoint = event->position().toPoint();
    QTextEdit::mousePressEvent(event);
}

void VeskChecklistTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // Comes after the base class, so the cursor chosen here is the last one set.
    updateCursor(event->position().toPoint());
}

void VeskChecklistTextView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class goes first so that the selection is final when it is tested below.
    QTextEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
    // A click is a left press and release closer together than the platform's drag distance. If
    // that is 10, moving 3 across and 4 down makes 7 and still counts. A release that leaves text
    // selected does not follow a link.
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && (point - m_pressPoint).manhattanLength() < QApplication::startDragDistance();
    m_pressed = false;
    if (!click || textCursor().hasSelection())
        return;
    const QString target = anchorAt(point);
    if (!target.isEmpty())
        Q_EMIT linkClicked(target, characterIndexAt(point));
}

void VeskChecklistTextView::leaveEvent(QEvent *event)
{
    viewport()->setCursor(Qt::ArrowCursor);
    QTextEdit::leaveEvent(event);
}

VeskRichTextReadView::VeskRichTextReadView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *textView = new VeskChecklistTextView(this);
    textView->document()->setDocumentMargin(readInset);
    showTextView(textView);
}

// The text view goes to the kept ones while it shows the display of known bytes.
VeskRichTextReadView::~VeskRichTextReadView()
{
    // Without bytes describing the display there is no key to find it by, so the text view is then
    // destroyed as an ordinary child.
    if (!m_hasNote || m_shownBytes.isEmpty())
        return;
    // The view must be detached here, before QWidget's destructor deletes the children still
    // parented to this widget.
    disconnect(m_textView, nullptr, this, nullptr);
    layout()->removeWidget(m_textView);
    KeptNoteViews::shared().put(m_shownBytes, m_shownScale, m_textView);
}

// Shows `textView` in place of the text view shown so far, which goes.
void VeskRichTextReadView::showTextView(VeskChecklistTextView *textView)
{
    if (m_textView) {
        // Deleting the old text view also deletes a document parented to it. On the first call,
        // from the constructor, there is none to replace.
        layout()->removeWidget(m_textView);
        delete m_textView;
    }
    m_textView = textView;
    textView->setParent(this);
    layout()->addWidget(textView);
    connect(textView, &VeskChecklistTextView::linkClicked, this,
            [this](const QString &target, int index) { clickedOnLink(target, index); });
    // A view coming from the kept ones was hidden explicitly and would stay so without this.
    textView->show();
}

// Tries the cheapest way first: the display already there, then a kept text view, then decoding
// and styling afresh. The fields are changed only after one of these succeeds, so bytes that fail
// to decode leave the previous note and its state intact.
void VeskRichTextReadView::setRtfData(const QByteArray &rtfData, qreal displayScale)
{
    // Scales within 0.001 of 1.0 count as exactly 1.0, so 1.0005 skips scaleFonts and matches a
    // display made at 1.0. Later comparisons of the scale are exact.
    const qreal scale = std::abs(displayScale - 1.0) > 0.001 ? displayScale : 1.0;
    // The same note again, or the note as the last toggle reported it: what is shown already.
    if (m_hasNote && !m_shownBytes.isEmpty() && scale == m_shownScale && rtfData == m_shownBytes) {
        m_rtfData = rtfData;
        return;
    }
    if (VeskChecklistTextView *kept = KeptNoteViews::shared().take(rtfData, scale)) {
        showTextView(kept);
        // A kept view still has the selection and scroll position it was left with; the note
        // should open at its top with nothing selected.
        kept->setTextCursor(QTextCursor(kept->document()));
        kept->verticalScrollBar()->setValue(0);
        m_rtfData = m_shownBytes = rtfData;
        m_shownScale = scale;
        m_hasNote = true;
        kept->linkLooks()->refresh();
        return;
    }
    std::unique_ptr<QTextDocument> shown = decodedNote(rtfData);
    if (!shown)
        return;
    VeskRichTextSupport::applyDisplayStyle(*shown);
    if (scale != 1.0)
        scaleFonts(*shown, scale);
    m_rtfData = rtfData;
    m_hasNote = true;
    m_shownBytes = rtfData;
    m_shownScale = scale;
    // Different bytes can give the same display. The document on screen then stays, and with it
    // the selection and scroll position; the fields above already name the new bytes.
    if (sameAttributedText(*m_textView->document(), *shown))
        return;
    // The text view deletes a text it made itself; the ones shown here go after the switch.
    QTextDocument *previous = m_textView->document();
    // Must be asked before setDocument, which may delete the previous document. Documents set
    // below have the text view as parent, unlike the one it created for itself.
    const bool shownHere = previous && previous->parent() == m_textView;
    shown->setDocumentMargin(readInset);
    // setDocument does not take ownership, so the parent does: the document lives as long as the
    // text view, also after that moves to the shelf.
    shown->setParent(m_textView);
    m_textView->setDocument(shown.release());
    if (shownHere)
        delete previous;
    m_textView->linkLooks()->refresh();
}

bool VeskRichTextReadView::clickedOnLink(const QString &target, int index)
{
    const QUrl url(target);
    if (target.isEmpty() || !url.isValid())
        return false;
    if (url.scheme() != QLatin1String("vesk-check")) {
        // Notes can hold links from any application's clipboard: only web and mail addresses open.
        Workspace::openLink(url);
        return true;
    }
    QTextDocument &shown = *m_textView->document();
    // characterCount includes the final paragraph separator: "abc" counts 4, and the valid indices
    // are 0 to 2. The check also rejects the -1 that characterIndexAt gives for a point off the
    // text.
    const int length = std::max(0, shown.characterCount() - 1);
    if (index < 0 || index >= length)
        return false;
    const std::optional<ChecklistToggle> toggle = ChecklistToggles::toggleAt(shown.toPlainText(), index);
    if (!toggle)
        return false;
    replaceCharacter(shown, index, QChar(toggle->to));
    VeskRichTextSupport::styleChecklistMarkers(shown, index, index + 1);
    m_textView->linkLooks()->refresh();
    m_shownBytes.clear(); // the shown text is the display of no stored bytes now

    // The RTF is written from a fresh decoding of the stored bytes, not from the display, so
    // display colours and scaled fonts do not get into the note. The index fits both, since
    // styling and scaling change no characters. If this copy cannot be made or written, the marker
    // stays turned on screen but no signal is sent.
    auto stored = m_hasNote ? decodedNote(m_rtfData) : nullptr;
    if (!stored || index >= stored->characterCount() - 1)
        return true;
    replaceCharacter(*stored, index, QChar(toggle->to));
    VeskRichTextSupport::styleChecklistMarkers(*stored, index, index + 1);
    const std::optional<QByteArray> bytes = VeskRichTextSupport::rtfData(*stored);
    if (!bytes)
        return true;
    // The display is now that of the reported bytes: the owner storing them and handing them back
    // finds it shown already.
    m_shownBytes = *bytes;
    Q_EMIT rtfChanged(*bytes, *toggle);
    return true;
}

// Starts with an empty document, so the other methods have one to work on even if the bytes do not
// decode. A line limit below 1 is raised to 1.
VeskRichTextSnippet::VeskRichTextSnippet(const QByteArray &rtfData, int maximumLines, QWidget *parent)
    : QWidget(parent), m_text(std::make_unique<QTextDocument>()), m_maximumLines(std::max(1, maximumLines))
{
    m_text->setDocumentMargin(0);
    // The width is left to the surrounding layout, and mouse events pass through to the widget
    // beneath.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setRtfData(rtfData);
}

VeskRichTextSnippet::~VeskRichTextSnippet() = default;

void VeskRichTextSnippet::setRtfData(const QByteArray &rtfData)
{
    // Two lines of a card never need more than the note's first few thousand characters.
    RtfReader::Limits firstPart;
    firstPart.maxCharacters = 4000;
    auto decoded = decodedNote(rtfData, firstPart);
    if (!decoded)
        return;
    m_text = std::move(decoded);
    m_text->setDocumentMargin(0);
    recolour();
}

QString VeskRichTextSnippet::text() const
{
    return m_text->toPlainText();
}

// Merges just the foreground into the text, leaving fonts and other formatting as decoded. It runs
// after each successful decoding and on palette changes, since the colour is stored in the
// document itself.
void VeskRichTextSnippet::recolour()
{
    const QColor secondary = NolvarisTheme::of(this).secondary;
    QTextCursor all(m_text.get());
    all.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(secondary);
    all.mergeCharFormat(colour);
    update();
}

void VeskRichTextSnippet::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        recolour();
    QWidget::changeEvent(event);
}

QSize VeskRichTextSnippet::sizeHint() const
{
    return QSize(0, 32);
}

QSize VeskRichTextSnippet::minimumSizeHint() const
{
    return QSize(0, 32);
}

namespace {

struct SnippetLine
{
    QTextBlock block;
    QTextLine line;
};

// Lays the text out at the given width, at least 1, and collects lines until the limit. The cut
// flag is set only when a further line turns up: with a limit of 2, a text of exactly two lines is
// not cut, one of three is. The lines refer to the document's layout, so use them before its text
// or width changes.
std::vector<SnippetLine> snippetLines(QTextDocument &text, int width, int maximumLines, bool &cut)
{
    text.setTextWidth(std::max(1, width));
    QAbstractTextDocumentLayout *laidOut = text.documentLayout();
    std::vector<SnippetLine> shown;
    cut = false;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        laidOut->blockBoundingRect(block); // lays the paragraph out
        QTextLayout *layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            if (int(shown.size()) == maximumLines) {
                cut = true;
                return shown;
            }
            shown.push_back({block, layout->lineAt(i)});
        }
    }
    return shown;
}

} // namespace

// Sets the shared document to the given width. Painting is not disturbed by this, as paintEvent
// lays the text out again at the widget's own width.
QStringList VeskRichTextSnippet::visibleLines(int width) const
{
    bool cut = false;
    const auto lines = snippetLines(*m_text, width, m_maximumLines, cut);
    QStringList result;
    for (const SnippetLine &shown : lines)
        result << shown.block.text().mid(shown.line.textStart(), shown.line.textLength()).trimmed();
    if (cut && !result.isEmpty())
        result.last() += QStringLiteral("\u2026");
    return result;
}

// Lets the document layout draw the text under a clip that hides whatever lies past the last shown
// line, then adds the ellipsis by hand. With a document margin of 0, document and widget
// coordinates coincide.
void VeskRichTextSnippet::paintEvent(QPaintEvent *)
{
    bool cut = false;
    const auto lines = snippetLines(*m_text, width(), m_maximumLines, cut);
    if (lines.empty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout *layout = m_text->documentLayout();
    const SnippetLine &last = lines.back();
    const QPointF lastOrigin = layout->blockBoundingRect(last.block).topLeft();
    const qreal bottom = lastOrigin.y() + last.line.y() + last.line.height();
    // The ellipsis takes the font at the start of the last line if that has a point size, and
    // otherwise the paragraph's own character font.
    QFont ellipsisFont = last.block.charFormat().font();
    if (const QTextCharFormat f = VeskRichTextSupport::characterFormat(*m_text, last.block.position() + last.line.textStart());
        f.hasProperty(QTextFormat::FontPointSize))
        ellipsisFont = f.font();
    const qreal ellipsisWidth = QFontMetricsF(ellipsisFont).horizontalAdvance(QStringLiteral("\u2026"));
    const qreal lineRight = last.line.naturalTextWidth() + last.line.x();
    // Leaves room for the ellipsis. In a width of 200 with an ellipsis of 10, a line ending at 196
    // is cut at 190, while one ending at 120 is followed by the ellipsis at 120.
    const qreal cutAt = cut ? std::min(lineRight, width() - ellipsisWidth) : width();

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, NolvarisTheme::of(this).secondary);
    painter.save();
    // Two rectangles: full width for the lines above, and the last line only as far as cutAt.
    QPainterPath visible;
    visible.addRect(QRectF(0, 0, width(), lastOrigin.y() + last.line.y()));
    visible.addRect(QRectF(0, lastOrigin.y() + last.line.y(), cutAt, last.line.height()));
    painter.setClipPath(visible.simplified());
    context.clip = QRectF(0, 0, width(), bottom);
    layout->draw(&painter, context);
    // Lifts the clip, which would otherwise swallow the ellipsis drawn to the right of cutAt.
    painter.restore();
    if (cut) {
        painter.setFont(ellipsisFont);
        painter.setPen(NolvarisTheme::of(this).secondary);
        painter.drawText(QPointF(cutAt, lastOrigin.y() + last.line.y() + last.line.ascent()), QStringLiteral("\u2026"));
    }
}
