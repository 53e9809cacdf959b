#pragma once
#include <QString>
#include <optional>

class UserDefaults;

// The appearance setting: which of the two schemes the user chose. No colours here.
namespace Appearance {

inline constexpr const char *modeKey = "nolvarisAppearanceMode";
inline constexpr const char *darkMode = "dark";
inline constexpr const char *lightMode = "light";

// The stored mode, or none when the user never chose one. Reading never writes the setting.
std::optional<QString> storedMode(const UserDefaults &defaults);
// The mode in effect: the stored one, "dark" when none is stored.
QString effectiveMode(const UserDefaults &defaults);
// Records the user's choice; the only writer of the setting.
void chooseMode(UserDefaults &defaults, const QString &mode);

// Windows take the dark scheme only for exactly "dark"; every other value is light.
bool prefersDarkScheme(const QString &mode);
// The chrome paints the light titlebar only for exactly "light"; every other value is dark.
bool chromeUsesLightTitlebar(const QString &mode);

} // namespace Appearance
