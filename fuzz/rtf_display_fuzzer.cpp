// libFuzzer target for the way a note travels: its display string is encoded and loaded again.
// Every input must load without a crash, a hang or a sanitizer report; the note loaded from the
// encoded bytes must look the same (text, fonts, sizes, styles, alignment, links; text that named no
// font names the one it was shown in) and encode to the same bytes.
#include "richtext/RichTextDescription.h"
#include "richtext/VeskRichTextSupport.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rtf_display_fuzzer";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto shown = VeskRichTextSupport::displayAttributedString(bytes, QStringLiteral("plain"));
    const auto encoded = VeskRichTextSupport::rtfData(*shown);
    if (!encoded) {
        if (!shown->toPlainText().isEmpty()) {
            fprintf(stderr, "a note with text encoded to nothing\n");
            abort();
        }
        return 0;
    }
    const auto again = VeskRichTextSupport::displayAttributedString(encoded, QString());
    const QString before = RichTextTest::describeShown(*shown), after = RichTextTest::describe(*again);
    if (before != after) {
        fprintf(stderr, "the note changed in an encode and load:\n%s\n--\n%s\n", qPrintable(before), qPrintable(after));
        abort();
    }
    const auto twice = VeskRichTextSupport::rtfData(*again);
    if (twice != encoded) {
        fprintf(stderr, "second encoding differs:\n%s\n--\n%s\n", encoded->constData(),
                twice ? twice->constData() : "(nothing)");
        abort();
    }
    return 0;
}
