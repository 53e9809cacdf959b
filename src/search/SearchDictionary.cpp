/*
 * Stores distinct strings for a search index, numbers them from zero in order of arrival and finds
 * them through a hash table with linear probing. The vocabulary builds on this: a new word also
 * gets a postings slot, has its pieces interned in a second dictionary and its characters noted.
 * Words are further listed by their three-byte sequences, and the noted characters serve to find
 * spellings one edit away. Id lists are packed as variable-length differences. These methods take
 * no locks, so changes must not overlap with other calls.
 */
#include "search/SearchDictionary.h"

#include "search/SearchTokenizer.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace SearchIndexing {

namespace {

// Seven bits fit in a byte: 127 takes one byte, 128 takes two and the largest value five.
size_t numberBytes(uint32_t value)
{
    size_t bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

uint8_t *writeNumber(uint32_t value, uint8_t *out)
{
    // The lowest seven bits go first, and a set top bit says that more follow: 300 becomes 0xAC
    // 0x02.
    while (value >= 0x80) {
        *out++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *out++ = uint8_t(value);
    return out;
}

} // namespace

// Must mirror encode() exactly, as it tells how much room the output needs. For 5, 7, 300 the
// count 3 and the differences 5, 2, 293 take 1 + 1 + 1 + 2 = 5 bytes.
size_t PackedIds::encodedSize(std::span<const uint32_t> ids)
{
    size_t bytes = numberBytes(uint32_t(ids.size()));
    uint32_t last = 0;
    for (uint32_t id : ids) {
        bytes += numberBytes(id - last);
        last = id;
    }
    return bytes;
}

// The ids should ascend: a smaller id after a larger one wraps to a huge unsigned difference,
// which costs up to five bytes. The return value points just past the last byte written.
uint8_t *PackedIds::encode(std::span<const uint32_t> ids, uint8_t *out)
{
    out = writeNumber(uint32_t(ids.size()), out);
    uint32_t last = 0;
    for (uint32_t id : ids) {
        out = writeNumber(id - last, out);
        last = id;
    }
    return out;
}

Dictionary::Dictionary(bool mapped)
    : m_start(MappedAllocator<uint32_t>(mapped)), m_length(MappedAllocator<uint32_t>(mapped)),
      m_table(MappedAllocator<uint64_t>(mapped))
{
}

size_t Dictionary::hashOf(std::string_view s)
{
    return std::hash<std::string_view>{}(s);
}

uint32_t Dictionary::find(std::string_view s) const
{
    if (m_table.empty())
        return UINT32_MAX;
    // The table size is a power of two, so the mask replaces a division.
    const size_t mask = m_table.size() - 1;
    const size_t hash = hashOf(s);
    const uint64_t fp = fingerprint(hash);
    // An entry holds the fingerprint in its upper half and id + 1 in its lower half, so zero can
    // mean an empty slot. The search ends because at least half of the slots are empty.
    for (size_t h = hash & mask;; h = (h + 1) & mask) {
        const uint64_t entry = m_table[h];
        if (!entry)
            return UINT32_MAX;
        // Comparing fingerprints first avoids reading the stored text for most colliding entries.
        if ((entry & 0xFFFFFFFF00000000ull) == fp && text(uint32_t(entry) - 1) == s)
            return uint32_t(entry) - 1;
    }
}

void Dictionary::grow()
{
    decltype(m_table) bigger(std::max<size_t>(1024, m_table.size() * 2), 0, m_table.get_allocator());
    const size_t mask = bigger.size() - 1;
    // Ids stay the same and only slots change. The stored strings are distinct, so the first empty
    // slot will do without comparing texts.
    for (uint32_t id = 0; id < m_start.size(); ++id) {
        const size_t hash = hashOf(text(id));
        size_t h = hash & mask;
        while (bigger[h])
            h = (h + 1) & mask;
        bigger[h] = fingerprint(hash) | (id + 1);
    }
    m_table.swap(bigger);
}

std::pair<uint32_t, bool> Dictionary::intern(std::string_view s)
{
    // Keeps the table at most half full: with 1024 slots the 513th string makes it grow. This has
    // to come before probing, because the slot found below is used after the string is stored.
    if ((m_used + 1) * 2 > m_table.size())
        grow();
    const size_t mask = m_table.size() - 1;
    const size_t hash = hashOf(s);
    const uint64_t fp = fingerprint(hash);
    size_t h = hash & mask;
    for (;; h = (h + 1) & mask) {
        const uint64_t entry = m_table[h];
        if (!entry)
            break;
        if ((entry & 0xFFFFFFFF00000000ull) == fp && text(uint32_t(entry) - 1) == s)
            return {uint32_t(entry) - 1, false};
    }
    const uint32_t id = uint32_t(m_start.size());
    // Five bytes for the id, then the text, then a closing zero.
    const size_t bytes = 5 + s.size() + 1;
    if (m_buffers.empty() || m_buffers.back().size() + bytes > kBufferBytes) {
        // The buffer number has only the bits above the offset in a 32-bit start. The exception
        // comes before anything of the new string is stored.
        if (m_buffers.size() >= (size_t(1) << (32 - kOffsetBits)))
            throw std::length_error("search dictionary full");
        Buffer &buffer = m_buffers.emplace_back(m_table.get_allocator());
        // A string too long for a normal buffer gets one of its own size, so appending within the
        // limit needs no reallocation.
        buffer.reserve(std::max(kBufferBytes, 1 + bytes));
        // With this zero the first string, like the later ones, has a zero byte in front of its id
        // bytes.
        buffer.push_back('\0');
    }
    Buffer &buffer = m_buffers.back();
    // Six bits per byte, highest first: id 70 is 80 80 80 81 86 in hex. The set top bit keeps
    // these bytes from being zero, and in UTF-8 such bytes cannot begin a character, so a match
    // for valid text cannot start in them. Five bytes cover ids below 2^30.
    for (int k = 4; k >= 0; --k)
        buffer.push_back(char(0x80 | ((id >> (6 * k)) & 0x3F)));
    // Recorded after the id bytes, so the start points at the text itself.
    m_start.push_back(uint32_t((m_buffers.size() - 1) << kOffsetBits | buffer.size()));
    m_length.push_back(uint32_t(s.size()));
    buffer.append(s);
    buffer.push_back('\0');
    m_table[h] = fp | (id + 1);
    ++m_used;
    return {id, true};
}

uint32_t Dictionary::idBefore(const char *start)
{
    // Reverses the packing done in intern(); `start` must be the first byte of a stored text.
    uint32_t id = 0;
    for (const char *k = start - 5; k < start; ++k)
        id = (id << 6) | (uint32_t(static_cast<unsigned char>(*k)) & 0x3F);
    return id;
}

void Dictionary::clear()
{
    giveBack(m_buffers);
    giveBack(m_start);
    giveBack(m_length);
    giveBack(m_table);
    m_used = 0;
}

uint32_t Vocabulary::add(std::string_view word, bool simple, Dictionary &terms)
{
    const auto [id, added] = intern(word);
    // With 80000 words listed, relisting waits until more than 14096 are unlisted.
    if (added) {
        noteCharacters(word);
        // Words not yet listed are searched in full: list them again once they are an eighth of those listed.
        if (!m_held && size() - m_listedWords > m_listedWords / 8 + 4096)
            listSequences();
        // These lists are indexed by word id, so each new word must append to all of them.
        // `simple` is taken from the first addition; later ones do not change it.
        m_simple.push_back(simple);
        postings.emplace_back();
        std::vector<std::string> pieces;
        associationPieces(word, pieces);
        std::vector<uint32_t> ids;
        for (const std::string &piece : pieces)
            ids.push_back(terms.intern(piece).first);
        assoc.push_back(std::move(ids));
    }
    return id;
}

void Vocabulary::clear()
{
    Dictionary::clear();
    giveBack(m_simple);
    giveBack(postings);
    giveBack(assoc);
    giveBack(m_bucketStart);
    giveBack(m_bucketWords);
    giveBack(m_otherCharacters);
    m_asciiCharacters[0] = m_asciiCharacters[1] = 0;
    m_bucketShift = 32;
    m_listedWords = 0;
    m_held = false;
}

void Vocabulary::holdSequences(bool hold)
{
    // Holding puts off relisting while many words are added; releasing lists them all at once.
    m_held = hold;
    if (!hold)
        listSequences();
}

void Vocabulary::listSequences()
{
    const uint32_t words = uint32_t(size());
    // About one bucket per word, from 2^8 to 2^16.
    unsigned bits = 8;
    // 1000 words give 10 bits, or 1024 buckets; 70000 words stop at 16 bits.
    while (bits < 16 && (uint32_t(1) << bits) < words)
        ++bits;
    m_bucketShift = 32 - bits;
    const uint32_t buckets = uint32_t(1) << bits;
    std::vector<uint32_t> lastWord(buckets, UINT32_MAX);
    // Each word once per bucket: counted, then placed.
    const auto forEachBucket = [&](auto use) {
        for (uint32_t id = 0; id < words; ++id) {
            const std::string_view w = text(id);
            // Sequences are bytes, not characters, and words shorter than three bytes land in no
            // bucket.
            for (size_t i = 0; i + 3 <= w.size(); ++i) {
                const uint32_t b = bucketOf(w.data() + i);
                // "banana" contains "ana" twice but is entered once in that bucket.
                if (lastWord[b] != id) {
                    lastWord[b] = id;
                    use(b, id);
                }
            }
        }
    };
    // Counts are kept one place ahead, so the running sum turns them into ranges: counts 2, 0, 3
    // give 0, 2, 2, 5, and bucket b spans start[b] to start[b + 1].
    std::vector<uint32_t> start(size_t(buckets) + 1, 0);
    forEachBucket([&](uint32_t b, uint32_t) { ++start[b + 1]; });
    for (uint32_t b = 0; b < buckets; ++b)
        start[b + 1] += start[b];
    std::vector<uint32_t> listed(start.back());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    // Without this reset the second pass would take words remembered from the first as already
    // placed and skip them.
    std::fill(lastWord.begin(), lastWord.end(), UINT32_MAX);
    // Words are visited by rising id, so each bucket's list is sorted.
    forEachBucket([&](uint32_t b, uint32_t id) { listed[next[b]++] = id; });
    m_bucketStart = std::move(start);
    m_bucketWords = std::move(listed);
    m_listedWords = words;
}

void Vocabulary::noteCharacters(std::string_view word)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(word.data());
    for (size_t i = 0; i < word.size();) {
        if (bytes[i] < 0x80) {
            // Two 64-bit words cover ASCII: 'a' (97) is bit 33 of the second.
            m_asciiCharacters[bytes[i] >> 6] |= uint64_t(1) << (bytes[i] & 63);
            ++i;
            continue;
        }
        const char32_t c = decodeUtf8(bytes, i);
        // Kept sorted and without repeats, so a binary search finds both the match and the place
        // to insert.
        const auto at = std::lower_bound(m_otherCharacters.begin(), m_otherCharacters.end(), c);
        if (at == m_otherCharacters.end() || *at != c)
            m_otherCharacters.insert(at, c);
    }
}

// Builds each spelling reachable by one insertion, deletion, replacement or swap of neighbours and
// looks it up. Only characters seen in the vocabulary are tried, since others cannot lead to a
// stored word. Five letters and an alphabet of 40 mean about 440 lookups, whatever the number of
// words.
std::vector<uint32_t> Vocabulary::wordsOneEditFrom(std::string_view word) const
{
    std::u32string letters;
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(word.data());
        for (size_t i = 0; i < word.size();)
            letters.push_back(decodeUtf8(bytes, i));
    }
    std::u32string alphabet;
    for (char32_t c = 0; c < 128; ++c)
        if (m_asciiCharacters[c >> 6] >> (c & 63) & 1u)
            alphabet.push_back(c);
    alphabet.append(m_otherCharacters.begin(), m_otherCharacters.end());

