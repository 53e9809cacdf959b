/*
 * Initialises libcrypto once per process, even when several threads ask at the same time.
 */
#include "platform/CryptoLibrary.h"

#include <openssl/crypto.h>

#include <mutex>

namespace CryptoLibrary {

void ensureStarted()
{
    static std::once_flag started;
    std::call_once(started, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

} // namespace CryptoLibrary
