#pragma once
#include <QList>
#include <QString>

class UserDefaults;

// The texts and the length setting of a video moment (no widgets).
namespace preview {

inline const QString momentDurationKey = QStringLiteral("veskVideoMomentDuration");
constexpr int defaultMomentDuration = 20;
// The picker's lengths in seconds, in order.
const QList<int> &momentDurationChoices();
// The stored length, the default when none is stored; reading never writes it.
int storedMomentDuration(const UserDefaults &defaults);

// "Save 20s Moment", or "Saving Moment…" while a save runs.
QString saveMomentTitle(int duration, bool saving);
// "Saves 10 seconds before and 10 seconds after the current point, when available."
QString momentExplanation(int duration);
// "At 1:05"
QString momentPlayheadText(double seconds);
QString momentSavingStatus(int duration);
QString momentSavedStatus(double centre);
QString momentFailedStatus(const QString &description);
inline const QString momentNotFiledStatus = QStringLiteral("NOLVARIS could not save this moment.");
// Minutes and seconds, or hours, minutes and seconds from one hour on ("1:02:05").
QString formatMomentTime(double seconds);

} // namespace preview
