#pragma once
#include "phone/NolvarisSecurePairingTransport.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The sealed files of the phone exchange: one AES-256-GCM box, nonce (12) ‖ ciphertext ‖ tag (16),
// with no additional authenticated data.
namespace phone {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;
constexpr int smallestSealedFile = nonceSize + tagSize;

struct SealedBox
{
    QByteArray nonce;
    QByteArray ciphertext;
    QByteArray tag;
};

// The combined bytes of the plaintext sealed under a fresh random nonce. Throws phone::ExchangeError
// (domain "NolvarisSealedFile") when the random source or the cipher fails.
QByteArray seal(const QByteArray &plaintext, const PairedKey &key);

// Splits a sealed file into its parts without decrypting. Throws the incorrect-parameter-size
// phone::ExchangeError for fewer than 28 bytes.
SealedBox openSealedBox(const QByteArray &bytes);

// The plaintext once the tag verifies; none for a wrong key or altered bytes.
std::optional<QByteArray> open(const SealedBox &box, const PairedKey &key);

// Writes the whole file under a temporary name and moves it into place. Throws FileSystemError.
void writeWholeFile(const QString &path, const QByteArray &bytes);

} // namespace phone
