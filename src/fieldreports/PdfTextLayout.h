#pragma once
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QTextLayout>
#include <memory>

class QPainter;
class QPaintDevice;

namespace FieldReports {

// How a block of text is set: font, colour, alignment and the extra space between its lines.
struct TextStyle
{
    QFont font;
    QColor color;
    Qt::Alignment alignment = Qt::AlignLeft;
    qreal lineSpacing = 0;
};

// A string broken into lines at one width, in points of the device it is set for. Answers the
// height the whole string wants and, from an offset at a line start, the lines that fit a height and
// how many characters (UTF-16 units) they hold.
class PdfTextLayout
{
public:
    PdfTextLayout(const QString &text, const TextStyle &style, qreal width, QPaintDevice *device);
    ~PdfTextLayout();
    PdfTextLayout(const PdfTextLayout &) = delete;
    PdfTextLayout &operator=(const PdfTextLayout &) = delete;

    struct Fit
    {
        int firstLine = 0;
        int lineCount = 0;
        int characterCount = 0;
        qreal height = 0; // of the lines that fit
    };

    int length() const { return int(m_text.size()); }
    int lineCount() const;
    // The height of every line with the spacing between them.
    qreal suggestedHeight() const;
    // The lines from `offset` on whose bottoms lie within `height`.
    Fit fit(int offset, qreal height) const;
    // Draws those lines with their top at `top`, the block `width` wide from `left`.
    void draw(QPainter &painter, const Fit &fit, qreal left, qreal top) const;

private:
    QString m_text;
    TextStyle m_style;
    qreal m_width;
    std::unique_ptr<QTextLayout> m_layout;
    QVector<qreal> m_lineTops; // each line's top, from the first line's top
};

} // namespace FieldReports
