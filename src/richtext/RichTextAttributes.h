#pragma once
#include <QString>
#include <QTextCharFormat>

// Character attributes of notes that Qt's text formats do not name directly.
namespace RichTextAttributes {

// Baseline offset in points (negative lowers the text). Qt's own baseline offset is a percentage
// of the font height; both are kept so views render the shift and the writer stores the points.
inline constexpr int BaselineOffsetPoints = QTextFormat::UserProperty + 0x5601;

inline qreal baselineOffsetPoints(const QTextCharFormat &format)
{
    return format.hasProperty(BaselineOffsetPoints) ? format.doubleProperty(BaselineOffsetPoints) : 0.0;
}

inline void setBaselineOffsetPoints(QTextCharFormat &format, qreal points)
{
    if (points == 0) {
        format.clearProperty(BaselineOffsetPoints);
        format.clearProperty(QTextFormat::TextBaselineOffset);
        return;
    }
    format.setProperty(BaselineOffsetPoints, points);
    const qreal size = format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : 12.0;
    format.setBaselineOffset(size > 0 ? points / size * 100.0 : 0.0);
}

// The link target of a run, kept as text; empty when the run is no link.
inline QString linkTarget(const QTextCharFormat &format)
{
    return format.isAnchor() ? format.anchorHref() : QString();
}

inline void setLinkTarget(QTextCharFormat &format, const QString &target)
{
    format.setAnchor(true);
    format.setAnchorHref(target);
}

inline void clearLink(QTextCharFormat &format)
{
    format.clearProperty(QTextFormat::IsAnchor);
    format.clearProperty(QTextFormat::AnchorHref);
}

// The first family of a run's font, or empty when the run names none.
inline QString fontFamily(const QTextCharFormat &format)
{
    const QVariant families = format.property(QTextFormat::FontFamilies);
    if (families.isValid()) {
        const QStringList list = families.toStringList();
        return list.isEmpty() ? QString() : list.first();
    }
    return QString();
}

inline void setFontFamily(QTextCharFormat &format, const QString &family)
{
    format.setFontFamilies(QStringList{family});
}

} // namespace RichTextAttributes
