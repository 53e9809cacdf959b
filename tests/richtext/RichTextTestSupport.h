#pragma once
#include "richtext/RichTextAttributes.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTextBlock>
#include <QTextDocument>
#include <memory>
#include <ostream>

namespace RichTextTest {

inline QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(NOLVARIS_TEST_DATA "/rtf/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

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

inline QString describe(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const auto &bf = block.blockFormat();
        lines << "¶" + (bf.hasProperty(QTextFormat::BlockAlignment)
                            ? QString::number(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                            : QString());
        QString lastFormat, text;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QString format = describeFormat(it.fragment().charFormat());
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

// The format of the character at `position`.
inline QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position))
            return it.fragment().charFormat();
    return {};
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

} // namespace RichTextTest
