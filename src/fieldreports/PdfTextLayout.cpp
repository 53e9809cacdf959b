/*
 * Breaks a string into positioned lines once, in the constructor, and answers from those lines
 * afterwards. fit turns an offset and a height into a run of whole lines, and draw paints that
 * run, so a long text can go over several pages by adding each characterCount to the next offset.
 * m_lineTops runs parallel to the lines of m_layout. Replacing line breaks keeps the length, so
 * offsets into the caller's string hold for m_text too.
 */
#include "fieldreports/PdfTextLayout.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>

namespace FieldReports {

namespace {

// Line breaks of the text become forced breaks inside the one layout, one character for one.
QString withLineSeparators(QString text)
{
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2029))
            c = QChar::LineSeparator;
    return text;
}

constexpr qreal tolerance = 0.01;

} // namespace

// The loop compares with the untouched text, because m_text already has separators for both
// characters of a "\r\n". "a\r\nb" becomes "a", a zero-width space, a separator and "b": still
// four characters, on two lines.
PdfTextLayout::PdfTextLayout(const QString &text, const TextStyle &style, qreal width, QPaintDevice *device)
    : m_text(withLineSeparators(text)), m_style(style), m_width(width)
{
    // "\r\n" counts as one break: its "\r" stays as a zero-width character on the line it ends.
    for (qsizetype i = 0; i + 1 < m_text.size(); ++i)
        if (text.at(i) == QLatin1Char('\r') && text.at(i + 1) == QLatin1Char('\n'))
            m_text[i] = QChar(0x200B);
    QFont font = style.font;
    // Without hinting and with design metrics, glyph widths aren't rounded to the pixels of one
    // device.
    font.setHintingPreference(QFont::PreferNoHinting);
    m_layout = std::make_unique<QTextLayout>(m_text, font, device);
    QTextOption option(style.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    m_layout->setTextOption(option);
    // Keeps the shaped text after endLayout, for the calls to draw.
    m_layout->setCacheEnabled(true);
    m_layout->beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        m_lineTops.append(y);
        y += line.height() + style.lineSpacing;
    }
    m_layout->endLayout();
}

PdfTextLayout::~PdfTextLayout() = default;

int PdfTextLayout::lineCount() const
{
    return m_layout->lineCount();
}

qreal PdfTextLayout::suggestedHeight() const
{
    const int count = lineCount();
    if (count == 0)
        return 0;
    return m_lineTops.last() + m_layout->lineAt(count - 1).height();
}

PdfTextLayout::Fit PdfTextLayout::fit(int offset, qreal height) const
{
    Fit result;
    const int count = lineCount();
    int first = 0;
    // A line that ends at or before the offset is skipped: with ten characters to a line, offset
    // 10 starts at the second.
    while (first < count && m_layout->lineAt(first).textStart() + m_layout->lineAt(first).textLength() <= offset)
        ++first;
    result.firstLine = first;
    if (first >= count)
        return result;
    const qreal origin = m_lineTops[first];
    for (int i = first; i < count; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const qreal bottom = m_lineTops[i] - origin + line.height();
        if (bottom > height + tolerance)
            break;
        ++result.lineCount;
        result.characterCount += line.textLength();
        result.height = bottom;
    }
    // The fit counts from the offset itself, even when it lies inside the first line.
    if (result.lineCount > 0)
        result.characterCount -= offset - m_layout->lineAt(first).textStart();
    return result;
}

void PdfTextLayout::draw(QPainter &painter, const Fit &fit, qreal left, qreal top) const
{
    if (fit.lineCount == 0)
        return;
    painter.save();
    painter.setPen(m_style.color);
    // Lines keep their place in the whole layout, so the first line's top is taken off to make the
    // run start at `top`.
    const qreal origin = m_lineTops[fit.firstLine];
    for (int i = fit.firstLine; i < fit.firstLine + fit.lineCount; ++i)
        m_layout->lineAt(i).draw(&painter, QPointF(left, top - origin));
    painter.restore();
}

} // namespace FieldReports
