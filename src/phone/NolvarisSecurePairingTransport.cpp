/*
 * Supplies the paired key and the folder that the exchange with the phone works on. The key
 * travels from a keychain item through a length check into a PairedKey, and the raw copy is wiped
 * on the way. The keychain service depends on the application identifier, so a development build
 * looks up a different item. The folder is resolved afresh on each call.
 */
#include "phone/NolvarisSecurePairingTransport.h"

#include "backup/SafeFiles.h"
#include "platform/Keychain.h"
#include "platform/Paths.h"

#include <QGuiApplication>
#include <openssl/crypto.h>

#include <cstring>

namespace phone {

std::optional<PairedKey> PairedKey::fromBytes(const QByteArray &bytes)
{
    if (bytes.size() != size)
        return std::nullopt;
    PairedKey key;
    std::memcpy(key.m_bytes.data(), bytes.constData(), size);
    return key;
}

PairedKey::~PairedKey()
{
    // A plain memset on a dying object may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
}

void wipe(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Only this object's buffer is overwritten: a QByteArray that still shares the data keeps its
    // bytes.
    bytes.detach();
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace phone

QString NolvarisSecurePairingTransport::keychainServiceFor(const QString &applicationIdentifier)
{
    QString service = QStringLiteral(NOLVARIS_REVERSE_DNS_PREFIX ".Nolvaris.Mac.SecurePairing.v1");
    if (applicationIdentifier == QLatin1String(NOLVARIS_DEV_APP_ID))
        service += QStringLiteral(".development");
    return service;
}

const QString &NolvarisSecurePairingTransport::keychainService()
{
    // The identifier is read on the first call only, so it must be set before then.
    static const QString service = keychainServiceFor(QGuiApplication::desktopFileName());
    return service;
}

std::optional<phone::PairedKey> NolvarisSecurePairingTransport::pairedKey(Keychain &keychain)
{
    std::optional<QByteArray> secret = keychain.readGenericPassword(keychainService(), keychainAccount);
    if (!secret)
        return std::nullopt;
    std::optional<phone::PairedKey> key = phone::PairedKey::fromBytes(*secret);
    // The key holds its own copy by now, so the keychain bytes can go, whether or not their length
    // was right.
    phone::wipe(*secret);
    return key;
}

bool NolvarisSecurePairingTransport::pairedKeyIsLocked(Keychain &keychain)
{
    return keychain.isGenericPasswordLocked(keychainService(), keychainAccount);
}

QString NolvarisSecurePairingTransport::secureSyncFolder()
{
    const QString container = Paths::availableCloudContainer();
    // An empty container would otherwise yield "/Documents/NolvarisSecureSyncV1" at the file
    // system root.
    if (container.isEmpty())
        throw iCloudUnavailable();
    const QString folder = container + QStringLiteral("/Documents/NolvarisSecureSyncV1");
    SafeFiles::makeFolders(folder);
    return folder;
}

phone::ExchangeError NolvarisSecurePairingTransport::iCloudUnavailable()
{
    return phone::ExchangeError(QStringLiteral("NolvarisSecurePairingTransport.PairingError"), 0,
                       QStringLiteral("NOLVARIS iCloud Drive is unavailable. Confirm iCloud Drive is enabled for both apps."));
}
