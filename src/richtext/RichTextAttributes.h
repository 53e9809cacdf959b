#pragma once
#include <QRandomGenerator>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <optional>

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

// The longest link target that is stored; a longer one is no link.
inline constexpr qsizetype maxLinkTargetLength = 8000;

// A link target as the RTF coding keeps it: without control characters, paragraph separators and
// object markers, without surrounding white space, and empty (no link) when too long. The reader
// and the writer both use it, so a written link reads back as the same link.
inline QString storedLinkTarget(const QString &target)
{
    if (target.isEmpty())
        return target;
    QString kept = target;
    kept.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x2029 || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1;
    });
    kept = kept.trimmed();
    return kept.size() <= maxLinkTargetLength ? kept : QString();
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

// The size in points a run is shown at: its own, else what its document's default font gives it
// (a relative size included); a size in pixels is turned into points at the screen's resolution,
// as text is laid out. `format` must be as its document holds it (unchanged since), which resolves
// its font against the default one. 0 when nothing gives a size.
qreal shownPointSize(const QTextCharFormat &format);

// The family once more as plain text. Qt 6.4 hashes every family list alike, so without it a text
// with thousands of families searches its formats one by one on every change. Nothing reads it.
inline constexpr int FontFamilyHashKey = QTextFormat::UserProperty + 0x5602;

inline void setFontFamily(QTextCharFormat &format, const QString &family)
{
    format.setFontFamilies(QStringList{family});
    format.setProperty(FontFamilyHashKey, family);
}

// Hidden text (RTF's \v) is neither shown nor part of the note's plain text: each piece rides on
// the character before it, or on its paragraph when it opens the paragraph, and the writer puts it
// back there. A piece carries a key of its own, so text that takes over that character's format
// (typing on after it, a copy of it) does not write it twice.
struct HiddenText
{
    QString key;
    QString text; // paragraph breaks inside it are line feeds
    bool operator==(const HiddenText &) const = default;
};

inline constexpr int HiddenTextAfter = QTextFormat::UserProperty + 0x5603;
inline constexpr int HiddenTextAfterKey = QTextFormat::UserProperty + 0x5604;
inline constexpr int HiddenTextAtStart = QTextFormat::UserProperty + 0x5605;
inline constexpr int HiddenTextAtStartKey = QTextFormat::UserProperty + 0x5606;

inline QString newHiddenTextKey()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

inline std::optional<HiddenText> hiddenText(const QTextFormat &format, int textProperty, int keyProperty)
{
    if (!format.hasProperty(textProperty))
        return std::nullopt;
    return HiddenText{format.stringProperty(keyProperty), format.stringProperty(textProperty)};
}

// The hidden text after a character.
inline std::optional<HiddenText> hiddenTextAfter(const QTextCharFormat &format)
{
    return hiddenText(format, HiddenTextAfter, HiddenTextAfterKey);
}

inline void setHiddenTextAfter(QTextCharFormat &format, const HiddenText &hidden)
{
    format.setProperty(HiddenTextAfter, hidden.text);
    format.setProperty(HiddenTextAfterKey, hidden.key);
}

// The hidden text at the start of a paragraph.
inline std::optional<HiddenText> hiddenTextAtStart(const QTextBlockFormat &format)
{
    return hiddenText(format, HiddenTextAtStart, HiddenTextAtStartKey);
}

inline void setHiddenTextAtStart(QTextBlockFormat &format, const HiddenText &hidden)
{
    format.setProperty(HiddenTextAtStart, hidden.text);
    format.setProperty(HiddenTextAtStartKey, hidden.key);
}

} // namespace RichTextAttributes
