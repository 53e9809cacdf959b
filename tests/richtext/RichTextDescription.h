#pragma once
#include "richtext/RichTextAttributes.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

// A plain-text description of a rich text's runs, for tests and the fuzz targets.
namespace RichTextTest {

// One line per run of equal attributes: "[attributes] text"; "¶ alignment" starts each paragraph.
// Attributes written: family, size, weight, italic, underline, strike, shift, link.
inline QString describeFormat(const QTextCharFormat &f)
{
    QStringList parts;
    const QString family = RichTextAttributes::fontFamily(f);
    if (!family.isEmpty())
        parts << family;
    if (f.hasProperty(QTextFormat::FontPointSize))
        parts << QString::number(f.fontPointSize()) + "pt";
    if (f.fontWeight() != QFont::Normal)
        parts << "w" + QString::number(f.fontWeight());
    if (f.fontItalic())
        parts << "i";
    if (f.underlineStyle() != QTextCharFormat::NoUnderline)
        parts << "u" + QString::number(int(f.underlineStyle()));
    if (f.fontStrikeOut())
        parts << "s";
    if (f.verticalAlignment() != QTextCharFormat::AlignNormal)
        parts << "v" + QString::number(int(f.verticalAlignment()));
    if (RichTextAttributes::baselineOffsetPoints(f) != 0)
        parts << "shift" + QString::number(RichTextAttributes::baselineOffsetPoints(f));
    if (!RichTextAttributes::linkTarget(f).isEmpty())
        parts << "link=" + RichTextAttributes::linkTarget(f);
    return "[" + parts.join('|') + "]";
}

// A run's format with the family and size it is shown in: its own, or the document's default font's.
inline QTextCharFormat shownFormat(const QTextDocument &document, QTextCharFormat f)
{
    const qreal size = RichTextAttributes::shownPointSize(f); // before any change
    if (RichTextAttributes::fontFamily(f).isEmpty())
        RichTextAttributes::setFontFamily(f, document.defaultFont().family());
    f.setFontPointSize(size);
    return f;
}

// `shown`: each run described with the family and size it is shown in (shownFormat).
inline QString describe(const QTextDocument &document, bool shown = false)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const auto &bf = block.blockFormat();
        lines << "¶" + (bf.hasProperty(QTextFormat::BlockAlignment)
                            ? QString::number(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                            : QString());
        QString lastFormat, text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat charFormat = it.fragment().charFormat();
            const QString format = describeFormat(shown ? shownFormat(document, charFormat) : charFormat);
            if (format != lastFormat && !text.isEmpty()) {
                lines << lastFormat + " " + text;
                text.clear();
            }
            lastFormat = format;
            text += it.fragment().text();
        }
        if (!text.isEmpty())
            lines << lastFormat + " " + text;
    }
    return lines.join('\n');
}

// The description of a text as it is shown: what storing it must keep.
inline QString describeShown(const QTextDocument &document)
{
    return describe(document, true);
}

// Every link as "text -> target", in text order.
inline QStringList links(const QTextDocument &document)
{
    QStringList found;
    QString current, target;
    auto close = [&] {
        if (!target.isEmpty())
            found << current + " -> " + target;
        current.clear();
        target.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString t = RichTextAttributes::linkTarget(it.fragment().charFormat());
            if (t != target)
                close();
            target = t;
            if (!t.isEmpty())
                current += it.fragment().text();
        }
        close();
    }
    return found;
}

// Every piece of hidden text once, in text order: "<n>: text" for a piece after character n,
// "¶<n>: text" for one at the start of paragraph n.
inline QStringList hiddenTexts(const QTextDocument &document)
{
    QStringList found;
    QStringList keys;
    const auto note = [&](const std::optional<RichTextAttributes::HiddenText> &hidden, const QString &where) {
        if (!hidden || keys.contains(hidden->key))
            return;
        keys << hidden->key;
        found << where + ": " + hidden->text;
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        note(RichTextAttributes::hiddenTextAtStart(block.blockFormat()), "¶" + QString::number(block.blockNumber()));
        for (auto it = block.begin(); !it.atEnd(); ++it)
            note(RichTextAttributes::hiddenTextAfter(it.fragment().charFormat()),
                 QString::number(it.fragment().position()));
    }
    return found;
}

} // namespace RichTextTest
