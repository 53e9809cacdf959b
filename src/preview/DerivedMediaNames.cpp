/*
 * Builds file names and titles for derived media by plain string work, without touching the disk.
 * The path functions rest on lastPathComponent() and extensionDot(), so stem and extension split
 * at the same dot. momentTitle() takes its time text ready-made, in the form momentTimeText()
 * produces.
 */
#include "preview/DerivedMediaNames.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <cmath>

namespace DerivedMediaNames {

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Stops at one character so that "/" is not emptied.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, and mid(0) is the whole name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {
// "archive.tar.gz" gives 11, so the extension is "gz" and the stem "archive.tar". -1 stands for no
// extension.
qsizetype extensionDot(const QString &component)
{
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == component.size() - 1)
        return -1;
    return dot;
}
} // namespace

QString pathExtension(const QString &path)
{
    const QString component = lastPathComponent(path);
    const qsizetype dot = extensionDot(component);
    return dot < 0 ? QString() : component.mid(dot + 1);
}

QString stemOfLastComponent(const QString &path)
{
    const QString component = lastPathComponent(path);
    const qsizetype dot = extensionDot(component);
    return dot < 0 ? component : component.left(dot);
}

QString safeFileStem(const QString &stem, const QString &fallback)
{
    QString safe = stem;
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    safe.replace(QChar(0), QLatin1Char('-'));
    // Dots and spaces may alternate, so both are skipped in one loop: ". .notes" becomes "notes".
    qsizetype start = 0;
    while (start < safe.size() && (safe.at(start) == QLatin1Char('.') || safe.at(start).isSpace()))
        ++start;
    safe = safe.mid(start).trimmed();
    // The fallback is returned as given, without the replacements above.
    return safe.isEmpty() ? fallback : safe;
}

QString fileName(const QString &stem, const QString &suffix)
{
    // ".png" leaves 251 bytes for the stem. A suffix over the limit makes the budget negative; the
    // cut then stays at 0.
    const qsizetype budget = maxFileNameBytes - suffix.toUtf8().size();
    if (stem.toUtf8().size() <= budget)
        return stem + suffix;
    qsizetype cut = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        // Measured in UTF-8, since one QChar can take up to three bytes.
        if (QStringView(stem).left(next).toUtf8().size() > budget)
            break;
        cut = next;
    }
    return stem.left(cut) + suffix;
}

QString momentTimeText(double seconds)
{
    // Rounding comes before the split into minutes and seconds, so 59.5 reads "1:00" and not
    // "0:60".
    double rounded = std::isfinite(seconds) ? std::round(seconds) : 0.0;
    if (rounded < 0)
        rounded = 0;
    // Capped before the cast, as converting a double beyond the range of qint64 is undefined.
    const qint64 n = qint64(std::min(rounded, 9.0e15));
    if (n < 3600)
        return QString::asprintf("%lld:%02lld", n / 60, n % 60);
    return QString::asprintf("%lld:%02lld:%02lld", n / 3600, (n % 3600) / 60, n % 60);
}

bool isMachineMadeVideoName(const QString &baseName)
{
    // Anchored at both ends, so a name with further words around the pattern still counts as the
    // user's own.
    static const QRegularExpression dated(QStringLiteral("^Video-\\d{4}-\\d{2}-\\d{2}-\\d{6}-[A-F0-9]{8}$"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression output(
        QStringLiteral("^video-output-[A-F0-9]{8}-[A-F0-9]{4}-[A-F0-9]{4}-[A-F0-9]{4}-[A-F0-9]{12}(?:-\\d+)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return dated.match(baseName).hasMatch() || output.match(baseName).hasMatch();
}

QString momentTitle(const QString &sourceTitle, const QString &timeText)
{
    const QString genericBase = QStringLiteral("Video Moment");
    QString base = stemOfLastComponent(sourceTitle.trimmed());
    if (base.isEmpty() || isMachineMadeVideoName(base))
        base = genericBase;
    // A source really titled "Video Moment" also takes the short form.
    if (base == genericBase)
        return genericBase + QStringLiteral(" \u2014 ") + timeText;
    return base + QStringLiteral(" \u2014 Moment at ") + timeText;
}

} // namespace DerivedMediaNames
