// Decoding and encoding of rich-text notes of about 1 KB, 100 KB and 5 MB of RTF; the 5 MB note
// holds a 2 MB picture that the reader skips. Then the shapes that once grew much faster than
// their text: a long checklist in one paragraph, thousands of bare domains in one paragraph, and
// a note with thousands of fonts; each should display and encode within 200 ms.
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/RichTextAttributes.h"
#include "BenchSupport.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <benchmark/benchmark.h>

#include <map>

namespace {

// Each benchmark asks note() or shape() for the RTF bytes it works on; the first request builds
// them and later ones reuse them, before the timed loop starts. Notes come from makeNote, which
// repeats five kinds of paragraph until the wanted size is nearly reached, and shapes come from
// one builder each. Decoding benchmarks then read those bytes in the loop, while encoding
// benchmarks first turn them into a document and time only the way back. The rates are counted in
// RTF bytes in both directions, so rows over the same note compare directly.
void addParagraphs(QTextDocument &document, int count)
{
    QTextCursor cursor(&document);
    // A new cursor stands at position 0, so without this move the paragraphs would go in front of
    // text already there.
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat body;
    RichTextAttributes::setFontFamily(body, QStringLiteral("DejaVu Sans"));
    body.setFontPointSize(15);
    QTextCharFormat bold = body;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italic = body;
    italic.setFontItalic(true);
    QTextCharFormat link = body;
    link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat heading = body;
    heading.setFontPointSize(22);
    heading.setFontWeight(QFont::DemiBold);
    for (int i = 0; i < count; ++i) {
        // A new QTextDocument already has one empty block. The first paragraph fills it, so
        // `count` paragraphs make `count` blocks with no blank one on top.
        if (!document.isEmpty())
            cursor.insertBlock();
        switch (i % 5) {
        case 0:
            cursor.insertText(QStringLiteral("Section %1 — plans for the week").arg(i), heading);
            break;
        case 1:
            cursor.insertText(QStringLiteral("☐ "), body);
            cursor.insertText(QStringLiteral("Call the garage about the brakes, then book.example.com/slots"), body);
            break;
        case 2:
            cursor.insertText(QStringLiteral("We met at the café in Zürich; "), body);
            cursor.insertText(QStringLiteral("remember"), bold);
            cursor.insertText(QStringLiteral(" the receipt and "), body);
            cursor.insertText(QStringLiteral("the photos"), italic);
            cursor.insertText(QStringLiteral(" from the trip. "), body);
            // The one link format is given a new address on each turn, so paragraph 2 points to
            // trip/2 and paragraph 7 to trip/7.
            RichTextAttributes::setLinkTarget(link, QStringLiteral("https://example.org/trip/%1").arg(i));
            cursor.insertText(QStringLiteral("Trip page"), link);
            break;
        case 3:
            cursor.insertText(QStringLiteral("☑ "), body);
            // Braces and the backslash are RTF syntax and the emoji lies outside the 16-bit range,
            // so this line takes the writer and the reader through their escapes.
            cursor.insertText(QStringLiteral("Pay the rent {due} \\ before Friday 😀"), body);
            break;
        default:
            cursor.insertText(QStringLiteral("Plain notes about nothing in particular, long enough to wrap once "
                                             "or twice in the preview pane of the main window."),
                              body);
            break;
        }
    }
}

// A note whose RTF is about `size` bytes; with `picture`, 40% of it is a hex-coded picture.
QByteArray makeNote(qsizetype size, bool picture)
{
    // For 5 MB this is 5,242,880 * 6 / 10 = 3,145,728 bytes of text, which leaves 2,097,152 for
    // the picture.
    const qsizetype textBytes = picture ? size * 6 / 10 : size;
    QTextDocument probe;
    addParagraphs(probe, 50);
    // Fifty paragraphs are ten rounds of the five kinds, so the average weighs each kind equally.
    // The RTF header is spread over them too, which makes the resulting size approximate.
    const double perParagraph = double(RtfWriter::write(probe).size()) / 50;
    QTextDocument document;
    addParagraphs(document, std::max(1, int(textBytes / perParagraph)));
    QByteArray rtf = RtfWriter::write(document);
    if (picture) {
        // Measured from the text really written, not from the planned share, so the picture also
        // evens out an estimate that was off.
        const qsizetype pictureBytes = size - rtf.size();
        QByteArray group = "{\\*\\shppict{\\pict\\pngblip\\picw640\\pich480 ";
        group.reserve(pictureBytes + 64);
        static const char hex[] = "0123456789abcdef";
        // The group's length, not `i`, ends the loop, because the opening words and the line
        // breaks count as well. The 2 bytes kept back are for the closing braces.
        for (qsizetype i = 0; group.size() < pictureBytes - 2; ++i) {
            // 7 and 16 share no factor, so the index visits all sixteen digits before it repeats:
            // 0, 7, 14, 5 give "07e5".
            group += hex[(i * 7) & 15];
            if (i % 128 == 127)
                group += '\n';
        }
        group += "}}";
        // The group goes in just before a control word that starts with \par, so it cannot split
        // another control word or an escape.
        const qsizetype middle = rtf.indexOf("\\par", rtf.size() / 2);
        rtf.insert(middle, group);
    }
    return rtf;
}

// A std::map never moves its entries, so the references the benchmarks hold stay valid while notes
// of other sizes are added. Only sizes from 5 MB up get a picture.
const QByteArray &note(int64_t size)
{
    static std::map<int64_t, QByteArray> notes;
    auto it = notes.find(size);
    if (it == notes.end())
        it = notes.emplace(size, makeNote(size, size >= 5 * 1024 * 1024)).first;
    return it->second;
}

// Call this after the timed loop, when the iteration count is final.
void setCounters(benchmark::State &state, const QByteArray &bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["rtf_bytes"] = double(bytes.size());
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray &bytes = note(state.range(0));
    for (auto _ : state) {
        auto document = VeskRichTextSupport::attributedString(bytes);
        benchmark::DoNotOptimize(document.get());
    }
    setCounters(state, bytes);
}

void BM_DisplayString(benchmark::State &state)
{
    const QByteArray &bytes = note(state.range(0));
    for (auto _ : state) {
        auto document = VeskRichTextSupport::displayAttributedString(bytes, QString());
        benchmark::DoNotOptimize(document.get());
    }
    setCounters(state, bytes);
}

void BM_Encode(benchmark::State &state)
{
    const QByteArray &bytes = note(state.range(0));
    const auto document = VeskRichTextSupport::attributedString(bytes);
    for (auto _ : state) {
        auto encoded = VeskRichTextSupport::rtfData(*document);
        benchmark::DoNotOptimize(encoded);
    }
    setCounters(state, bytes);
}

// Calls the writer directly on the document BM_Encode uses, which sets the writer alone beside the
// whole of rtfData.
void BM_WriteOnly(benchmark::State &state)
{
    const QByteArray &bytes = note(state.range(0));
    const auto document = VeskRichTextSupport::attributedString(bytes);
    for (auto _ : state) {
        auto encoded = RtfWriter::write(*document);
        benchmark::DoNotOptimize(encoded);
    }
    setCounters(state, bytes);
}

// One paragraph of `lines` checklist lines joined by line separators, as the editor stores it.
QByteArray longChecklist(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i) {
        // A line separator breaks the line but stays inside the block. A '\n' would make
        // insertText start a new paragraph and the shape would be lost.
        if (i > 0)
            text += QChar::LineSeparator;
        text += (i % 3 == 0 ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + QStringLiteral("Item %1 of the list").arg(i);
    }
    QTextDocument document;
    QTextCharFormat body;
    RichTextAttributes::setFontFamily(body, QStringLiteral("DejaVu Sans"));
    body.setFontPointSize(15);
    QTextCursor(&document).insertText(text, body);
    return *VeskRichTextSupport::rtfData(document);
}

// One paragraph holding `count` bare domains between words, as the editor stores it.
QByteArray longParagraph(int count)
{
    // arg() replaces both %1 markers at once, so the first domain is host0.example.com/p/0.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("see host%1.example.com/p/%1 and ").arg(i);
    QTextDocument document;
    QTextCursor(&document).insertText(text);
    return *VeskRichTextSupport::rtfData(document);
}

// About 830 KB of RTF whose runs cycle through `fonts` font families at several sizes, as a note
// pasted from a word processor may be.
QByteArray manyFonts(int fonts)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    // 4096 fonts give 4096 * 43 / 50 = 3522 paragraphs, or 14,088 runs of four to a paragraph.
    for (int i = 0; i < fonts * 43 / 50; ++i) {
        if (i > 0)
            cursor.insertBlock();
        for (int part = 0; part < 4; ++part) {
            // The four parts start a quarter of the fonts apart. With 4096 fonts, paragraph 0 uses
            // families 0, 1024, 2048 and 3072, and over the whole note every family occurs.
            const int family = (i + part * fonts / 4) % fonts;
            QTextCharFormat run;
            RichTextAttributes::setFontFamily(run, QStringLiteral("Family %1").arg(family));
            run.setFontPointSize(10 + (i + part) % 7);
            if (part == 2)
                run.setFontWeight(QFont::Bold);
            cursor.insertText(QStringLiteral("words of part %1 in paragraph %2, ").arg(part).arg(i), run);
        }
    }
    return RtfWriter::write(document);
}

