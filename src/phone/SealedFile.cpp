/*
 * Seals and opens byte arrays with AES-256-GCM and replaces files as a whole. Sealing writes
 * nonce, ciphertext and tag into one buffer; reading goes the opposite way in two steps, first
 * splitting by position, then decrypting and verifying. The two steps fail differently: a file too
 * short to split throws, while a box that does not verify gives no value. Both directions start
 * the crypto library before using it.
 */
#include "phone/SealedFile.h"

#include "phone/ExchangeError.h"
#include "platform/CryptoLibrary.h"
#include "platform/FileSystemError.h"

#include <QFile>
#include <QSaveFile>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace phone {

namespace {

ExchangeError sealedFileError(int code, const QString &description)
{
    return ExchangeError(QStringLiteral("NolvarisSealedFile"), code, description);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// May hold null when allocation fails, so callers test the context before the first cipher call.
CipherContext newCipherContext()
{
    CryptoLibrary::ensureStarted();
    return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

} // namespace

QByteArray seal(const QByteArray &plaintext, const PairedKey &key)
{
    const qsizetype length = plaintext.size();
    // Five bytes of plaintext make 33 bytes: nonce at 0, ciphertext at 12, tag at 17. GCM adds no
    // padding.
    QByteArray sealed(smallestSealedFile + length, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(sealed.data());
    CryptoLibrary::ensureStarted();
    // The nonce is drawn straight into the head of the result. It must be new for each seal under
    // the same key, since a repeated nonce breaks both the secrecy and the authentication of GCM.
    if (RAND_bytes(out, nonceSize) != 1)
        throw sealedFileError(2, QStringLiteral("No random nonce could be drawn for sealing."));

    CipherContext context = newCipherContext();
    int written = 0;
    int finalWritten = 0;
    // The order matters: the nonce length is set before key and nonce are loaded, and the tag
    // exists only after the final step. An empty plaintext skips the update and yields just nonce
    // and tag, 28 bytes. The chain stops at the first failure.
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), out) == 1
        && (length == 0
            || EVP_EncryptUpdate(context.get(), out + nonceSize, &written,
                                 reinterpret_cast<const unsigned char *>(plaintext.constData()), int(length)) == 1)
        && EVP_EncryptFinal_ex(context.get(), out + nonceSize + written, &finalWritten) == 1
        && written + finalWritten == length
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + length) == 1;
    if (!ok)
        throw sealedFileError(3, QStringLiteral("The data could not be sealed."));
    return sealed;
}

SealedBox openSealedBox(const QByteArray &bytes)
{
    if (bytes.size() < smallestSealedFile)
        throw sealedFileError(1, QStringLiteral("The sealed data has an incorrect parameter size."));
    SealedBox box;
    box.nonce = bytes.left(nonceSize);
    box.tag = bytes.right(tagSize);
    // A file of 33 bytes gives mid(12, 5); one of exactly 28 gives an empty ciphertext, which is
    // valid.
    box.ciphertext = bytes.mid(nonceSize, bytes.size() - smallestSealedFile);
    return box;
}

std::optional<QByteArray> open(const SealedBox &box, const PairedKey &key)
{
    // A box can be filled without openSealedBox(), and the cipher calls below read fixed lengths
    // from both arrays.
    if (box.nonce.size() != nonceSize || box.tag.size() != tagSize)
        return std::nullopt;
    QByteArray plaintext(box.ciphertext.size(), Qt::Uninitialized);
    CipherContext context = newCipherContext();
    QByteArray tag = box.tag; // the cipher takes a writable tag
    int written = 0;
    int finalWritten = 0;
    // The update already writes plaintext before anything is verified. The expected tag has to be
    // set before the final step, because that step compares it and decides the result.
    const bool ok = context
        && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(),
                              reinterpret_cast<const unsigned char *>(box.nonce.constData())) == 1
        && (box.ciphertext.isEmpty()
            || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(plaintext.data()), &written,
                                 reinterpret_cast<const unsigned char *>(box.ciphertext.constData()),
                                 int(box.ciphertext.size())) == 1)
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(plaintext.data()) + written,
                               &finalWritten) == 1;
    if (!ok) {
        // Nothing of an unverified plaintext leaves here.
        wipe(plaintext);
        return std::nullopt;
    }
    return plaintext;
}

void writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A short write counts as failure. Until commit() succeeds, a file already at `path` keeps its
    // old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw FileSystemError(QStringLiteral("Could not write \"%1\": %2").arg(path, reason), path);
    }
}

} // namespace phone
