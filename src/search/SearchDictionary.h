#pragma once
#include "platform/MemoryRelease.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace SearchIndexing {

// Leaves new elements of plain types unset: a list sized before it is filled then takes its pages only as
// it is written.
template <typename T> struct UnsetAllocator : std::allocator<T>
{
    template <typename U> struct rebind
    {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <typename U> UnsetAllocator(const UnsetAllocator<U> &) noexcept {}

    // Only construction without a value is changed; the rest is std::allocator's.
    template <typename U> void construct(U *at) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(at)) U;
    }
};

// A word's postings: slot << 5 | field bits, ascending.
using Postings = std::vector<uint32_t, UnsetAllocator<uint32_t>>;

// Ascending ids kept as their count, the first id and the gaps between them, each in as few bytes as it
// needs (seven bits a byte, the high bit set on every byte but a number's last). A memory's relatedness terms
// take about two fifths of the room they would as 32-bit ids. Read in order only.
class PackedIds
{
public:
    PackedIds() = default;
    // The ids written by encode() at `bytes`.
    explicit PackedIds(const uint8_t *bytes) : m_bytes(bytes) { m_count = read(m_bytes); }

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    class iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = uint32_t;
        iterator() = default;
        iterator(const uint8_t *bytes, uint32_t left) : m_bytes(bytes), m_left(left)
        {
            if (m_left)
                m_value = read(m_bytes);
        }
        uint32_t operator*() const { return m_value; }
        iterator &operator++()
        {
            if (--m_left)
                m_value += read(m_bytes);
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator &other) const { return m_left == other.m_left; }

    private:
        const uint8_t *m_bytes = nullptr;
        uint32_t m_left = 0;
        uint32_t m_value = 0;
    };
    iterator begin() const { return {m_bytes, m_count}; }
    iterator end() const { return {}; }

    // The bytes `ids` (ascending) take, and writing them; encode answers the byte after the last written.
    static size_t encodedSize(std::span<const uint32_t> ids);
    static uint8_t *encode(std::span<const uint32_t> ids, uint8_t *out);

private:
    static uint32_t read(const uint8_t *&bytes)
    {
        uint32_t value = 0;
        unsigned shift = 0;
        uint8_t byte;
        do {
            byte = *bytes++;
            value |= uint32_t(byte & 0x7f) << shift;
            shift += 7;
        } while (byte & 0x80);
        return value;
    }

    const uint8_t *m_bytes = nullptr;
    uint32_t m_count = 0;
};

