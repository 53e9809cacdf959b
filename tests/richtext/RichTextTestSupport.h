/*
 * Loads sample documents and looks up character formats for the rich-text tests.
 */
#pragma once
#include "richtext/RichTextDescription.h"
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
    // A sample that cannot be opened yields empty bytes, so the caller's own expectations have to
    // catch it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The format of the character at `position`.
inline QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position))
            return it.fragment().charFormat();
    // A position outside every fragment, such as a paragraph's end, gives a default format.
    return {};
}

} // namespace RichTextTest
