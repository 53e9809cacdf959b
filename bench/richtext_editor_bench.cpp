// Latency of one keystroke in the rich-text editor on notes of about 1k, 20k and 100k characters:
// the restyle that runs after every change on its own, and a whole keystroke (insertion, restyle,
// the owner's notification) typed into the middle of the note. The goal is 16 ms at 20k.
#include "richtext/RichTextAttributes.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

// A note as people write them: headings, checklists with addresses, bold and italic words, links.
void writeNote(QTextDocument &note, int characters)
{
    QTextCursor cursor(&note);
    QTextCharFormat body;
    body.setFontPointSize(15);
    QTextCharFormat bold = body;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat heading = body;
    heading.setFontPointSize(22);
    heading.setFontWeight(QFont::DemiBold);
    for (int i = 0; note.characterCount() < characters; ++i) {
        if (i > 0)
            cursor.insertBlock();
        switch (i % 4) {
        case 0: cursor.insertText(QStringLiteral("Week %1 plans").arg(i), heading); break;
        case 1: cursor.insertText(QStringLiteral("\u2610 call the garage, then book.example.com/slots"), body); break;
        case 2:
            cursor.insertText(QStringLiteral("We met at the caf\u00e9; "), body);
            cursor.insertText(QStringLiteral("remember"), bold);
            cursor.insertText(QStringLiteral(" the receipt, see https://example.org/trip/%1 later.").arg(i), body);
            break;
        default: cursor.insertText(QStringLiteral("\u2611 pay the rent before Friday"), body); break;
        }
    }
}

struct EditorOnNote
{
    explicit EditorOnNote(int characters)
    {
        writeNote(note, characters);
        editor.resize(860, 500);
        editor.show();
        QApplication::processEvents();
        QTextCursor middle(&note);
        middle.setPosition(note.characterCount() / 2);
        middle.movePosition(QTextCursor::EndOfWord);
        editor.textView()->setTextCursor(middle);
    }
    QTextDocument note;
    VeskRichTextController controller;
    VeskRichTextEditor editor{&note, &controller};
};

void sendKey(QWidget *target, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

void BM_Restyle(benchmark::State &state)
{
    EditorOnNote fixture(int(state.range(0)));
    for (auto _ : state)
        Q_EMIT fixture.editor.textView()->textChanged();
    state.counters["characters"] = fixture.note.characterCount();
}

void BM_Keystroke(benchmark::State &state)
{
    EditorOnNote fixture(int(state.range(0)));
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            sendKey(fixture.editor.textView(), Qt::Key_X, QStringLiteral("x"));
        else
            sendKey(fixture.editor.textView(), Qt::Key_Backspace, QString());
        insert = !insert;
    }
    state.counters["characters"] = fixture.note.characterCount();
}

void noteSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Restyle)->Apply(noteSizes);
BENCHMARK(BM_Keystroke)->Apply(noteSizes);

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