enum Shape { LongChecklist, LongParagraph, ManyFonts };

const QByteArray &shape(int64_t which)
{
    static std::map<int64_t, QByteArray> notes;
    auto it = notes.find(which);
    if (it == notes.end()) {
        const QByteArray bytes = which == LongChecklist ? longChecklist(8000)
                                 : which == LongParagraph ? longParagraph(8000)
                                                          : manyFonts(4096);
        it = notes.emplace(which, bytes).first;
    }
    return it->second;
}

// The counts in these labels are written by hand, so change them together with the arguments in
// shape().
const char *shapeName(int64_t which)
{
    return which == LongChecklist ? "checklist_8000_lines" : which == LongParagraph ? "domains_8000" : "fonts_4096";
}

void BM_ShapeDisplay(benchmark::State &state)
{
    const QByteArray &bytes = shape(state.range(0));
    for (auto _ : state) {
        auto document = VeskRichTextSupport::displayAttributedString(bytes, QString());
        benchmark::DoNotOptimize(document.get());
    }
    state.SetLabel(shapeName(state.range(0)));
    setCounters(state, bytes);
}

// Encoding what the editor shows: the display string of the note.
void BM_ShapeEncode(benchmark::State &state)
{
    const QByteArray &bytes = shape(state.range(0));
    const auto document = VeskRichTextSupport::displayAttributedString(bytes, QString());
    for (auto _ : state) {
        auto encoded = VeskRichTextSupport::rtfData(*document);
        benchmark::DoNotOptimize(encoded);
    }
    state.SetLabel(shapeName(state.range(0)));
    setCounters(state, bytes);
}

void shapes(benchmark::internal::Benchmark *b)
{
    b->Arg(LongChecklist)->Arg(LongParagraph)->Arg(ManyFonts)->Unit(benchmark::kMillisecond);
}

// The largest size equals the limit in note() at which a picture is added; a smaller one would be
// text only.
void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1024)->Arg(100 * 1024)->Arg(5 * 1024 * 1024)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_Decode)->Apply(sizes);
BENCHMARK(BM_DisplayString)->Apply(sizes);
BENCHMARK(BM_Encode)->Apply(sizes);
BENCHMARK(BM_WriteOnly)->Apply(sizes);
BENCHMARK(BM_ShapeDisplay)->Apply(shapes);
BENCHMARK(BM_ShapeEncode)->Apply(shapes);

int main(int argc, char **argv)
{
    // Comes before the application object exists, because Qt chooses its platform plugin while
    // constructing it.
    benchsupport::preferOffscreen();
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
