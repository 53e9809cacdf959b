/*
 * Turns the raw values of an activity package into what its previews show: local dates and times,
 * durations, counts, notes, and for a timeline event its symbol, title and sort of content. The
 * three functions that look at an event's kind lower it themselves and compare it with the same
 * four words, so a new kind has to be added to each of them. The path that eventFile resolves is
 * what eventContent expects as `file`. Nothing is remembered between calls apart from constant
 * patterns and lists; only saveActivityEdits changes data, through the store it is handed.
 */
#include "phone/ActivityTexts.h"

#include "capture/CaptureText.h"
#include "capture/PackagePaths.h"
#include "platform/LocalizedText.h"
#include "library/Library.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace phone {

std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction)
{
    // Anchored at both ends, so text before or after the date fails, even a final line break that
    // "$" would let pass. Groups 1 to 6 are the date and time, 7 the fraction's digits, 8 the "Z",
    // 9 to 11 the offset's sign, hours and minutes.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    // The fraction must be there exactly when it was asked for, so no text parses in both modes.
    if (!match.hasMatch() || match.hasCaptured(7) != withFraction)
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // The digits are a decimal fraction, so they are padded on the right: "5" becomes 500 ms,
    // while "123456" is cut to 123 without rounding.
    if (withFraction)
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks digits, not ranges: February 30 or a second of 60 is turned away here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!match.hasCaptured(8)) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800. With "Z" the offset
        // stays 0.
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

std::optional<QDateTime> parseActivityDate(const QString &text)
{
    if (std::optional<QDateTime> date = parseInternetDateTime(text, true))
        return date;
    return parseInternetDateTime(text, false);
}

namespace {

// Hours and minutes in the locale's order: some locales' short form carries the seconds too.
QString shortTimeText(const QTime &time)
{
    // Takes the separator along with the seconds, so "h:mm:ss AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return QLocale().toString(time, format);
}

} // namespace

std::optional<QString> formattedActivityDate(const std::optional<QString> &value)
{
    if (!value || CaptureText::trimmed(*value).isEmpty())
        return std::nullopt;
    const std::optional<QDateTime> date = parseActivityDate(*value);
    // Text that is no valid date is shown untrimmed as it stands instead of being hidden.
    if (!date)
        return *value;
    const QDateTime local = date->toLocalTime();
    return LocalizedText::abbreviatedDate(local) + QStringLiteral(" at ") + shortTimeText(local.time());
}

QString eventTimeText(const QString &createdAt)
{
    const std::optional<QDateTime> date = parseActivityDate(createdAt);
    return date ? shortTimeText(date->toLocalTime().time()) : createdAt;
}

QString countText(qint64 count)
{
    return count == 1 ? QStringLiteral("1 item") : QString::number(count) + QStringLiteral(" items");
}

QString durationText(double seconds)
{
    // The order of the arguments matters: std::max answers its first one when the comparison
    // fails, so not-a-number becomes 0 here, just as a negative duration does.
    const double rounded = std::round(std::max(0.0, seconds));
    // Beyond 64 bits of seconds (or not a number at all) the duration is clamped, never converted.
    const qint64 total = rounded < 9.2e18 ? qint64(rounded) : std::numeric_limits<qint64>::max();
    // 3725.4 rounds to 3725, which is 1 hour, 125 / 60 = 2 minutes and 5 seconds: "1:02:05". 59.5
    // rounds to 60 and gives "1:00".
    const qint64 hours = total / 3600;
    const qint64 minutes = total % 3600 / 60;
    const qint64 rest = total % 60;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (total < 3600)
        return QString::number(minutes) + QLatin1Char(':') + twoDigits(rest);
    return QString::number(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(rest);
}

QString activityNotes(const QString &note, const std::optional<VeskActivityManifest> &manifest)
{
    // A note of the memory's own replaces the manifest's texts; the two are not joined.
    const QString own = CaptureText::trimmed(note);
    if (!own.isEmpty())
        return own;
    return PhonePackages::activityNote(manifest ? std::optional<PhonePackages::ActivityManifest>(*manifest) : std::nullopt);
}

namespace {

bool activityHasVisibleText(const std::optional<QString> &text)
{
    return text && !CaptureText::trimmed(*text).isEmpty();
}

// Every word's first letter upper case and the rest lower case; words are parted by white space.
QString activityCapitalized(const QString &text)
{
    QString result = text.toLower();
    bool wordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            // Replaced as a string because the upper-case form can be longer than one character:
            // "ß" gives "SS". The second "S" is then passed over, as wordStart is already false.
            result.replace(i, 1, QString(c).toUpper());
            wordStart = false;
        }
    }
    return result;
}

} // namespace

