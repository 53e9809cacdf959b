/*
 * Dates a memory by trying sources in a fixed order and formats the result for display. Both text
 * sources go through one strict parser, and a failed lookup or parse comes back as an empty
 * optional, so captureDate moves on to its next source. The text methods sit on top of captureDate
 * and do no dating themselves.
 */
#include "cards/VeskCardDates.h"

#include "capture/CaptureText.h"
#include "platform/ExifReader.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

const QStringList &cardExifExtensions()
{
    // Compared with fileExtension(), which is lower-cased, so entries must be lower case.
    static const QStringList extensions{"jpg", "jpeg", "heic", "heif", "tif", "tiff", "png"};
    return extensions;
}

// Both parsers read local times of the current time zone, with fixed (POSIX) digits.
std::optional<QDateTime> parsedCardDate(const QString &text, const QString &format)
{
    const QDateTime date = QLocale::c().toDateTime(text, format);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<QDateTime> VeskCardDates::exifCaptureDate(const QString &filePath)
{
    const std::optional<QString> text = ExifReader::dateTimeOriginal(filePath);
    if (!text)
        return std::nullopt;
    return parsedCardDate(*text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
}

std::optional<QDateTime> VeskCardDates::nameCaptureDate(const QString &searchableText)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?i)Vesk-(?:Photo|Video|Note|File|Audio)-([0-9]{4})-([0-9]{2})-([0-9]{2})-([0-9]{6})"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(searchableText);
    if (!match.hasMatch())
        return std::nullopt;
    // "Vesk-Photo-2024-03-05-142530" splits into six pieces; the last four rejoin as
    // "2024-03-05-142530", the shape the format below expects.
    const QStringList pieces = match.captured(0).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() < 6)
        return std::nullopt;
    return parsedCardDate(pieces.mid(2, 4).join(QLatin1Char('-')), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

std::optional<QDateTime> VeskCardDates::captureDate() const
{
    // Without a stored file, even a dated name in the searchable text is not looked at.
    if (!m_item.filePath)
        return std::nullopt;
    if (cardExifExtensions().contains(m_item.fileExtension()))
        if (const std::optional<QDateTime> date = exifCaptureDate(*m_item.filePath))
            return date;
    if (const std::optional<QDateTime> date = nameCaptureDate(m_item.searchableText))
        return date;
    const std::optional<QDateTime> created = m_item.fileCreationDate();
    // With a margin of 300 seconds, a file created four minutes before the import is passed over
    // and one created six minutes before is accepted.
    if (created && *created < m_item.createdAt.addSecs(-importMarginSeconds))
        return created;
    return std::nullopt;
}

QString VeskCardDates::createdText() const
{
    const std::optional<QDateTime> date = captureDate();
    return date ? CaptureText::abbreviatedDate(*date) : QStringLiteral("Unknown");
}

QString VeskCardDates::importedLine() const
{
    return QStringLiteral("Imported (") + CaptureText::abbreviatedDate(m_item.createdAt) + QLatin1Char(')');
}

QString VeskCardDates::createdLine() const
{
    return QStringLiteral("Created (") + createdText() + QLatin1Char(')');
}
