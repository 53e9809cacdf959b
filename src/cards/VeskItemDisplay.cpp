// How views present one memory: its title as shown, its face and the format of its stored file.
#include "values/VeskItem.h"

#include "capture/CaptureText.h"
#include "capture/FileNameTitles.h"
#include "images/ThumbnailCache.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QStringList &displayTitleExtensions()
{
    // displayTitle strips only these endings, so a title with some other text after its last dot
    // keeps it.
    static const QStringList extensions{
        "mov", "mp4", "m4v", "jpg", "jpeg", "png", "heic", "gif", "pdf", "txt", "rtf", "doc", "docx",
        "xls", "xlsx", "zip", "wav", "mp3", "m4a", "html", "htm", "json", "csv", "pages", "key", "numbers"};
    return extensions;
}

struct DisplayFileFormat
{
    QStringList extensions;
    QString word;
    QString symbol;
};

const QVector<DisplayFileFormat> &displayFileFormats()
{
    // The first row containing the extension wins. Extensions must be lower case, because callers
    // look them up with fileExtension().
    static const QVector<DisplayFileFormat> formats{
        {{"pdf"}, "PDF", "doc.richtext"},
        {{"zip"}, "ZIP", "archivebox"},
        {{"doc", "docx", "rtf"}, "DOC", "doc.text"},
        {{"txt", "md"}, "TEXT", "doc.text"},
        {{"xls", "xlsx", "csv", "numbers"}, "SHEET", "tablecells"},
        {{"ppt", "pptx", "key"}, "SLIDES", "rectangle.on.rectangle"},
        {{"mov", "mp4", "m4v"}, "VIDEO", "film"},
        {{"mp3", "m4a", "wav", "aac"}, "AUDIO", "waveform"},
    };
    return formats;
}

// The pointer leads into the static table, so it stays valid after the call; null means the
// extension has no row.
const DisplayFileFormat *displayFileFormatOf(const QString &extension)
{
    for (const DisplayFileFormat &format : displayFileFormats())
        if (format.extensions.contains(extension))
            return &format;
    return nullptr;
}

} // namespace

QString VeskItem::fileExtension() const
{
    // An empty result stands for both no stored file and a file without an extension; formatBadge
    // and symbolName rely on it to reach their defaults.
    if (!filePath)
        return {};
    return CaptureText::pathExtension(*filePath).toLower();
}

QString VeskItem::displayTitle() const
{
    QString text = CaptureText::trimmed(title);
    const QString extension = CaptureText::pathExtension(text).toLower();
    // The extra character is the dot: "Trip.pdf" loses four characters and becomes "Trip". Only
    // one ending is taken off.
    if (!extension.isEmpty() && displayTitleExtensions().contains(extension))
        text.chop(extension.size() + 1);
    if (const std::optional<QString> readable = FileNameTitles::readableStem(text, true))
        return *readable;
    // Reached when the title yields no readable stem; the kind and the creation date then stand
    // in, so the card still has a title.
    return FileNameTitles::kindWord(kind) + FileNameTitles::separator + CaptureText::abbreviatedDate(createdAt);
}

bool VeskItem::isImageLike() const
{
    // The kind alone decides for images; other kinds count only through the extension of a stored
    // file.
    if (kind == VeskKind::image)
        return true;
    if (!filePath)
        return false;
    return ThumbnailCache::imageExtensions().contains(fileExtension());
}

bool VeskItem::isRichWebContent() const
{
    // The marker in the searchable text is enough by itself, so a memory without a stored file can
    // count as web content.
    if (searchableText.contains(QStringLiteral("__vesk_source_html__")))
        return true;
    if (filePath) {
        const QString extension = fileExtension();
        if (extension == QLatin1String("html") || extension == QLatin1String("htm"))
            return true;
    }
    const QString lower = title.toLower();
    return lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"));
}

std::optional<QDateTime> VeskItem::fileCreationDate() const
{
    if (!filePath)
        return std::nullopt;
    return fileBirthTime(*filePath);
}

std::optional<QDateTime> VeskItem::fileBirthTime(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    // Not every file system records a creation time; Qt then gives an invalid date, which becomes
    // an empty result.
    const QDateTime birth = info.birthTime();
    if (!birth.isValid())
        return std::nullopt;
    return birth;
}

QString VeskItem::formatBadge() const
{
    const QString extension = fileExtension();
    if (extension.isEmpty())
        return QStringLiteral("FILE");
    if (const DisplayFileFormat *format = displayFileFormatOf(extension))
        return format->word;
    // An extension missing from the table is its own badge: "epub" shows as "EPUB".
    return extension.toUpper();
}

QString VeskItem::symbolName() const
{
    if (const DisplayFileFormat *format = displayFileFormatOf(fileExtension()))
        return format->symbol;
    return QStringLiteral("doc");
}
