// Clipboard capture: the clipboard's first usable kind becomes a memory through the ordinary
// capture operations, and a "Saved from Clipboard" notice tells what was kept.
#include "store/VeskStore.h"

#include "capture/CaptureText.h"
#include "platform/Paths.h"
#include "richtext/RtfReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>

namespace {

// Title shared by the notices of every clipboard kind except a copy of several files, which puts
// its count in the title instead.
const QString savedFromClipboard = QStringLiteral("Saved from Clipboard");

// Keeps only URLs that name local files. A copied web address therefore yields an empty list, and
// captureClipboard goes on to the image and text kinds.
QList<QUrl> clipboardFileURLs(const QMimeData &data)
{
    QList<QUrl> files;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

// RTF arrives under either name; no alias is made between them.
QByteArray clipboardRTF(const QMimeData &data)
{
    // QMimeData::data gives an empty array for a format that is not there, so an absent and an
    // empty entry are treated alike and the next name is tried.
    for (const char *type : {"text/rtf", "application/rtf"}) {
        const QByteArray bytes = data.data(QLatin1String(type));
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
}

// Returns an empty array when the bytes cannot be decoded or encoded. Qt reads TIFF through an
// image format plugin, so without that plugin the image is null and the caller moves on to the
// other clipboard kinds.
QByteArray pngFromTIFF(const QByteArray &tiff)
{
    const QImage image = QImage::fromData(tiff, "TIFF");
    if (image.isNull())
        return {};
    QByteArray png;
    // The buffer writes straight into png, so the array has to be declared first and outlive it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

// Splits on line breaks, drops the empty pieces and cuts the first one left with a limit of 80.
// "\n\nMilk\nEggs" gives "Milk". Text that is empty or made of breaks alone leaves no pieces, so
// the text itself is used rather than reading the first entry of an empty list.
QString VeskStore::firstLinePreview(const QString &text)
{
    // The two-character break stands before the single ones so that it matches as one separator.
    // The pattern is static and so is built once.
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    return CaptureText::graphemePrefix(lines.isEmpty() ? text : lines.first(), 80);
}

void VeskStore::removeTemporaryFile(const QString &path)
{
    QFile::remove(path);
}

// Takes the image along the same road as any file: write it under a unique temporary name, call
// importFile, delete the temporary. The import must be done with the path by the time it returns.
bool VeskStore::captureClipboardImage(const QByteArray &bytes, const QString &fileExtension)
{
    const QString path = Paths::temporaryFolder() + QStringLiteral("/Vesk-Clipboard-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + fileExtension;
    // QSaveFile puts nothing at the final path until commit succeeds, so the early return leaves
    // no temporary file to delete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return false;

    const bool imported = importFile(path);
    // A notice already standing is kept; the general "Image" notice only fills the gap.
    if (imported && !m_intakeNotice)
        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                               QStringLiteral("Image")));
    // Runs after a failed import as well, so neither outcome leaves the temporary behind.
    removeTemporaryFile(path);
    return imported;
}

// Tries files, PNG, TIFF, RTF, HTML and plain text in that order and stops at the first that is
// kept, because applications often offer one copy in several forms and the plain text would lose
// the most. Returns false when nothing was stored.
bool VeskStore::captureClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;

    const QList<QUrl> files = clipboardFileURLs(*data);
    // Once local files are present they decide the result: if none can be imported the capture
    // fails, and the other kinds are not tried.
    if (!files.isEmpty()) {
        bool anyImported = false;
        // importFile stands left of the || so that it runs for every file; the other way round,
        // the first success would skip the rest.
        for (const QUrl &url : files)
            anyImported = importFile(url.toLocalFile()) || anyImported;
        if (!anyImported)
            return false;
        if (!m_intakeNotice) {
            if (files.size() == 1)
                setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                                       QFileInfo(files.first().toLocalFile()).fileName()));
            else
                setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                       QStringLiteral("Saved %1 items").arg(files.size())));
        }
        return true;
    }

    const QByteArray png = data->data(QStringLiteral("image/png"));
    if (!png.isEmpty() && captureClipboardImage(png, QStringLiteral("png")))
        return true;

    const QByteArray tiff = data->data(QStringLiteral("image/tiff"));
    if (!tiff.isEmpty()) {
        const QByteArray converted = pngFromTIFF(tiff);
        if (!converted.isEmpty() && captureClipboardImage(converted, QStringLiteral("png")))
            return true;
    }

    const QByteArray rtf = clipboardRTF(*data);
    if (!rtf.isEmpty()) {
        // RTF that cannot be read gives a null document and falls through to HTML. RTF that can be
        // read but holds only blank text ends the capture with false.
        if (const std::unique_ptr<QTextDocument> document = RtfReader::read(rtf)) {
            const QString text = CaptureText::trimmed(document->toPlainText());
            if (text.isEmpty())
                return false;
            addRichTextNote(std::nullopt, text, rtf);
            setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                                   firstLinePreview(text)));
            return true;
        }
    }

    // HTML that is not UTF-8 adds nothing; the plain text is tried instead.
    const QByteArray html = data->data(QStringLiteral("text/html"));
    if (!html.isEmpty() && addHTMLClip(html)) {
        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                               QStringLiteral("Rich web content")));
        return true;
    }

    const QString text = data->hasText() ? CaptureText::trimmed(data->text()) : QString();
    if (text.isEmpty())
        return false;
    addText(text);
    setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                           firstLinePreview(text)));
    return true;
}
