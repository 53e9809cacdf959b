// Clipboard capture: the clipboard's first usable kind becomes a memory through the ordinary
// capture operations, and a "Saved from Clipboard" notice tells what was kept.
#include "store/VeskStore.h"

#include "store/ImportQueue.h"

#include "capture/CaptureText.h"
#include "platform/Paths.h"
#include "richtext/PastedRichText.h"
#include "richtext/RtfReader.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>

namespace {

const QString savedFromClipboard = QStringLiteral("Saved from Clipboard");

// Keeps only URLs that name local files, in clipboard order. A copied web address gives an empty
// list here, so the capture goes on to the other kinds.
QList<QUrl> clipboardFileURLs(const QMimeData &data)
{
    QList<QUrl> files;
    for (const QUrl &url : data.urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

// Decodes strictly as TIFF and encodes again as PNG. An empty result means that the bytes could
// not be read, Qt has no TIFF reader at hand, or the encoding failed; captureTIFF treats them all
// as no image.
QByteArray pngFromTIFF(const QByteArray &tiff)
{
    const QImage image = QImage::fromData(tiff, "TIFF");
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

namespace {

// What the clipboard held when the capture began: the kinds after an image are tried only once its
// import has answered, by then the clipboard may hold something else.
struct ClipboardSnapshot
{
    QList<QUrl> files;
    QByteArray png;
    QByteArray tiff;
    QByteArray rtf;
    QByteArray html;
    QString text;
};

using CaptureAnswer = std::function<void(bool captured)>;

// Pairs a future with the function that completes it. The promise is shared because QPromise can
// only be moved, while std::function needs a copyable target. Call the answer exactly once on
// every path: a promise dropped unfinished cancels its future, and a continuation attached with
// then would not run.
std::pair<QFuture<bool>, CaptureAnswer> captureAnswer()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    return {promise->future(), [promise](bool captured) {
                promise->addResult(captured);
                promise->finish();
            }};
}

} // namespace

// Images go through the ordinary file import, so the bytes are first written to a temporary file.
// The future holds false when the library is closed or the file cannot be written, otherwise what
// the import reports.
QFuture<bool> VeskStore::captureClipboardImage(const QByteArray &bytes, const QString &fileExtension)
{
    auto [future, answer] = captureAnswer();
    if (!isLibraryOpen()) {
        refuseWhileClosed();
        answer(false);
        return future;
    }
    // A fresh UUID in the name keeps two captures under way from sharing, or removing, each
    // other's file.
    const QString path = Paths::temporaryFolder() + QStringLiteral("/Vesk-Clipboard-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + fileExtension;
    QSaveFile file(path);
    // QSaveFile puts the file at its path only on commit, so a short or failed write leaves no
    // partial image for the import to read.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        answer(false);
        return future;
    }
    m_imports->startImport(path, [this, path, answer](const ImportOutcome &outcome) {
        // A notice already standing is left alone rather than covered by the general one.
        if (outcome.result && !m_intakeNotice)
            setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                                   QStringLiteral("Image")));
        // The temporary file has to last until the import has answered, and goes whether or not it
        // succeeded.
        QFile::remove(path);
        answer(outcome.result);
    });
    return future;
}

// Tries local files, PNG, TIFF, rich text, HTML and plain text, in that order. Files settle the
// answer by themselves; each later kind is a fallback for those before it.
QFuture<bool> VeskStore::captureClipboard()
{
    auto [future, answer] = captureAnswer();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data) {
        answer(false);
        return future;
    }
    // Said once for the whole clipboard, not once for each kind tried.
    if (!isLibraryOpen()) {
        refuseWhileClosed();
        answer(false);
        return future;
    }
    // Shared, because the import callbacks and continuations below can run after this call has
    // returned.
    auto clip = std::make_shared<ClipboardSnapshot>();
    clip->files = clipboardFileURLs(*data);
    if (!clip->files.isEmpty()) {
        // One answer once every file's import has answered.
        auto waiting = std::make_shared<qsizetype>(clip->files.size());
        // Both values are shared by all the callbacks. The count is complete before the first
        // import starts, so an early answer cannot end the capture: with three files it falls to
        // 2, then 1, and only the callback reaching 0 answers, with true if at least one import
        // succeeded.
        auto anyImported = std::make_shared<bool>(false);
        for (const QUrl &url : std::as_const(clip->files)) {
            m_imports->startImport(url.toLocalFile(), [this, clip, waiting, anyImported, answer](const ImportOutcome &outcome) {
                *anyImported = outcome.result || *anyImported;
                if (--*waiting > 0)
                    return;
                if (*anyImported && !m_intakeNotice) {
                    if (clip->files.size() == 1)
                        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard,
                                                               QFileInfo(clip->files.first().toLocalFile()).fileName()));
                    else
                        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                               QStringLiteral("Saved %1 items").arg(clip->files.size())));
                }
                answer(*anyImported);
            });
        }
        return future;
    }
    clip->png = data->data(QStringLiteral("image/png"));
    clip->tiff = data->data(QStringLiteral("image/tiff"));
    clip->rtf = PastedRichText::rtfOf(*data);
    clip->html = data->data(QStringLiteral("text/html"));
    clip->text = data->hasText() ? CaptureText::trimmed(data->text()) : QString();

    // The kinds after the images, the first that works. "Saved" is said only of a memory whose row is
    // written; one refused has said why, and one whose row waits for a lock shows without a word.
    const auto captureText = [this, clip]() -> bool {
        // Turns an insertion into the capture's answer: stored and waiting both count as captured,
        // so no further kind is tried and the same content is not added twice.
        const auto told = [this](Insertion insertion, const QString &detail) {
            if (insertion == Insertion::stored)
                setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, savedFromClipboard, detail));
            return insertion != Insertion::refused;
        };
        if (!clip->rtf.isEmpty()) {
            // RTF that cannot be read gives no document, and control falls through to the HTML.
            if (const std::unique_ptr<QTextDocument> document = RtfReader::read(clip->rtf)) {
                const QString text = CaptureText::trimmed(document->toPlainText());
                if (text.isEmpty())
                    return false;
                // With no title passed, addRichTextNote makes one from the text.
                const std::optional<Insertion> added = addRichTextNote(std::nullopt, text, clip->rtf);
                return added && told(*added, CaptureText::firstLinePreview(text));
            }
        }
        // HTML that is not UTF-8 adds nothing; the plain text is tried instead.
        if (!clip->html.isEmpty())
            if (const std::optional<Insertion> added = addHTMLClip(clip->html))
                return told(*added, QStringLiteral("Rich web content"));
        if (clip->text.isEmpty())
            return false;
        // addText makes a link memory instead of a note when the whole text is an http or https
        // address.
        const std::optional<Insertion> added = addText(clip->text);
        return added && told(*added, CaptureText::firstLinePreview(clip->text));
    };
    // Reached when there is no PNG or its import failed. Without a usable TIFF it goes straight to
    // the text kinds.
    const auto captureTIFF = [this, clip, captureText, answer] {
        const QByteArray converted = clip->tiff.isEmpty() ? QByteArray() : pngFromTIFF(clip->tiff);
        if (converted.isEmpty()) {
            answer(captureText());
            return;
        }
        // The text kinds run only if the image was not captured, since the right side of the "or"
        // is skipped on true. Passing the store as context runs the continuation in its thread,
        // and not at all once the store is gone.
        captureClipboardImage(converted, QStringLiteral("png"))
            .then(this, [captureText, answer](bool captured) { answer(captured || captureText()); });
    };
    if (clip->png.isEmpty()) {
        captureTIFF();
        return future;
    }
    captureClipboardImage(clip->png, QStringLiteral("png")).then(this, [captureTIFF, answer](bool captured) {
        if (captured)
            answer(true);
        else
            captureTIFF();
    });
    // The future may still be pending here; the continuation above completes it.
    return future;
}