// How many ids two ascending lists share.
template <typename A, typename B> size_t sharedCount(const A &a, const B &b)
{
    size_t count = 0;
    auto i = a.begin(), j = b.begin();
    const auto aEnd = a.end();
    const auto bEnd = b.end();
    while (i != aEnd && j != bEnd) {
        const uint32_t x = *i, y = *j;
        if (x < y) {
            ++i;
        } else if (y < x) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

// Interned strings, each with a dense id. They sit in buffers as '\0', five id bytes (0x80..0xBF,
// never the start of a UTF-8 character) and the string's bytes, so that one substring search per
// buffer finds every string holding a needle, and the string's id sits right before it. A buffer is
// never moved once made: adding strings fills the last one and then starts another, so a new word on
// the GUI thread never copies the whole dictionary.
class Dictionary
{
public:
    // A dictionary made `mapped` takes its large arrays straight from the system and gives them back when
    // it goes (for the short-lived ones of a rebuild).
    explicit Dictionary(bool mapped = false);

    size_t size() const { return m_start.size(); }
    std::string_view text(uint32_t id) const { return {at(m_start[id]), m_length[id]}; }
    // The id of a string, or UINT32_MAX.
    uint32_t find(std::string_view s) const;
    // The id of a string, added when new; and whether it is new.
    std::pair<uint32_t, bool> intern(std::string_view s);
    void clear();

    // Calls visit(id, at) for every string holding `needle`, once per string, at its first occurrence
    // (`at`: byte offset of the needle inside the string), in ascending id order from `fromId` on.
    template <typename Visit>
    void forEachContaining(std::string_view needle, Visit visit, uint32_t fromId = 0) const;

private:
    static size_t hashOf(std::string_view s);
    static uint64_t fingerprint(size_t hash) { return uint64_t(uint32_t(hash >> 32) | 1u) << 32; }
    // A string's start is its buffer's number above kOffsetBits and its offset in that buffer below.
    static constexpr unsigned kOffsetBits = 18;
    static constexpr size_t kBufferBytes = size_t(1) << kOffsetBits;
    const char *at(uint32_t start) const
    {
        return m_buffers[start >> kOffsetBits].data() + (start & (kBufferBytes - 1));
    }
    static uint32_t idBefore(const char *start);
    void grow();

    // Each begins with '\0'; one holding a string longer than kBufferBytes holds just that string.
    using Buffer = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;
    std::vector<Buffer> m_buffers;
    std::vector<uint32_t, MappedAllocator<uint32_t>> m_start;
    std::vector<uint32_t, MappedAllocator<uint32_t>> m_length;
    std::vector<uint64_t, MappedAllocator<uint64_t>> m_table; // fingerprint << 32 | (id + 1); 0 is empty
    size_t m_used = 0;
};

// The words of the index: per word whether it is simple (one code unit per character), its postings and
// its relatedness terms. The words are also listed by the three-byte sequences they hold, so that a
// needle of three bytes or more is looked for only in the words holding its rarest sequence; words added
// since that list was made are searched in full, and it is made again once they are many.
class Vocabulary : public Dictionary
{
public:
    // The id of a word, registered with its relatedness terms (interned into `terms`) when new.
    uint32_t add(std::string_view word, bool simple, Dictionary &terms);
    void clear();
    // While held, new words are not listed by their sequences; releasing lists every word.
    void holdSequences(bool hold);

    // Calls visit(id, atStart) for every word holding `needle` (folded UTF-8), where atStart tells that
    // the word starts with the needle and the needle ends on a character boundary of the word. A visitor
    // taking a third argument is also told the byte offset of the needle's first place in the word.
    template <typename Visit> void forEachWordContaining(std::string_view needle, Visit visit) const;
    // The words one edit away from `word` (folded UTF-8): one character inserted, deleted or replaced, or two
    // neighbours swapped. The characters tried are those the words hold.
    std::vector<uint32_t> wordsOneEditFrom(std::string_view word) const;

    std::vector<Postings> postings;
    std::vector<std::vector<uint32_t>> assoc; // relatedness term ids of the word, for simple texts
    // Whether the word has one code unit per character.
    bool isSimple(uint32_t id) const { return m_simple[id]; }

private:
    // Whether a prefix of `prefixBytes` bytes ends on a grapheme boundary of the word.
    bool endsOnBoundary(uint32_t id, size_t prefixBytes) const;
    void listSequences();
    uint32_t bucketOf(const char *sequence) const
    {
        const uint32_t v = uint32_t(uint8_t(sequence[0])) | uint32_t(uint8_t(sequence[1])) << 8
            | uint32_t(uint8_t(sequence[2])) << 16;
        return (v * 0x9E3779B1u) >> m_bucketShift;
    }

    // The characters the words hold: ASCII as bits, the others sorted.
    void noteCharacters(std::string_view word);
    uint64_t m_asciiCharacters[2] = {0, 0};
    std::vector<char32_t> m_otherCharacters;
    std::vector<bool> m_simple;
    // Per bucket of three-byte sequences (hashed), the ids of the words holding one, ascending: those of
    // bucket b are m_bucketWords[m_bucketStart[b] .. m_bucketStart[b + 1]).
    std::vector<uint32_t> m_bucketStart;
    std::vector<uint32_t> m_bucketWords;
    unsigned m_bucketShift = 32;
    uint32_t m_listedWords = 0; // words below this id are in the buckets
    bool m_held = false;
};

template <typename Visit>
void Dictionary::forEachContaining(std::string_view needle, Visit visit, uint32_t fromId) const
{
    if (needle.empty() || fromId >= m_start.size())
        return;
    const uint32_t first = m_start[fromId];
    for (size_t b = first >> kOffsetBits; b < m_buffers.size(); ++b) {
        const Buffer &buffer = m_buffers[b];
        const char *base = buffer.data();
        const char *end = base + buffer.size();
        // From the id bytes of the first string: a needle, which starts a character, never matches there.
        const char *from = b == (first >> kOffsetBits) ? at(first) - 5 : base;
        while (from < end) {
            const char *hit =
                static_cast<const char *>(memmem(from, size_t(end - from), needle.data(), needle.size()));
            if (!hit)
                break;
            const char *start = hit;
            while (start[-1] != '\0')
                --start;
            start += 5; // skip the id bytes
            const uint32_t id = idBefore(start);
            visit(id, size_t(hit - start));
            from = start + m_length[id] + 1;
        }
    }
}

template <typename Visit>
void Vocabulary::forEachWordContaining(std::string_view needle, Visit visit) const
{
    const auto found = [&](uint32_t id, size_t at) {
        bool atStart = at == 0;
        if (atStart && needle.size() < text(id).size() && !m_simple[id])
            atStart = endsOnBoundary(id, needle.size());
        if constexpr (std::is_invocable_v<Visit, uint32_t, bool, size_t>) {
            visit(id, atStart, at);
        } else {
            visit(id, atStart);
        }
    };
    if (needle.size() < 3 || m_listedWords == 0) {
        forEachContaining(needle, found);
        return;
    }
    // The listed words holding the needle's rarest sequence, then the words added since.
    uint32_t bucket = bucketOf(needle.data());
    for (size_t i = 1; i + 3 <= needle.size(); ++i) {
        const uint32_t b = bucketOf(needle.data() + i);
        if (m_bucketStart[b + 1] - m_bucketStart[b] < m_bucketStart[bucket + 1] - m_bucketStart[bucket])
            bucket = b;
    }
    const uint32_t *word = m_bucketWords.data() + m_bucketStart[bucket];
    const uint32_t *last = m_bucketWords.data() + m_bucketStart[bucket + 1];
    for (; word < last; ++word) {
        const std::string_view w = text(*word);
        if (w.size() < needle.size())
            continue;
        const size_t at = w.find(needle);
        if (at != std::string_view::npos)
            found(*word, at);
    }
    forEachContaining(needle, found, m_listedWords);
}

} // namespace SearchIndexing
