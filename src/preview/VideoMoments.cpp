/*
 * Builds the labels and status lines for saving a moment and reads the chosen length from the
 * settings; times go through one formatter, so the playhead and saved texts agree.
 */
#include "preview/VideoMoments.h"

#include "platform/UserDefaults.h"
#include "preview/DerivedMediaNames.h"

#include <algorithm>

namespace preview {

const QList<int> &momentDurationChoices()
{
    static const QList<int> choices = {10, 20, 30, 60};
    return choices;
}

int storedMomentDuration(const UserDefaults &defaults)
{
    // Clamped while still 64 bits wide, so narrowing to int can't overflow: a stored 5000000000
    // gives 100000. The result need not be one of the choices.
    return int(std::clamp<qint64>(defaults.intValue(momentDurationKey, defaultMomentDuration), -100000, 100000));
}

QString saveMomentTitle(int duration, bool saving)
{
    if (saving)
        return QStringLiteral("Saving Moment\u2026");
    return QStringLiteral("Save %1s Moment").arg(duration);
}

QString momentExplanation(int duration)
{
    // Whole seconds: 20 gives 10, 25 gives 12. arg() fills both %1 marks.
    const int half = duration / 2;
    return QStringLiteral("Saves %1 seconds before and %1 seconds after the current point, when available.").arg(half);
}

QString momentPlayheadText(double seconds)
{
    return QStringLiteral("At ") + formatMomentTime(seconds);
}

QString momentSavingStatus(int duration)
{
    return QStringLiteral("Saving %1-second moment\u2026").arg(duration);
}

QString momentSavedStatus(double centre)
{
    return QStringLiteral("Moment saved around ") + formatMomentTime(centre) + QLatin1Char('.');
}

QString momentFailedStatus(const QString &description)
{
    return QStringLiteral("Could not save moment: ") + description;
}

QString formatMomentTime(double seconds)
{
    return DerivedMediaNames::momentTimeText(seconds);
}

} // namespace preview
