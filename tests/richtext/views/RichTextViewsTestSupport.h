/*
 * Drives a QTextEdit with key events and cursor selections, so tests go through the view's own
 * event handling instead of editing the document. Typing becomes one press and release for each
 * character, and caret and selection both go through `select`.
 */
#pragma once
#include "richtext/RichTextAttributes.h"
#include "richtext/RichTextTestSupport.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// Typing, keys and selections on a text view, as the user makes them.
namespace RichTextViewsTest {

inline void pressKey(QWidget *target, int key, const QString &text = QString(),
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // `sendEvent` delivers before it returns, so the events can live on the stack and the effect
    // is there for the next line.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

inline void typeText(QTextEdit *textView, const QString &text)
{
    for (const QChar c : text) {
        // Both "b" and "B" give Key_B, as the case travels in the text; a digit or an accented
        // letter gives key 0 and only its text.
        if (c == u'\n')
            pressKey(textView, Qt::Key_Return, QStringLiteral("\r"));
        else
            pressKey(textView, (c.unicode() < 128 && c.isLetter()) ? Qt::Key_A + (c.toUpper().unicode() - 'A') : 0, QString(c));
    }
}

inline void select(QTextEdit *textView, int from, int to)
{
    QTextCursor cursor(textView->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    textView->setTextCursor(cursor);
}

inline void caretAt(QTextEdit *textView, int position)
{
    select(textView, position, position);
}

// The format of the character at `position`.
inline QTextCharFormat charAt(const QTextDocument &document, int position)
{
    return RichTextTest::formatAt(document, position);
}

} // namespace RichTextViewsTest