    std::vector<uint32_t> found;
    std::string candidate;
    const auto tryWord = [&](const std::u32string &spelled) {
        candidate.clear();
        for (const char32_t c : spelled) {
            if (c < 0x80) {
                candidate.push_back(char(c));
            } else {
                const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
                candidate.append(utf8.constData(), size_t(utf8.size()));
            }
        }
        const uint32_t id = find(candidate);
        if (id != UINT32_MAX && candidate != word)
            found.push_back(id);
    };
    std::u32string edit;
    // Runs one past the last letter so that a character can also be inserted at the end.
    for (size_t i = 0; i <= letters.size(); ++i) {
        for (const char32_t c : alphabet) {
            edit = letters;
            edit.insert(edit.begin() + std::ptrdiff_t(i), c);
            tryWord(edit);
        }
        if (i == letters.size())
            break;
        edit = letters;
        edit.erase(edit.begin() + std::ptrdiff_t(i));
        tryWord(edit);
        for (const char32_t c : alphabet) {
            if (c == letters[i])
                continue;
            edit = letters;
            edit[i] = c;
            tryWord(edit);
        }
        if (i + 1 < letters.size() && letters[i] != letters[i + 1]) {
            edit = letters;
            std::swap(edit[i], edit[i + 1]);
            tryWord(edit);
        }
    }
    // Different edits can reach the same word: "helo" becomes "hello" by an insertion before or
    // after its "l".
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// `prefixBytes` counts UTF-8 bytes while the finder counts UTF-16 units, so the prefix is
// converted to measure it. It must lie within the word and not split a character. For "e" followed
// by a combining accent, a prefix of 1 is not a boundary.
bool Vocabulary::endsOnBoundary(uint32_t id, size_t prefixBytes) const
{
    const std::string_view word = text(id);
    const QString w = QString::fromUtf8(word.data(), qsizetype(word.size()));
    const QString prefix = QString::fromUtf8(word.data(), qsizetype(prefixBytes));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, w);
    finder.setPosition(prefix.size());
    return finder.isAtBoundary();
}

} // namespace SearchIndexing
