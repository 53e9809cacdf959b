/*
 * Reads and writes typed settings in an INI file through one QSettings object, with a process-wide
 * instance made on first use. A reader gives none when the key is absent or its value does not fit
 * the asked type, which leaves the fallback to the caller. Setters hand the value to QSettings and
 * then go through written(), which syncs the file and emits the change signal. sync() may replace
 * the QSettings object, so no pointer to it may be kept across a write.
 */
#include "platform/UserDefaults.h"

#include "platform/Paths.h"

#include <QJsonDocument>
#include <QSettings>

namespace {
std::unique_ptr<UserDefaults> &standardInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

UserDefaults::UserDefaults(const QString &filePath, QObject *parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the
// complete type to delete it.
UserDefaults::~UserDefaults() = default;

UserDefaults &UserDefaults::standard()
{
    auto &instance = standardInstance();
    if (!instance)
        instance = std::make_unique<UserDefaults>(Paths::settingsFile());
    return *instance;
}

void UserDefaults::resetStandard()
{
    // Destroys the instance, so a reference taken from standard() before this call must not be
    // used afterwards.
    standardInstance().reset();
}

QString UserDefaults::filePath() const
{
    return m_settings->fileName();
}

bool UserDefaults::contains(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    // Plain text in the file, without QSettings' byte array marking, arrives as a string and is
    // taken as UTF-8.
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return std::nullopt;
}

std::optional<QJsonObject> UserDefaults::jsonObject(const QString &key) const
{
    const auto bytes = data(key);
    if (!bytes)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parseError);
    // Empty bytes fail to parse, and [1] parses but is no object; both give none.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (!value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no"))
        return false;
    // Numbers count as well: "0" and "0.0" give false, "2" gives true.
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok)
        return number != 0.0;
    return std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    // Going through number() means a stored "true" gives 1 here, and "2.9" gives 2 because the
    // cast below drops the fraction.
    const auto value = number(key);
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (ok)
        return number;
    // Unlike in boolean(), "yes" and "no" are not accepted here.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true"))
        return 1.0;
    if (text == QLatin1String("false"))
        return 0.0;
    return std::nullopt;
}

bool UserDefaults::setData(const QString &key, const QByteArray &value)
{
    m_settings->setValue(key, value);
    return written(key);
}

bool UserDefaults::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    return written(key);
}

bool UserDefaults::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    return written(key);
}

bool UserDefaults::setInteger(const QString &key, qint64 value)
{
    m_settings->setValue(key, value);
    return written(key);
}

bool UserDefaults::setNumber(const QString &key, double value)
{
    m_settings->setValue(key, value);
    return written(key);
}

bool UserDefaults::remove(const QString &key)
{
    m_settings->remove(key);
    return written(key);
}

bool UserDefaults::written(const QString &key)
{
    // The sync comes before the signal, so listeners run after the write was tried. The signal is
    // sent even when the write failed, since the new value is in force in this process all the
    // same.
    const bool ok = sync();
    Q_EMIT changed(key);
    return ok;
}

bool UserDefaults::sync()
{
    // QSettings keeps the first error it met for good. Qt holds what is not written yet for the file, not
    // for the object, so a fresh object takes it over and tells how this write went.
    if (m_settings->status() != QSettings::NoError)
        m_settings = std::make_unique<QSettings>(m_settings->fileName(), QSettings::IniFormat);
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
