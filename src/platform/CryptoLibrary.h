#pragma once

namespace CryptoLibrary {

// Starts libcrypto without its exit-time clean-up. Worker threads that hashed or sealed may still be
// ending while the process exits, and their thread-local clean-up needs the library intact.
// Call before the first use of libcrypto; later calls do nothing.
void ensureStarted();

} // namespace CryptoLibrary
