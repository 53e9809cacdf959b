#pragma once
#include "phone/NolvarisPhoneRecords.h"
#include "phone/NolvarisSecurePairingTransport.h"
#include "phone/SealedFile.h"
#include "platform/Keychain.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>

// A keychain holding at most one secret, for any service and account.
class PhoneFakeKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &, const QString &) override {}
    std::optional<QByteArray> readGenericPassword(const QString &service, const QString &account) override
    {
        asked << service + QLatin1Char('|') + account;
        return locked ? std::nullopt : secret;
    }
    bool isGenericPasswordLocked(const QString &, const QString &) override { return locked; }
    std::optional<QByteArray> secret;
    // The secret sits in a locked keyring: it cannot be read.
    bool locked = false;
    QStringList asked;
};

// 32 bytes counting up from `first`.
inline QByteArray phoneKeyBytes(char first = 1)
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(first + i);
    return bytes;
}

inline phone::PairedKey phoneTestKey(char first = 1)
{
    return *phone::PairedKey::fromBytes(phoneKeyBytes(first));
}

// The default cloud container of the test's data folder, made to exist.
inline QString makePhoneContainer()
{
    const QString container = TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud");
    QDir().mkpath(container);
    return container;
}

inline QString phoneMemoriesPath()
{
    return TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents/NolvarisSecureSyncV1/MemoriesV1");
}

inline QString phoneEditsPath()
{
    return phoneMemoriesPath() + QStringLiteral("/EditsV1");
}

// Opens a sealed file written by the application; empty optional when it does not open with `key`.
inline std::optional<QByteArray> openPhoneFile(const QString &path, const phone::PairedKey &key)
{
    const QByteArray bytes = readTestFile(path);
    if (bytes.size() < phone::smallestSealedFile)
        return std::nullopt;
    return phone::open(phone::openSealedBox(bytes), key);
}

inline QByteArray phoneJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Seals the request into the edits folder under its own name (or `name`), with the test key
// counting from `keyStart`.
inline void dropPhoneRequest(const NolvarisPhoneMemoryEdit &edit, const QString &name = {}, char keyStart = 1)
{
    writeTestFile(phoneEditsPath() + QLatin1Char('/') + (name.isEmpty() ? NolvarisPhoneMemoryEdit::fileName(edit.id) : name),
                  phone::seal(phoneJson(edit.toJson()), phoneTestKey(keyStart)));
}
