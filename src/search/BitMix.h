#pragma once

#include <cstdint>

// A 64-bit finaliser: every input bit moves about half the output bits. For hashing keys, not for secrets.
inline uint64_t bitMixed(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}
