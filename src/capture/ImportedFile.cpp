/*
 * Collects the facts of an imported copy, turns them into searchable text, and looks for a stored
 * item that seems to be another version of it. ImportedFile::read fills the struct; contents()
 * then sorts the copy into HTML, plain text or nothing. Both readContents and searchableParts
 * branch on that answer, so text handed to searchableParts should come from readContents of the
 * same object. The UTF-8 readers refuse invalid bytes instead of replacing them. The version
 * functions compare names and open no file.
 */
#include "capture/ImportedFile.h"

#include "capture/CaptureText.h"
#include "platform/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace {
const QStringList &imageExtensions()
{
    static const QStringList extensions{"png", "jpg", "jpeg", "heic", "heif", "gif", "tif", "tiff", "bmp", "webp"};
    return extensions;
}
} // namespace

bool mimeTypeConforms(const QString &mimeType, const QString &ancestor)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid())
        return mimeType == ancestor;
    if (ancestor.endsWith(QLatin1String("/*"))) {
        const QString prefix = ancestor.chopped(1);
        if (type.name().startsWith(prefix))
            return true;
        for (const QString &parent : type.allAncestors())
            if (parent.startsWith(prefix))
                return true;
        return false;
    }
    return type.inherits(ancestor);
}

ImportedFile ImportedFile::read(const QString &copyPath, const QString &sourceName)
{
    ImportedFile file;
    file.sourceName = sourceName;
    file.copyPath = copyPath;
    const QFileInfo info(copyPath);
    if (!info.exists())
        return file;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(info);
    if (type.isValid()) {
        file.typeIdentifier = type.name();
        file.contentType = type.name();
    }
    file.localizedName = info.fileName();
    if (info.isFile())
        file.size = info.size();
    const QDateTime birth = info.birthTime();
    if (birth.isValid())
        file.created = birth;
    const QDateTime modified = info.lastModified();
    if (modified.isValid())
        file.modified = modified;
    return file;
}

bool ImportedFile::isImage() const
{
    if (contentType && mimeTypeConforms(*contentType, QStringLiteral("image/*")))
        return true;
    // Reached also when a content type is known but is no image, so a picture extension alone is
    // enough.
    return imageExtensions().contains(CaptureText::pathExtension(copyPath).toLower());
}

ImportedFile::Contents ImportedFile::contents() const
{
    // HTML first: text/html also descends from text/plain.
    const QString extension = CaptureText::pathExtension(copyPath).toLower();
    // Either sign is enough: a .htm file counts as HTML even when no type was found or the type
    // says something else.
    if ((contentType && mimeTypeConforms(*contentType, QStringLiteral("text/html")))
        || extension == QLatin1String("html") || extension == QLatin1String("htm"))
        return Contents::html;
    // Rich text and XML (SVG too) descend from text/plain in the shared MIME database, but their
    // markup is no text to search.
    if (!contentType || mimeTypeConforms(*contentType, QStringLiteral("application/rtf"))
        || mimeTypeConforms(*contentType, QStringLiteral("application/xml")))
        return Contents::none;
    if (mimeTypeConforms(*contentType, QStringLiteral("text/plain")))
        return Contents::plainText;
    return Contents::none;
}

QStringList ImportedFile::searchableParts(const std::optional<QString> &fileText) const
{
    QStringList parts;
    parts << sourceName << CaptureText::pathStem(sourceName) << CaptureText::pathExtension(sourceName);
    if (localizedName)
        parts << *localizedName;
    if (typeIdentifier)
        parts << *typeIdentifier;
    if (size)
        parts << QString::number(*size) + QStringLiteral(" bytes");
    if (created)
        parts << QStringLiteral("created ") + CaptureText::abbreviatedDateTime(*created);
    if (modified)
        parts << QStringLiteral("modified ") + CaptureText::abbreviatedDateTime(*modified);
    if (fileText) {
        switch (contents()) {
        case Contents::html:
            parts << CaptureText::plainTextFromHTML(*fileText);
            if (const std::optional<QString> title = CaptureText::htmlTitle(*fileText))
                parts << *title;
            break;
        case Contents::plainText:
            // Cut to the same limit readContents uses, so longer text from a caller adds no more.
            // The HTML branch sets no limit of its own.
            parts << CaptureText::graphemePrefix(*fileText, CaptureText::pageTextLimit);
            break;
        case Contents::none:
            break;
        }
    }
    return parts;
}

QString ImportedFile::searchableText(const std::optional<QString> &fileText) const
{
    return searchableParts(fileText).join(QLatin1Char(' '));
}

std::optional<QString> ImportedFile::readContents() const
{
    switch (contents()) {
    case Contents::html:
        return readUtf8File(copyPath, htmlLimit);
    case Contents::plainText:
        return readUtf8Prefix(copyPath, CaptureText::pageTextLimit);
    case Contents::none:
        break;
    }
    return std::nullopt;
}

