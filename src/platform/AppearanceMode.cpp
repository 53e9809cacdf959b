/*
 * Reads and writes one user default and answers two questions about its text. A stored value that
 * is neither "dark" nor "light" passes through unchanged, and gets the light scheme with the dark
 * titlebar.
 */
#include "platform/AppearanceMode.h"

#include "platform/UserDefaults.h"

namespace Appearance {

std::optional<QString> storedMode(const UserDefaults &defaults)
{
    return defaults.string(QString::fromLatin1(modeKey));
}

QString effectiveMode(const UserDefaults &defaults)
{
    return storedMode(defaults).value_or(QString::fromLatin1(darkMode));
}

void chooseMode(UserDefaults &defaults, const QString &mode)
{
    defaults.setString(QString::fromLatin1(modeKey), mode);
}

bool prefersDarkScheme(const QString &mode)
{
    return mode == QLatin1String(darkMode);
}

bool chromeUsesLightTitlebar(const QString &mode)
{
    return mode == QLatin1String(lightMode);
}

} // namespace Appearance
