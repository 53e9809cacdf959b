/*
 * Turns dates into whole-second UTC text and into seconds counted from 1970 or 2001, and back. The
 * 2001 pair is the 1970 pair shifted by referenceDateOffset, so both go through the same
 * millisecond steps.
 */
#include "values/DateCoding.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>

namespace DateCoding {

QString iso8601(const QDateTime &date)
{
    QDateTime utc = date.toUTC();
    // Cuts the milliseconds instead of rounding them: 14:07:00.900 is written as 14:07:00.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIso8601(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|z|[+-]\d{2}:?\d{2})$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern only counts digits, so month 13, 30 February or hour 25 gets this far and is
    // refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(7);
    int offsetSeconds = 0;
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // "-05:30" becomes -(5 * 3600 + 30 * 60) = -19800, so 10:00:00 there is returned as
        // 15:30:00 UTC. "Z" leaves the offset at 0.
        offsetSeconds = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    QDateTime result(day, time, Qt::OffsetFromUTC, offsetSeconds);
    if (!result.isValid())
        return std::nullopt;
    return result.toUTC();
}

double secondsSince1970(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime fromSecondsSince1970(double seconds)
{
    // Rounds to the nearest millisecond, because a product that lands just under a whole number
    // would lose one in a plain cast.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    return secondsSince1970(date) - referenceDateOffset;
}

QDateTime fromSecondsSinceReferenceDate(double seconds)
{
    return fromSecondsSince1970(seconds + referenceDateOffset);
}

} // namespace DateCoding
