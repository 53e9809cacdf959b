#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

class UserDefaults;

namespace timelines {

// A stored value that could not be read, held from loading until the first save over it: that
// save first copies it once to "<key>.unreadable" and logs one line, so nothing is lost. Only a value
// that is there counts: an empty one holds nothing to keep, and one already kept aside as it is (by an
// earlier run) is neither copied nor logged again.
class UnreadableSetting
{
public:
    void remember(const QByteArray &value);
    void forget() { m_value.reset(); }
    bool isHeld() const { return m_value.has_value(); }
    // Before a save over the key.
    void keepAside(UserDefaults &defaults, const QString &key);

private:
    std::optional<QByteArray> m_value;
};

} // namespace timelines
