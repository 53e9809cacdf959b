/*
 * Holds the raw bytes of a setting that failed to decode and copies them to a second key before a
 * save replaces them.
 */
#include "timelines/UnreadableSetting.h"

#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

namespace timelines {

void UnreadableSetting::remember(const QByteArray &value)
{
    // A blank value also drops one held earlier.
    if (value.trimmed().isEmpty())
        m_value.reset();
    else
        m_value = value;
}

void UnreadableSetting::keepAside(UserDefaults &defaults, const QString &key)
{
    if (!m_value)
        return;
    const QString asideKey = key + QStringLiteral(".unreadable");
    // A missing copy differs from the held value too, so the first one gets written.
    if (defaults.data(asideKey) != m_value) {
        defaults.setData(asideKey, *m_value);
        VeskLog(QStringLiteral("Unreadable setting ") + key + QStringLiteral(" kept as ") + asideKey);
    }
    m_value.reset();
}

} // namespace timelines
