#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// Date forms the library writes: ISO 8601 whole-second UTC texts, seconds since 1970 (database)
// and seconds since 2001-01-01 00:00:00 UTC (settings maps).
namespace DateCoding {

// 2024-03-05T14:07:00Z
QString iso8601(const QDateTime &date);
// Accepts an internet date-time with whole seconds and a zone (Z or ±hh:mm); fractional seconds fail.
std::optional<QDateTime> parseIso8601(const QString &text);

double secondsSince1970(const QDateTime &date);
QDateTime fromSecondsSince1970(double seconds);

constexpr double referenceDateOffset = 978307200.0; // 2001-01-01 minus 1970-01-01, in seconds
double secondsSinceReferenceDate(const QDateTime &date);
QDateTime fromSecondsSinceReferenceDate(double seconds);

} // namespace DateCoding
