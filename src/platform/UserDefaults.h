#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

// The user's settings: an INI file read and written through QSettings. JSON data values are byte
// arrays; booleans, numbers and texts are stored natively and converted back by the expected type,
// since a new process reads them back as text. A key is written only when a setter is called.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

    // The process-wide settings at the standard location.
    static UserDefaults &standard();
    // Drops the process-wide instance so the next call re-reads the environment (tests only).
    static void resetStandard();

    QString filePath() const;

    bool contains(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;

    // A data value holding one JSON object; none when absent or not such an object.
    std::optional<QJsonObject> jsonObject(const QString &key) const;

    bool boolValue(const QString &key, bool fallback) const { return boolean(key).value_or(fallback); }
    qint64 intValue(const QString &key, qint64 fallback) const { return integer(key).value_or(fallback); }
    QString stringValue(const QString &key, const QString &fallback = {}) const
    {
        return string(key).value_or(fallback);
    }

    // Each change is written to the file at once and answers whether it was. A change that could not be
    // written (a full disk, a folder that cannot be written) stays in force in this process and is
    // written with the next write that succeeds.
    bool setData(const QString &key, const QByteArray &value);
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInteger(const QString &key, qint64 value);
    bool setNumber(const QString &key, double value);
    bool remove(const QString &key);
    bool sync();

Q_SIGNALS:
    void changed(const QString &key);

private:
    bool written(const QString &key);

    std::unique_ptr<QSettings> m_settings;
};
