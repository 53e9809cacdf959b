#include "timelines/UnreadableSetting.h"

#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"

namespace timelines {

void UnreadableSetting::keepAside(UserDefaults &defaults, const QString &key)
{
    if (!m_value)
        return;
    const QString asideKey = key + QStringLiteral(".unreadable");
    defaults.setData(asideKey, *m_value);
    VeskLog(QStringLiteral("Unreadable setting ") + key + QStringLiteral(" kept as ") + asideKey);
    m_value.reset();
}

} // namespace timelines
