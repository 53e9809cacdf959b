/*
 * Judges a file name by patterns alone and turns it into a title. cleanedTitle trims the name,
 * then tries three sources in turn: the word inside a name this application generated, the
 * readable remainder of the stem, and last a word chosen by extension or item kind; the first and
 * last get the date appended. hasNoReadableName repeats the first two checks, so the two must
 * change together. The patterns are function-local statics, built on first use and constant
 * afterwards.
 */
#include "capture/FileNameTitles.h"

#include "capture/CaptureText.h"

#include <QRegularExpression>

namespace FileNameTitles {

namespace {

// With Unicode properties on, \d accepts decimal digits of other scripts too, while the [0-9]
// classes stay with ASCII.
QRegularExpression unicodePattern(const QString &source)
{
    return QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption);
}

bool matches(const QRegularExpression &expression, const QString &text)
{
    return expression.match(text).hasMatch();
}

const QRegularExpression &generatedName()
{
    static const QRegularExpression expression = unicodePattern(QStringLiteral(
        R"((?i)^Vesk[-_ ](Photo|Video|Note|File|Audio|Image|Document)[-_ ]\d{4}[-_]\d{2}[-_]\d{2}[-_]\d{6}[-_][A-F0-9]{8}(?:[-_][A-F0-9]{4,})?$)"));
    return expression;
}

// The extension wins over the item's kind: a heic file becomes Photo although kindWord says Image
// for an image. The kind counts only when the extension is in none of the lists.
QString kindWordOfExtension(const QString &extension, VeskKind kind)
{
    static const QStringList video{"mov", "mp4", "m4v", "avi", "mkv", "webm"};
    static const QStringList photo{"jpg", "jpeg", "png", "heic", "heif", "gif", "tif", "tiff", "webp"};
    static const QStringList audio{"mp3", "m4a", "wav", "aac", "aiff", "flac"};
    static const QStringList archive{"zip", "7z", "tar", "gz"};
    const QString lower = extension.toLower();
    if (video.contains(lower))
        return QStringLiteral("Video");
    if (photo.contains(lower))
        return QStringLiteral("Photo");
    if (audio.contains(lower))
        return QStringLiteral("Audio");
    if (lower == QLatin1String("pdf"))
        return QStringLiteral("PDF");
    if (archive.contains(lower))
        return QStringLiteral("Archive");
    return kindWord(kind);
}

} // namespace

QString kindWord(VeskKind kind)
{
    switch (kind) {
    case VeskKind::text: return QStringLiteral("Text");
    case VeskKind::url: return QStringLiteral("Link");
    case VeskKind::image: return QStringLiteral("Image");
    case VeskKind::file: return QStringLiteral("File");
    case VeskKind::activity: return QStringLiteral("Activity");
    }
    return QStringLiteral("File");
}

std::optional<QString> kindWordFromGeneratedName(const QString &name)
{
    const QRegularExpressionMatch match = generatedName().match(CaptureText::pathStem(name));
    if (!match.hasMatch())
        return std::nullopt;
    // The word is the second hyphen-separated piece, Photo in the name
    // Vesk-Photo-2024-05-01-101500-1A2B3C4D. A match without hyphens stays one piece and gets
    // File.
    const QStringList pieces = match.captured(0).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return QStringLiteral("File");
    const QString piece = pieces.at(1).toLower();
    if (piece == QLatin1String("photo") || piece == QLatin1String("image"))
        return QStringLiteral("Photo");
    if (piece == QLatin1String("video"))
        return QStringLiteral("Video");
    if (piece == QLatin1String("note"))
        return QStringLiteral("Note");
    if (piece == QLatin1String("audio"))
        return QStringLiteral("Audio");
    if (piece == QLatin1String("document"))
        return QStringLiteral("Document");
    return QStringLiteral("File");
}

