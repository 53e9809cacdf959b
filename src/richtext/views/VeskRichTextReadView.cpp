#include "richtext/views/VeskRichTextReadView.h"

#include "app/Appearance.h"
#include "platform/Workspace.h"
#include "richtext/RichTextAttributes.h"
#include "richtext/RichTextError.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/RichTextEditing.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <vector>

namespace {

constexpr qreal readInset = 12.0;
constexpr qreal smallestShownSize = 8.0;

std::unique_ptr<QTextDocument> decodedNote(const QByteArray &rtfData)
{
    try {
        auto document = VeskRichTextSupport::attributedString(rtfData);
        if (!document || document->isEmpty())
            return nullptr;
        document->setUndoRedoEnabled(false);
        return document;
    } catch (const RichTextError &) {
        return nullptr;
    }
}

struct ReadRun
{
    QString text;
    QTextCharFormat format;
};

// The paragraphs of a text as runs of one format, adjacent equal runs joined.
std::vector<std::pair<QTextBlockFormat, std::vector<ReadRun>>> runsOf(const QTextDocument &document)
{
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
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ReadRun &x, const ReadRun &y) {
        return x.text == y.text && x.format == y.format;
    });
}

// Same characters, same formats, same paragraphs.
bool sameAttributedText(const QTextDocument &a, const QTextDocument &b)
{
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

void scaleFonts(QTextDocument &document, qreal scale)
{
    struct Scaled
    {
        int start;
        int end;
        QTextCharFormat format;
    };
    std::vector<Scaled> scaled;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::FontPointSize))
                continue;
            const qreal size = std::max(smallestShownSize, format.fontPointSize() * scale);
            const qreal shift = RichTextAttributes::baselineOffsetPoints(format);
            format.setFontPointSize(size);
            RichTextAttributes::setBaselineOffsetPoints(format, shift);
            scaled.push_back({it.fragment().position(), it.fragment().position() + it.fragment().length(), format});
        }
    }
    QTextCursor cursor(&document);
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
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
}

int VeskChecklistTextView::characterIndexAt(const QPoint &viewportPoint) const
{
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
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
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
                if (to <= lineStart || from >= lineEnd)
                    continue;
                const qreal left = line.cursorToX(std::max(from, lineStart));
                const qreal right = line.cursorToX(std::min(to, lineEnd));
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
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPoint = event->position().toPoint();
    QTextEdit::mousePressEvent(event);
}

void VeskChecklistTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    updateCursor(event->position().toPoint());
}

void VeskChecklistTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    const QPoint point = event->position().toPoint();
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
    m_textView = new VeskChecklistTextView(this);
    m_textView->document()->setDocumentMargin(readInset);
    layout->addWidget(m_textView);
    connect(m_textView, &VeskChecklistTextView::linkClicked, this,
            [this](const QString &target, int index) { clickedOnLink(target, index); });
}

void VeskRichTextReadView::setRtfData(const QByteArray &rtfData, qreal displayScale)
{
    auto shown = decodedNote(rtfData);
    if (!shown)
        return;
    m_rtfData = rtfData;
    m_hasNote = true;
    VeskRichTextSupport::applyDisplayStyle(*shown);
    if (std::abs(displayScale - 1.0) > 0.001)
        scaleFonts(*shown, displayScale);
    if (sameAttributedText(*m_textView->document(), *shown))
        return;
    // The text view deletes a text it made itself; the ones shown here go after the switch.
    QTextDocument *previous = m_textView->document();
    const bool shownHere = previous && previous->parent() == m_textView;
    shown->setDocumentMargin(readInset);
    shown->setParent(m_textView);
    m_textView->setDocument(shown.release());
    if (shownHere)
        delete previous;
    VeskRichTextSupport::showLinksInLinkColour(*m_textView);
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
    const int length = std::max(0, shown.characterCount() - 1);
    if (index < 0 || index >= length)
        return false;
    const std::optional<ChecklistToggle> toggle = ChecklistToggles::toggleAt(shown.toPlainText(), index);
    if (!toggle)
        return false;
    replaceCharacter(shown, index, QChar(toggle->to));
    VeskRichTextSupport::styleChecklistMarkers(shown);
    VeskRichTextSupport::showLinksInLinkColour(*m_textView);

    auto stored = m_hasNote ? decodedNote(m_rtfData) : nullptr;
    if (!stored || index >= stored->characterCount() - 1)
        return true;
    replaceCharacter(*stored, index, QChar(toggle->to));
    VeskRichTextSupport::styleChecklistMarkers(*stored);
    const std::optional<QByteArray> bytes = VeskRichTextSupport::rtfData(*stored);
    if (!bytes)
        return true;
    Q_EMIT rtfChanged(*bytes, *toggle);
    return true;
}

VeskRichTextSnippet::VeskRichTextSnippet(const QByteArray &rtfData, int maximumLines, QWidget *parent)
    : QWidget(parent), m_text(std::make_unique<QTextDocument>()), m_maximumLines(std::max(1, maximumLines))
{
    m_text->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setRtfData(rtfData);
}

VeskRichTextSnippet::~VeskRichTextSnippet() = default;

void VeskRichTextSnippet::setRtfData(const QByteArray &rtfData)
{
    auto decoded = decodedNote(rtfData);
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
    QFont ellipsisFont = last.block.charFormat().font();
    if (const QTextCharFormat f = VeskRichTextSupport::characterFormat(*m_text, last.block.position() + last.line.textStart());
        f.hasProperty(QTextFormat::FontPointSize))
        ellipsisFont = f.font();
    const qreal ellipsisWidth = QFontMetricsF(ellipsisFont).horizontalAdvance(QStringLiteral("\u2026"));
    const qreal lineRight = last.line.naturalTextWidth() + last.line.x();
    const qreal cutAt = cut ? std::min(lineRight, width() - ellipsisWidth) : width();

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, NolvarisTheme::of(this).secondary);
    painter.save();
    QPainterPath visible;
    visible.addRect(QRectF(0, 0, width(), lastOrigin.y() + last.line.y()));
    visible.addRect(QRectF(0, lastOrigin.y() + last.line.y(), cutAt, last.line.height()));
    painter.setClipPath(visible.simplified());
    context.clip = QRectF(0, 0, width(), bottom);
    layout->draw(&painter, context);
    painter.restore();
    if (cut) {
        painter.setFont(ellipsisFont);
        painter.setPen(NolvarisTheme::of(this).secondary);
        painter.drawText(QPointF(cutAt, lastOrigin.y() + last.line.y() + last.line.ascent()), QStringLiteral("\u2026"));
    }
}
