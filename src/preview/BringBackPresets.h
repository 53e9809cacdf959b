#pragma once
#include <QDateTime>
#include <QString>
#include <QVector>
#include <optional>

// The preset moments of the preview's bring-back menu, in the user's local time.
namespace preview {

enum class BringBackPreset { tomorrowMorning, inOneWeek, inTwoWeeks, inOneMonth };

const QVector<BringBackPreset> &bringBackPresets();
QString bringBackPresetTitle(BringBackPreset preset);
// The moment a preset stands for when chosen at `now`; none when the calendar gives no date.
// "Tomorrow at 9 AM" is 09:00:00 of the next calendar day (the next existing time when a clock
// change skips it); the others keep the clock time, a month ending on the month's last day.
std::optional<QDateTime> bringBackPresetDate(BringBackPreset preset, const QDateTime &now);
// Where the picker starts: the scheduled date, else the same clock time tomorrow.
QDateTime bringBackPickerStart(const std::optional<QDateTime> &scheduled, const QDateTime &now);

} // namespace preview