// Stricter than hasNoReadableName, as a serial at the end is enough: Holiday-20240501 counts as
// machine-made here, while readableStem cuts the serial and keeps Holiday.
bool isMachineGeneratedName(const QString &name)
{
    // The UUID test has no anchors and finds one anywhere in the stem. A camera prefix needs at
    // least four letters or digits after it: IMG_5410 matches, IMG alone does not.
    static const QRegularExpression tests[] = {
        unicodePattern(QStringLiteral(R"((?i)[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")),
        unicodePattern(QStringLiteral(
            R"((?i)^(?:IMG|DSC|DSCF|DCIM|MOV|VID|VIDEO|PXL|PHOTO|SCREENSHOT|SCAN|FILE|VESK)[-_ ]?[0-9A-Z]{4,}$)")),
        unicodePattern(QStringLiteral(R"((?i)[-_ ](?:[0-9a-f]{12,}|[0-9]{6,})$)")),
        unicodePattern(QStringLiteral(R"((?i)^[0-9a-f-]{10,}$)")),
    };
    if (kindWordFromGeneratedName(name))
        return true;
    const QString stem = CaptureText::pathStem(name);
    for (const QRegularExpression &test : tests)
        if (matches(test, stem))
            return true;
    return false;
}

std::optional<QString> readableStem(QString stem, bool collapseUnderscores)
{
    static const QRegularExpression uuid = unicodePattern(
        QStringLiteral(R"((?i)[-_ ]?[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})"));
    static const QRegularExpression tail = unicodePattern(QStringLiteral(R"((?i)[-_ ]+(?:[0-9a-f]{12,}|[0-9]{6,})$)"));
    static const QRegularExpression underscores = unicodePattern(QStringLiteral("_+"));
    // What follows the prefix is optional here, because the serial may already be cut:
    // IMG_20240501 has become IMG by now and must still be refused. The digits-only pattern
    // catches runs of six to nine, too short for the one above it.
    static const QRegularExpression machineMade[] = {
        unicodePattern(QStringLiteral(
            R"((?i)^(?:IMG|DSC|DSCF|DCIM|MOV|VID|VIDEO|PXL|PHOTO|SCREENSHOT|SCAN|FILE|VESK)(?:[-_ ]?[0-9A-Z]{4,})?$)")),
        unicodePattern(QStringLiteral(R"((?i)^[0-9a-f-]{10,}$)")),
        unicodePattern(QStringLiteral(R"(^[0-9]{6,}$)")),
    };

    // The UUID goes before the tail is looked for, because it may hide a serial: Report-123456
    // followed by a hyphen and a UUID becomes Report-123456, then Report.
    stem.remove(uuid);
    const QRegularExpressionMatch end = tail.match(stem);
    if (end.hasMatch())
        stem.remove(end.capturedStart(), end.capturedLength());
    if (collapseUnderscores)
        stem.replace(underscores, QStringLiteral(" "));
    else
        stem.replace(QLatin1Char('_'), QLatin1Char(' '));
    qsizetype first = 0;
    qsizetype last = stem.size();
    const auto edge = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'); };
    // Both loops stop where the indexes meet, so a stem of nothing but separators ends up empty
    // and gives none.
    while (first < last && edge(stem.at(first)))
        ++first;
    while (last > first && edge(stem.at(last - 1)))
        --last;
    stem = stem.mid(first, last - first);

    if (stem.isEmpty())
        return std::nullopt;
    for (const QRegularExpression &test : machineMade)
        if (matches(test, stem))
            return std::nullopt;
    return stem;
}

bool hasNoReadableName(const QString &fileName)
{
    const QString name = CaptureText::trimmed(fileName);
    // The generated name needs its own check: readableStem would let
    // Vesk-Photo-2024-05-01-101500-1A2B3C4D through, since its last group is too short for the
    // tail pattern.
    return kindWordFromGeneratedName(name) || !readableStem(CaptureText::pathStem(name), false);
}

QString cleanedTitle(const QString &fileName, const VeskItem &item, const QDateTime &date)
{
    const QString name = CaptureText::trimmed(fileName);
    const QString dateText = CaptureText::abbreviatedDate(date);
    if (const std::optional<QString> word = kindWordFromGeneratedName(name))
        return *word + separator + dateText;
    if (const std::optional<QString> stem = readableStem(CaptureText::pathStem(name), false))
        return *stem;
    return kindWordOfExtension(CaptureText::pathExtension(name), item.kind) + separator + dateText;
}

} // namespace FileNameTitles