std::optional<QString> readUtf8File(const QString &path, const FileLimit &limit)
{
    const std::optional<QByteArray> bytes = OutsideFiles::readRegularFile(path, limit, OutsideFiles::Links::follow);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result becomes a QString, so hasError is asked only
    // afterwards. Stateless makes a sequence cut off at the end an error instead of something to
    // finish later.
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

namespace {

// The length of the bytes that end with a whole UTF-8 sequence; a sequence cut at the end is left
// for the next read. Invalid bytes are left in for the decoder to refuse.
qsizetype wholeSequencesLength(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // An unfinished sequence has at most three bytes, so three steps back are enough. With the
    // ending E2 82, the second step finds a lead byte for three bytes with two present and returns
    // size - 2; with E2 82 AC the third step returns size.
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const uchar byte = uchar(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? size - back : size;
    }
    // Reached for an empty array, or when only continuation bytes were seen, as at the end of a
    // complete four-byte sequence.
    return size;
}

} // namespace

std::optional<QString> readUtf8Prefix(const QString &path, int graphemeLimit)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 chunkSize = 65536;
    QString text;
    // Carries an unfinished sequence, at most three bytes, from one read to the next; everything
    // before it is decoded and removed in the same round.
    QByteArray pending;
    bool first = true;
    // More than the limit has begun, so the last character kept is whole.
    const auto pastTheLimit = [&] { return text.size() > graphemeLimit && CaptureText::graphemeCount(text) > graphemeLimit; };
    for (;;) {
        const QByteArray bytes = file.read(chunkSize);
        // An empty read can mean the end or a failure, so the error is checked before atEnd is
        // derived.
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        const bool atEnd = bytes.isEmpty();
        pending += bytes;
        // At the end nothing more can complete a cut sequence, so its bytes are judged as they
        // stand and count as invalid.
        const qsizetype whole = atEnd ? pending.size() : wholeSequencesLength(pending);
        // A byte-order mark is dropped only at the very start of the file.
        const auto decode = [&](qsizetype length) {
            QStringDecoder decoder(QStringDecoder::Utf8, first ? QStringDecoder::Flag::Stateless
                                                               : QStringDecoder::Flag::Stateless
                                                                     | QStringDecoder::Flag::ConvertInitialBom);
            text += decoder.decode(QByteArrayView(pending).first(length));
            return !decoder.hasError();
        };
        // Measured before decoding so that the good part ahead of a bad byte can be kept: if it
        // already reaches the limit it is a full answer, otherwise the whole file is refused.
        const qsizetype valid = FileNames::validUtf8Length(QByteArrayView(pending).first(whole));
        if (valid < whole) {
            // Invalid bytes count only when they come before the limit; nothing after them can
            // join the last character before them.
            decode(valid);
            if (CaptureText::graphemeCount(text) < graphemeLimit)
                return std::nullopt;
            break;
        }
        if (!decode(whole))
            return std::nullopt;
        pending.remove(0, whole);
        // Stays true while nothing has been decoded: a first read of just EF BB leaves both bytes
        // pending, and the byte-order mark they begin must still be dropped.
        first = first && whole == 0;
        if (atEnd || pastTheLimit())
            break;
    }
    return CaptureText::graphemePrefix(text, graphemeLimit);
}

namespace {
QRegularExpression anyCase(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}
} // namespace

// Report_Final_v3.docx becomes report: final and v3 turn into spaces, then the underscores and
// spaces go. The patterns ignore word edges, so coverage loses ver and becomes coage; the result
// is a key for comparing, not a name to show.
QString simplifiedVersionName(const QString &name)
{
    // Applied in this order: "version" goes whole before "ver", and "rev" also eats the start of "revision".
    static const QRegularExpression noise[] = {
        anyCase(QStringLiteral("final")),
        anyCase(QStringLiteral("fnl")),
        anyCase(QStringLiteral("absolute")),
        anyCase(QStringLiteral(R"(this\s*is\s*the\s*one)")),
        anyCase(QStringLiteral("copy")),
        anyCase(QStringLiteral(R"(draft\d*)")),
        anyCase(QStringLiteral(R"(rev\d*)")),
        anyCase(QStringLiteral(R"(version\d*)")),
        anyCase(QStringLiteral(R"(ver\d*)")),
        anyCase(QStringLiteral(R"(v\d+)")),
        anyCase(QStringLiteral(R"(\(\d+\))")),
        anyCase(QStringLiteral(R"([_\-\s]+\d+$)")),
    };
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));

    QString simplified = fullLowercase(CaptureText::lastPathComponent(CaptureText::pathStem(name)));
    // A space replaces each match so that its neighbours cannot join into a new one: vfinal3
    // becomes v 3, not v3, which a later pattern would take whole.
    for (const QRegularExpression &expression : noise)
        simplified.replace(expression, QStringLiteral(" "));
    // Runs last, because patterns above need the separators and brackets it removes.
    simplified.remove(other);
    return simplified;
}

std::optional<VeskItem> findVersionSibling(const QVector<VeskItem> &items, const QString &newFileName)
{
    const QString stem = simplifiedVersionName(newFileName);
    // A name made of version words alone, such as final.docx, simplifies to nothing, and a very
    // short stem would match unrelated items.
    if (stem.size() < 3)
        return std::nullopt;
    const QString extension = CaptureText::pathExtension(newFileName).toLower();
    // Simplifying only removes characters, so a title can match only when the new stem is a
    // subsequence of its lower-cased letters and digits; that cheap test spares most patterns.
    const auto mayMatch = [&stem](const QString &title) {
        const QString lower = fullLowercase(CaptureText::lastPathComponent(CaptureText::pathStem(title)));
        qsizetype next = 0;
        for (QChar c : lower) {
            if (next == stem.size())
                break;
            if (c == stem.at(next))
                ++next;
        }
        return next == stem.size();
    };
    for (const VeskItem &item : items) {
        if (!item.filePath)
            continue;
        if (CaptureText::pathExtension(*item.filePath).toLower() != extension)
            continue;
        // The first test only rules titles out. Reporting contains the letters of report in order
        // and passes it, but simplifies to reporting, so the exact comparison has to decide.
        if (mayMatch(item.title) && simplifiedVersionName(item.title) == stem)
            return item;
    }
    return std::nullopt;
}
