/*
 * Computes the moments and titles of the bring-back menu with Qt's calendar arithmetic. The given
 * time is converted to local time before days or months are added, so a step of one day keeps the
 * clock time across a clock change instead of adding 24 hours. Results Qt reports as invalid
 * become an empty optional or a fallback.
 */
#include "preview/BringBackPresets.h"

namespace preview {

const QVector<BringBackPreset> &bringBackPresets()
{
    static const QVector<BringBackPreset> presets{BringBackPreset::tomorrowMorning, BringBackPreset::inOneWeek,
                                                  BringBackPreset::inTwoWeeks, BringBackPreset::inOneMonth};
    return presets;
}

QString bringBackPresetTitle(BringBackPreset preset)
{
    switch (preset) {
    case BringBackPreset::tomorrowMorning:
        return QStringLiteral("Tomorrow at 9 AM");
    case BringBackPreset::inOneWeek:
        return QStringLiteral("In 1 Week");
    case BringBackPreset::inTwoWeeks:
        return QStringLiteral("In 2 Weeks");
    case BringBackPreset::inOneMonth:
        return QStringLiteral("In 1 Month");
    }
    return {};
}

namespace {

std::optional<QDateTime> validOrNone(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// 09:00:00 on `day` in local time, or the first minute after it that exists.
std::optional<QDateTime> nineInTheMorning(QDate day)
{
    QTime time(9, 0, 0);
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const QDateTime candidate(day, time, Qt::LocalTime);
        // The date and time are read back because Qt may move a skipped time to an existing one
        // instead of calling it invalid.
        if (candidate.isValid() && candidate.date() == day && candidate.time() == time)
            return candidate;
        time = time.addSecs(60);
        // addSecs wraps at midnight, so a time before 09:00 means the day is used up, after 900
        // minutes tried.
        if (time < QTime(9, 0, 0))
            break;
    }
    return std::nullopt;
}

} // namespace

std::optional<QDateTime> bringBackPresetDate(BringBackPreset preset, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    switch (preset) {
    case BringBackPreset::tomorrowMorning: {
        const std::optional<QDateTime> tomorrow = validOrNone(local.addDays(1));
        if (!tomorrow)
            return std::nullopt;
        // If no minute from 09:00 on exists that day, the current clock time tomorrow is used.
        return nineInTheMorning(tomorrow->date()).value_or(*tomorrow);
    }
    case BringBackPreset::inOneWeek:
        return validOrNone(local.addDays(7));
    case BringBackPreset::inTwoWeeks:
        return validOrNone(local.addDays(14));
    case BringBackPreset::inOneMonth:
        // The fallback is 30 days in seconds (30 * 86400).
        return validOrNone(local.addMonths(1)).value_or(local.addSecs(2592000));
    }
    return std::nullopt;
}

QDateTime bringBackPickerStart(const std::optional<QDateTime> &scheduled, const QDateTime &now)
{
    if (scheduled)
        return *scheduled;
    const QDateTime tomorrow = now.toLocalTime().addDays(1);
    // The fallback adds 24 elapsed hours, which needs no calendar step.
    return tomorrow.isValid() ? tomorrow : now.addSecs(86400);
}

} // namespace preview
