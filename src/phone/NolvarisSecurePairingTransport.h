#pragma once
#include "phone/ExchangeError.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

class Keychain;

namespace phone {

// The 256-bit key shared with the paired phone. Its bytes are wiped when the last copy goes.
class PairedKey
{
public:
    static constexpr int size = 32;

    // A key from exactly 32 bytes; none for any other length.
    static std::optional<PairedKey> fromBytes(const QByteArray &bytes);

    PairedKey(const PairedKey &other) = default;
    PairedKey &operator=(const PairedKey &other) = default;
    ~PairedKey();

    const unsigned char *data() const { return m_bytes.data(); }

private:
    PairedKey() = default;
    std::array<unsigned char, size> m_bytes{};
};

// Overwrites the bytes so that no copy of a secret lingers in freed memory.
void wipe(QByteArray &bytes);

} // namespace phone

// The paired key and the folders of the secure exchange with the phone, in the cloud container.
struct NolvarisSecurePairingTransport
{
    static inline const QString keychainAccount = QStringLiteral("paired-iphone-key");

    // The reverse-DNS prefix + ".Nolvaris.Mac.SecurePairing.v1", with ".development" when the
    // application runs under the development identifier (exact comparison).
    static QString keychainServiceFor(const QString &applicationIdentifier);
    // The service of this process, built once.
    static const QString &keychainService();

    // The key of the keychain item; none when it is missing, locked, unreachable or not 32 bytes.
    // Never prompts, never logs.
    static std::optional<phone::PairedKey> pairedKey(Keychain &keychain);
    // Whether the key cannot be read because the login keyring holding it is locked. Never prompts.
    static bool pairedKeyIsLocked(Keychain &keychain);

    // <container>/Documents/NolvarisSecureSyncV1, created when missing. Throws iCloudUnavailable()
    // without a container, FileSystemError when a folder cannot be made.
    static QString secureSyncFolder();

    static phone::ExchangeError iCloudUnavailable();
};
