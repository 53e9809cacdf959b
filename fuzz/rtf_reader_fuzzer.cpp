// libFuzzer target for the RTF reader. Every input must read without a crash, a hang or a
// sanitizer report; what was read must survive a write and a second read with the same text,
// and writing that second document must give the same bytes.
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rtf_reader_fuzzer";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto document = RtfReader::read(bytes);
    if (!document)
        return 0;
    const QByteArray written = RtfWriter::write(*document);
    const auto again = RtfReader::read(written);
    if (!again) {
        fprintf(stderr, "written bytes do not read back\n");
        abort();
    }
    if (again->toPlainText() != document->toPlainText()) {
        fprintf(stderr, "text changed in a write and read:\n%s\n--\n%s\n", qPrintable(document->toPlainText()),
                qPrintable(again->toPlainText()));
        abort();
    }
    if (RtfWriter::write(*again) != written) {
        fprintf(stderr, "second write differs:\n%s\n--\n%s\n", written.constData(),
                RtfWriter::write(*again).constData());
        abort();
    }
    return 0;
}