QString eventSymbolName(const VeskActivityTimelineEvent &event)
{
    const QString key = event.kind.toLower();
    if (key == QLatin1String("photo"))
        return QStringLiteral("photo");
    if (key == QLatin1String("note"))
        return QStringLiteral("note.text");
    if (key == QLatin1String("file"))
        return QStringLiteral("doc");
    if (key == QLatin1String("video"))
        return QStringLiteral("video");
    return QStringLiteral("circle.fill");
}

QString eventTitleText(const VeskActivityTimelineEvent &event)
{
    const QString key = event.kind.toLower();
    if (key == QLatin1String("photo"))
        return QStringLiteral("Photo");
    if (key == QLatin1String("note"))
        return QStringLiteral("Note");
    if (key == QLatin1String("video"))
        return QStringLiteral("Video");
    if (key == QLatin1String("file")) {
        if (activityHasVisibleText(event.text))
            return *event.text;
        if (event.relativePath && !event.relativePath->isEmpty()) {
            // Cleaned first because a trailing slash would leave the file name empty:
            // "media/a.pdf/" gives "a.pdf". A path without a last part, such as "/", falls through
            // to the plain word.
            const QString name = QFileInfo(QDir::cleanPath(*event.relativePath)).fileName();
            if (!name.isEmpty())
                return name;
        }
        return QStringLiteral("File");
    }
    // An unknown kind serves as its own title, "voice memo" as "Voice Memo"; an empty kind gives
    // an empty title.
    return activityCapitalized(event.kind);
}

bool isAudioFile(const QString &path)
{
    static const QStringList extensions{QStringLiteral("aac"), QStringLiteral("m4a"),  QStringLiteral("mp3"),
                                        QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"),
                                        QStringLiteral("caf")};
    // Judged by the name alone, from what follows the last dot: "take.1.MP3" counts as audio.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

EventContent eventContent(const VeskActivityTimelineEvent &event, const std::optional<QString> &file)
{
    const QString key = event.kind.toLower();
    if (key == QLatin1String("photo"))
        return file ? EventContent::photo : EventContent::none;
    if (key == QLatin1String("note"))
        return activityHasVisibleText(event.text) ? EventContent::noteText : EventContent::none;
    if (key == QLatin1String("file")) {
        if (!file)
            return EventContent::none;
        return isAudioFile(*file) ? EventContent::audio : EventContent::file;
    }
    if (key == QLatin1String("video"))
        return file ? EventContent::video : EventContent::none;
    // Text of an unknown kind only has to be non-empty, whereas a note's text must also hold more
    // than blanks.
    return event.text && !event.text->isEmpty() ? EventContent::otherText : EventContent::none;
}

std::optional<QString> eventFile(const VeskActivityTimelineEvent &event, const QString &packagePath)
{
    if (!event.relativePath || event.relativePath->isEmpty())
        return std::nullopt;
    return PackagePaths::memberPath(PackagePaths::canonicalRoot(packagePath), packagePath, *event.relativePath);
}

bool canSaveActivityEdits(const QString &titleDraft)
{
    return !CaptureText::trimmed(titleDraft).isEmpty();
}

bool saveActivityEdits(Library &store, const QUuid &id, const QString &titleDraft, const QString &notesDraft)
{
    // Asked again here, so a blank title is not stored even when the caller did not ask first.
    if (!canSaveActivityEdits(titleDraft))
        return false;
    for (const VeskItem &stored : store.items()) {
        if (stored.id != id)
            continue;
        if (stored.kind != VeskKind::activity)
            return false;
        // The whole stored memory is copied, so the fields the sheet does not edit keep their
        // values.
        VeskItem edited = stored;
        edited.title = CaptureText::trimmed(titleDraft);
        edited.note = notesDraft;
        // Unchanged texts skip the update but still answer true. The return also ends the loop, so
        // it does not go on over a list the update may have changed.
        if (edited.title != stored.title || edited.note != stored.note)
            store.updateItem(edited);
        return true;
    }
    return false;
}

} // namespace phone
