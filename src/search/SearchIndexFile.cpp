// The search index kept beside the library: written after a build, read at the next launch instead of a
// build when what the index is built from has not changed. Everything read is checked against the file's
// real length before it is taken, and the whole is checked against its checksum before it is trusted.
#include "search/SearchIndexFile.h"
#include "search/BitMix.h"

#include "search/VeskSearchIndex.h"
#include "platform/VeskLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

using namespace SearchIndexing;

namespace {

constexpr char kIndexMagic[8] = {'N', 'V', 'S', 'R', 'C', 'H', 'I', 'X'};
constexpr size_t kIndexHeaderBytes = 64;
// The payload is checksummed in chunks of this size, as written and as read.
constexpr size_t kIndexChunkBytes = size_t(1) << 20;

// Written to and read from the file as it lies in memory, so the field order is the file format: 8
// + 4 + 4 bytes and six 8-byte fields make 64 with no padding, which the assertion below holds it
// to. A change here needs a new formatVersion, or load() would take old files by the new layout.
struct IndexFileHeader
{
    char magic[8];
    uint32_t version;
    uint32_t headerBytes;
    uint64_t digest;
    uint64_t slots;
    uint64_t payloadBytes;
    uint64_t payloadChecksum;
    uint64_t headerChecksum; // of the bytes before it
    uint64_t reserved;
};
static_assert(sizeof(IndexFileHeader) == kIndexHeaderBytes);
// An id is stored as its raw 16 bytes, and digestOf() copies it into two 64-bit words; both need
// this size.
static_assert(std::is_trivially_copyable_v<QUuid> && sizeof(QUuid) == 16);

// A 64-bit checksum of a run of bytes, four words at a time: every step is invertible, so a change to any one
// word always changes the result.
uint64_t indexBytesHash(const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    // Odd, so multiplying by it modulo 2^64 can be undone; an even factor would drop high bits and
    // let different words give the same lane.
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    // The lanes start from different values and are rotated by different amounts when folded
    // together, so that equal words in two lanes do not cancel out in the xor.
    uint64_t lane[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int l = 0; l < 4; ++l) {
            uint64_t w;
            std::memcpy(&w, p + i + 8 * l, 8);
            lane[l] = (lane[l] ^ w) * k;
            lane[l] ^= lane[l] >> 29;
        }
    // Under 32 bytes are left, so at most three more words, for lanes 0 to 2. With 45 bytes, the
    // loop above takes 32, this one takes 8 into lane 0, and the last 5 go into the tail.
    for (int l = 0; i + 8 <= size; i += 8, ++l) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        lane[l] = (lane[l] ^ w) * k;
        lane[l] ^= lane[l] >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, size - i); // under eight bytes
    // The size is mixed in with the tail because the tail is padded with zeros: without it, a run
    // ending in a zero byte could hash like the same run without that byte.
    return bitMixed(lane[0] ^ std::rotl(lane[1], 17) ^ std::rotl(lane[2], 31) ^ std::rotl(lane[3], 47) ^ bitMixed(tail ^ size));
}

// A running digest in which each value is mixed into the result of those before it, so the order
// of the add() calls counts as much as the values.
struct IndexDigest
{
    uint64_t value = 0x6a09e667f3bcc908ull;
    void add(uint64_t v) { value = bitMixed(value ^ v) + 0x9E3779B97F4A7C15ull; }
    void add(const QString &s)
    {
        // The length goes first so that neighbouring strings cannot trade characters: "ab" then
        // "c" differs from "a" then "bc".
        add(uint64_t(s.size()));
        add(indexBytesHash(s.constData(), size_t(s.size()) * sizeof(QChar)));
    }
    void add(const std::optional<QString> &s)
    {
        // A missing string adds 0 alone, an empty one adds 1 and then its length 0, so the two
        // stay apart.
        add(uint64_t(s.has_value()));
        if (s)
            add(*s);
    }
    void add(const QSet<QString> *set)
    {
        // No set and an empty set give the same digest, so an item whose last tag was removed
        // matches one that never had an entry. The cast picks the integer overload, since a plain
        // 0 could also be a null pointer.
        if (!set || set->isEmpty()) {
            add(uint64_t(0));
            return;
        }
        // A QSet's iteration order can differ from one launch to the next; sorting makes equal
        // sets give equal digests.
        QStringList sorted(set->cbegin(), set->cend());
        std::sort(sorted.begin(), sorted.end());
        add(uint64_t(sorted.size()));
        for (const QString &s : sorted)
            add(s);
    }
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes are passed at a time: none has its high bit set. A word holding any
        // other byte falls through to the one-character steps below.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t more;
        // The smallest code point that needs this many bytes; a smaller value was written in an
        // overlong form. C0 80 decodes to 0, below 0x80, and is refused.
        char32_t least;
        char32_t value;
        if ((c & 0xE0) == 0xC0) {
            more = 1, least = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, least = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, least = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        // i + more is the index of the character's last byte, so it has to lie inside the string
        // before the continuation bytes are read.
        if (i + more >= n)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (p[i + k] & 0x3F);
        }
        // Surrogates fit the three-byte pattern and have to be refused by value: ED A0 80 decodes
        // to 0xD800.
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Ascending ids packed as PackedIds writes them, taking exactly [p, end), each below `limit`.
bool isValidPackedList(const uint8_t *p, const uint8_t *end, uint32_t limit)
{
    // An empty list is stored as no bytes at all, which is why a count of zero is refused further
    // down. PackedIds reads without knowing where its bytes end, so a list has to pass here before
    // it is iterated. Example: 02 05 A7 02 is a count of 2, the id 5 and a gap of 0x27 + 2 * 128 =
    // 295, giving 5 and 300; it passes for a limit of 301 or more.
    if (p == end)
        return true;
    const auto read = [&](uint32_t &value) {
        value = 0;
        for (unsigned shift = 0; shift < 35; shift += 7) {
            if (p == end)
                return false;
            const uint8_t byte = *p++;
            // The fifth byte starts at bit 28 and has room for four bits of a 32-bit number;
            // higher ones would be lost in the shift. If its high bit is set the loop runs out and
            // the number is refused as too long.
            if (shift == 28 && (byte & 0x70))
                return false;
            value |= uint32_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    };
    uint32_t count = 0;
    if (!read(count) || count == 0)
        return false;
    // 64 bits wide so that adding a large gap cannot wrap to a small id that passes the limit. The
    // sum is below `limit` before each addition, so it cannot overflow either.
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t step = 0;
        // The first number is the first id itself and may be 0; a later 0 would be a repeated id.
        if (!read(step) || (i && step == 0))
            return false;
        value += step;
        if (value >= limit)
            return false;
    }
    return p == end;
}

// Strictly ascending, with `limit` itself excluded: for a limit of 5, {1, 3, 4} passes while {1,
// 1} and {5} do not. An empty list passes.
template <typename List> bool isAscendingBelow(const List &list, uint64_t limit)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] >= limit || (i && list[i] <= list[i - 1]))
            return false;
    return true;
}

// Writes the payload in chunks, keeping their checksum.
class IndexWriter
{
public:
    explicit IndexWriter(QFileDevice &file) : m_file(file) { m_buffer.reserve(kIndexChunkBytes); }

    void put(const void *data, size_t size)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        while (size) {
            // Chunks are cut by byte count alone, so a value may be split between two of them; the
            // reader joins it again in get().
            const size_t take = std::min(size, kIndexChunkBytes - m_buffer.size());
            m_buffer.insert(m_buffer.end(), p, p + take);
            p += take;
            size -= take;
            if (m_buffer.size() == kIndexChunkBytes)
                flush();
        }
    }
    // Stores the value's bytes as they are in memory, in the machine's byte order. load() has to
    // ask for the same types in the same order, since nothing in the payload says what comes next.
    template <typename T> void put(T value)
    {
        static_assert(std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>);
        put(&value, sizeof value);
    }
    void putString(std::string_view s)
    {
        put(uint32_t(s.size()));
        put(s.data(), s.size());
    }
    template <typename List> void putList(const List &list)
    {
        put(uint32_t(list.size()));
        put(list.data(), list.size() * sizeof(list[0]));
    }
    // Each chunk's hash is chained onto the checksum so far, so the chunk borders are part of the
    // result. Apart from full buffers, this may be called only once, at the end: a short chunk in
    // the middle would give a checksum that the reader, which cuts at every full 1 MiB, could not
    // reach.
    void flush()
    {
        if (m_buffer.empty())
            return;
        m_checksum = bitMixed(m_checksum ^ indexBytesHash(m_buffer.data(), m_buffer.size()));
        // After one failed write nothing more is written, though the count and checksum go on;
        // they mean something only while ok() holds.
        m_ok = m_ok && m_file.write(reinterpret_cast<const char *>(m_buffer.data()), qint64(m_buffer.size()))
            == qint64(m_buffer.size());
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    bool ok() const { return m_ok; }
    uint64_t written() const { return m_written; }
    uint64_t checksum() const { return m_checksum; }

private:
    QFileDevice &m_file;
    std::vector<uint8_t> m_buffer;
    uint64_t m_checksum = 0;
    uint64_t m_written = 0;
    bool m_ok = true;
};

// Reads the payload in the chunks it was written in. Nothing is read past its end: a count is taken only
// when the bytes it stands for are still there. Once a read fails every later one fails too.
class IndexReader
{
public:
    IndexReader(QFile &file, uint64_t payloadBytes) : m_file(file), m_left(payloadBytes)
    {
        m_buffer.resize(kIndexChunkBytes);
    }

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    // Bytes not yet taken.
    uint64_t remaining() const { return m_left + (m_end - m_at); }
    bool finished() const { return m_ok && remaining() == 0; }
    uint64_t checksum() const { return m_checksum; }
    // Whether `count` items of at least `each` bytes can still be read.
    bool fits(uint64_t count, uint64_t each)
    {
        // Divides rather than multiplies, so a huge count cannot overflow into one that seems to
        // fit. With 100 bytes left, 11 items of 9 bytes fit and 12 do not. A count that does not
        // fit also fails the reader for good.
        if (m_ok && count <= remaining() / std::max<uint64_t>(each, 1))
            return true;
        m_ok = false;
        return false;
    }

    bool get(void *data, size_t size)
    {
        if (!m_ok || size > remaining())
            return m_ok = false;
        auto *out = static_cast<uint8_t *>(data);
        while (size) {
            // A value may run over a chunk's end, so the copy goes on through as many refills as
            // it needs. The size was held against remaining() above, so there are still bytes in
            // the payload whenever refill() is called here.
            if (m_at == m_end && !refill())
                return m_ok = false;
            const size_t take = std::min(size, m_end - m_at);
            std::memcpy(out, m_buffer.data() + m_at, take);
            m_at += take;
            out += take;
            size -= take;
        }
        return true;
    }
    // After a failed read the value means nothing. Callers therefore pass a count through fits(),
    // which refuses even 0 once the reader has failed, or look at ok() before using what they got.
    template <typename T> T get()
    {
        T value{};
        get(&value, sizeof value);
        return value;
    }
    // A string of at most the bytes left; well-formed UTF-8 when `utf8`.
    bool getString(std::string &s)
    {
        const uint32_t size = get<uint32_t>();
        // Checked before resizing, so a damaged length cannot ask for more memory than the payload
        // has bytes left.
        if (!fits(size, 1))
            return false;
        s.resize(size);
        return get(s.data(), size) && (isValidUtf8(s) || (m_ok = false));
    }
    template <typename List> bool getList(List &list)
    {
        const uint32_t size = get<uint32_t>();
        if (!fits(size, sizeof(list[0])))
            return false;
        list.resize(size);
        return get(list.data(), size * sizeof(list[0]));
    }

private:
    bool refill()
    {
        // Only a payload's last chunk is shorter than kIndexChunkBytes, matching the writer. A
        // file read may answer fewer bytes than asked, so the loop gathers the whole chunk before
        // hashing it.
        const size_t want = size_t(std::min<uint64_t>(m_left, kIndexChunkBytes));
        size_t got = 0;
        while (got < want) {
            const qint64 n = m_file.read(reinterpret_cast<char *>(m_buffer.data()) + got, qint64(want - got));
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        // The whole chunk is hashed on arrival, before its bytes are taken, so the checksum is
        // complete once the last chunk has been loaded.
        m_checksum = bitMixed(m_checksum ^ indexBytesHash(m_buffer.data(), want));
        m_left -= want;
        m_at = 0;
        m_end = want;
        return want > 0;
    }

    QFile &m_file;
    std::vector<uint8_t> m_buffer;
    size_t m_at = 0, m_end = 0;
    uint64_t m_left;
    uint64_t m_checksum = 0;
    bool m_ok = true;
};

uint64_t indexHeaderChecksum(const IndexFileHeader &header)
{
    // Covers the 48 bytes up to headerChecksum, leaving out the checksum itself and `reserved`.
    return indexBytesHash(&header, offsetof(IndexFileHeader, headerChecksum));
}

// Makes the folder's entry for a renamed file durable; syncing the file alone does not promise
// that. Failures are passed over: at worst the index is built again.
void syncFolderEntry(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString SearchIndexFile::pathIn(const QString &libraryFolder)
{
    return QDir(libraryFolder).filePath(QString::fromLatin1(fileName));
}

// The digest decides whether a kept index may stand in for a build, so anything the index comes to
// read of an item has to be added here too, or a stale file would be accepted after that part
// changed.
uint64_t SearchIndexFile::digestOf(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
                                   const QHash<QUuid, QSet<QString>> &peopleByItem)
{
    // What the index reads of a memory, in the order of the memories.
    IndexDigest digest;
    digest.add(uint64_t(items.size()));
    for (const VeskItem &item : items) {
        uint64_t id[2];
        std::memcpy(id, &item.id, sizeof id);
        digest.add(id[0]);
        digest.add(id[1]);
        digest.add(uint64_t(item.kind));
        // An undated item gets the bit pattern of the smallest signed 64-bit number, which keeps
        // it apart from one dated at the epoch, whose count is 0.
        digest.add(item.createdAt.isValid() ? uint64_t(item.createdAt.toMSecsSinceEpoch()) : 0x8000000000000000ull);
        digest.add(item.title);
        digest.add(item.searchableText);
        digest.add(item.note);
        digest.add(item.text);
        digest.add(item.urlString);
        digest.add(item.filePath);
        const auto tags = manualTags.constFind(item.id);
        digest.add(tags == manualTags.cend() ? nullptr : &*tags);
        const auto people = peopleByItem.constFind(item.id);
        digest.add(people == peopleByItem.cend() ? nullptr : &*people);
    }
    return digest.value;
}

bool SearchIndexFile::save(const VeskSearchIndex &index, uint64_t digest, const QString &path)
{
    const size_t slots = index.m_records.size();
    // Only a freshly built index: every slot live, in the order of the memories.
    if (index.m_liveCount != slots || index.m_added != 0 || index.m_itemsOrder.size() != slots)
        return false;
    // Slot n has to hold item n because the file keeps no order of its own: load() fills
    // m_itemsOrder with 0, 1, 2 and so on.
    for (size_t slot = 0; slot < slots; ++slot)
        if (index.m_itemsOrder[slot] != slot || !(index.m_flags[slot] & VeskSearchIndex::Live))
            return false;

    // QSaveFile writes to a temporary file and replaces `path` only on commit(), so a save that
    // fails leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        VeskLog(QStringLiteral("Search index not kept: ") + file.errorString());
        return false;
    }
    IndexFileHeader header{};
    // Holds the first 64 bytes so that the payload starts after them; its length and checksum are
    // known only at the end.
    file.write(reinterpret_cast<const char *>(&header), sizeof header); // written again once known
    IndexWriter out(file);

    const auto putDictionary = [&](const Dictionary &dictionary) {
        out.put(uint32_t(dictionary.size()));
        for (uint32_t id = 0; id < dictionary.size(); ++id)
            out.putString(dictionary.text(id));
    };
    // The relatedness terms go first because load() needs them in place, with their ids, before it
    // adds the words that refer to them. Strings go out in id order here and below, so that
    // interning them in turn gives the same ids again.
    putDictionary(index.m_assoc);
    const Vocabulary &words = index.m_words;
    out.put(uint32_t(words.size()));
    for (uint32_t id = 0; id < words.size(); ++id) {
        out.putString(words.text(id));
        out.put(uint8_t(words.isSimple(id)));
        out.putList(words.postings[id]);
    }
    out.put(uint32_t(index.m_tags.size()));
    for (uint32_t id = 0; id < index.m_tags.size(); ++id) {
        out.putString(index.m_tags.text(id));
        out.putList(index.m_tagPostings[id]);
    }
    out.put(uint32_t(index.m_familiarTerms.size()));
    for (uint32_t id = 0; id < index.m_familiarTerms.size(); ++id) {
        out.putString(index.m_familiarTerms.text(id));
        out.putList(index.m_familiarPostings[id]);
    }
    for (size_t slot = 0; slot < slots; ++slot) {
        const VeskSearchIndex::Record &record = index.m_records[slot];
        out.put(index.m_ids[slot]);
        out.put(index.m_created[slot]);
        out.put(index.m_chars[slot]);
        // Only whether the slot is an image is kept, as 0 or 1; Live is true of every slot here
        // and is set again by load().
        out.put(uint8_t(index.m_flags[slot] & VeskSearchIndex::Image ? 1 : 0));
        out.put(record.partEnd, sizeof record.partEnd);
        out.put(uint8_t(record.textIsSearchable));
        out.put(record.m_listEnd, sizeof record.m_listEnd);
        // The block is listEnd[1] 32-bit words, then listEnd[4] bytes of packed lists, then
        // partEnd[6] bytes of text. Any padding in its last word is not written.
        out.put(record.m_block.get(), size_t(record.m_listEnd[1]) * 4 + record.m_listEnd[4] + record.partEnd[6]);
        const std::span<const VeskSearchIndex::Person> people = record.people();
        out.put(uint32_t(people.size()));
        for (const VeskSearchIndex::Person &person : people) {
            out.putString(person.folded);
            out.put(uint32_t(person.lowercased.size()));
            out.put(person.lowercased.constData(), size_t(person.lowercased.size()) * sizeof(QChar));
        }
    }
    // Pushes out the last, partly filled chunk; written() and checksum() are complete only after
    // it.
    out.flush();

    std::memcpy(header.magic, kIndexMagic, sizeof kIndexMagic);
    header.version = formatVersion;
    header.headerBytes = kIndexHeaderBytes;
    header.digest = digest;
    header.slots = slots;
    header.payloadBytes = out.written();
    header.payloadChecksum = out.checksum();
    header.headerChecksum = indexHeaderChecksum(header);
    // The header is written over its placeholder, and everything is synced before commit() renames
    // the file, so that after a power loss the name does not lead to contents that never reached
    // the disk.
    const bool written = out.ok() && file.seek(0)
        && file.write(reinterpret_cast<const char *>(&header), sizeof header) == qint64(sizeof header)
        && file.flush() && ::fsync(file.handle()) == 0;
    if (!written) {
        VeskLog(QStringLiteral("Search index not kept: ") + file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        VeskLog(QStringLiteral("Search index not kept: ") + file.errorString());
        return false;
    }
    syncFolderEntry(QFileInfo(path).absolutePath());
    return true;
}

// Answers null whenever the file cannot be used, and the caller then has to build. The header is
// checked first, then each value as it is read, and the payload's checksum last, so until then
// counts, ids and offsets have to be bounded before they size or index anything.
std::shared_ptr<VeskSearchIndex> SearchIndexFile::load(const QString &path, uint64_t digest)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    IndexFileHeader header{};
    const qint64 size = file.size();
    if (size < qint64(kIndexHeaderBytes) || file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header))
        return nullptr;
    // The payload has to fill the file exactly after the header, so a cut or lengthened file stops
    // here. The limit on slots keeps slot * 32 below noSlot, as a posting holds its slot above
    // five field bits.
    if (std::memcmp(header.magic, kIndexMagic, sizeof kIndexMagic) != 0 || header.version != formatVersion
        || header.headerBytes != kIndexHeaderBytes || header.headerChecksum != indexHeaderChecksum(header)
        || header.digest != digest || header.payloadBytes != uint64_t(size) - kIndexHeaderBytes
        || header.slots >= VeskSearchIndex::noSlot / 32)
        return nullptr;

    try {
        IndexReader in(file, header.payloadBytes);
        auto index = std::make_shared<VeskSearchIndex>();
        VeskSearchIndex &x = *index;
        std::string text;

        const auto getDictionary = [&](Dictionary &dictionary, auto &&each) {
            const uint32_t count = in.get<uint32_t>();
            // Each string takes at least the four bytes of its length.
            if (!in.fits(count, 4))
                return false;
            for (uint32_t id = 0; id < count; ++id) {
                if (!in.getString(text))
                    return false;
                const auto [got, added] = dictionary.intern(text);
                // A string that repeats an earlier one comes back as not added, and would shift
                // the ids of all that follow. `each` runs once the string is in, to read what is
                // stored right behind it.
                if (!added || got != id || !each(id))
                    return false;
            }
            return true;
        };
        const size_t slots = size_t(header.slots);
        if (!getDictionary(x.m_assoc, [](uint32_t) { return true; }))
            return nullptr;
        const size_t assocCount = x.m_assoc.size();

        Vocabulary &words = x.m_words;
        // Held until the whole file has been accepted, so the sequence lists are made once, over
        // all words, and not at all for a file that is refused.
        words.holdSequences(true);
        const uint32_t wordCount = in.get<uint32_t>();
        // At least 9 bytes a word: 4 for the string's length, 1 for `simple` and 4 for the count
        // of postings.
        if (!in.fits(wordCount, 9))
            return nullptr;
        for (uint32_t id = 0; id < wordCount; ++id) {
            if (!in.getString(text))
                return nullptr;
            const uint8_t simple = in.get<uint8_t>();
            // A repeated word answers its earlier id: if the fifth word equals the third, add()
            // gives 2 instead of 4.
            if (simple > 1 || words.add(text, simple, x.m_assoc) != id || words.size() != size_t(id) + 1)
                return nullptr;
            Postings &postings = words.postings[id];
            if (!in.getList(postings))
                return nullptr;
            // The slot has to be taken out of each posting before it is compared, so
            // isAscendingBelow() does not serve here. With 3 slots, posting 65 (slot 2, field bits
            // 1) passes and 96 (slot 3) does not.
            for (size_t i = 0; i < postings.size(); ++i)
                if (VeskSearchIndex::postingSlot(postings[i]) >= slots || (i && postings[i] <= postings[i - 1]))
                    return nullptr;
        }
        // A word's relatedness terms are made again from the word; they are among those kept.
        if (x.m_assoc.size() != assocCount)
            return nullptr;

        // One list is appended per interned tag, which keeps m_tagPostings[id] in step with the
        // ids. These lists hold plain slots, without field bits.
        if (!getDictionary(x.m_tags, [&](uint32_t) {
                return in.getList(x.m_tagPostings.emplace_back()) && isAscendingBelow(x.m_tagPostings.back(), slots);
            }))
            return nullptr;
        if (!getDictionary(x.m_familiarTerms, [&](uint32_t) {
                return in.getList(x.m_familiarPostings.emplace_back())
                    && isAscendingBelow(x.m_familiarPostings.back(), slots);
            }))
            return nullptr;

        // Room for the memories added after launch, as a build leaves.
        const size_t room = slots + std::max<size_t>(1024, slots / 4);
        x.m_slotOf.reserve(qsizetype(room));
        x.m_records.reserve(room);
        x.m_records.resize(slots);
        x.m_flags.reserve(room);
        x.m_created.reserve(room);
        x.m_ids.reserve(room);
        x.m_chars.reserve(room);
        x.m_peopleRange.reserve(room);
        x.ensureHotSize();
        // The least a memory takes, in the order read below: id, date, character masks, image
        // flag, seven part ends, searchable flag, five list ends and the count of people, 110
        // bytes in all.
        if (!in.fits(slots, 16 + 8 + 32 + 1 + 28 + 1 + 20 + 4))
            return nullptr;
        std::vector<uint32_t> tags;
        for (size_t slot = 0; slot < slots; ++slot) {
            VeskSearchIndex::Record &record = x.m_records[slot];
            const QUuid id = in.get<QUuid>();
            x.m_created[slot] = in.get<int64_t>();
            x.m_chars[slot] = in.get<VeskSearchIndex::CharMasks>();
            const uint8_t image = in.get<uint8_t>();
            in.get(record.partEnd, sizeof record.partEnd);
            const uint8_t searchable = in.get<uint8_t>();
            uint32_t listEnd[5];
            in.get(listEnd, sizeof listEnd);
            if (!in.ok() || image > 1 || searchable > 1 || x.m_slotOf.contains(id))
                return nullptr;
            x.m_ids[slot] = id;
            x.m_flags[slot] = VeskSearchIndex::Live | (image ? VeskSearchIndex::Image : 0);
            x.m_slotOf.insert(id, VeskSearchIndex::Slot(slot));
            record.textIsSearchable = searchable;
            // Each part has to end at least one byte after the one before it. The sum is made in
            // 64 bits, since an end of 0xFFFFFFFF plus one would wrap to 0 and let any next end
            // pass.
            for (int p = 1; p < 7; ++p)
                if (uint64_t(record.partEnd[p]) < uint64_t(record.partEnd[p - 1]) + 1)
                    return nullptr;
            // The first two ends count 32-bit words from the block's start; the other three count
            // bytes from where those words stop. Ends out of order would give lists of negative
            // length.
            if (listEnd[0] > listEnd[1] || listEnd[2] > listEnd[3] || listEnd[3] > listEnd[4])
                return nullptr;
            const uint64_t bytes = uint64_t(listEnd[1]) * 4 + listEnd[4] + record.partEnd[6];
            if (!in.fits(bytes, 1))
                return nullptr;
            // The bytes after the word lists are rounded up to whole words. With listEnd[1] = 2,
            // listEnd[4] = 5 and partEnd[6] = 8, that is 2 + (13 + 3) / 4 = 6 words for 21 bytes.
            const size_t blockWords = size_t(listEnd[1]) + (size_t(listEnd[4]) + record.partEnd[6] + 3) / 4;
            record.m_block.reset(new uint32_t[std::max<size_t>(blockWords, 1)]);
            // The bytes read may stop inside the last word; clearing it first leaves the padding
            // (3 bytes in the example above) zero instead of unset.
            record.m_block[std::max<size_t>(blockWords, 1) - 1] = 0;
            if (!in.get(record.m_block.get(), size_t(bytes)))
                return nullptr;
            std::copy(std::begin(listEnd), std::end(listEnd), record.m_listEnd);
            tags.assign(record.m_block.get(), record.m_block.get() + listEnd[0]);
            const auto *packed = reinterpret_cast<const uint8_t *>(record.m_block.get() + listEnd[1]);
            // Every id has to name an entry of its dictionary: tags in m_tags, the first two
            // packed lists in m_assoc, the third in m_familiarTerms. That is why those
            // dictionaries are read before the memories.
            if (!isAscendingBelow(tags, x.m_tags.size()) || !isValidPackedList(packed, packed + listEnd[2], uint32_t(assocCount))
                || !isValidPackedList(packed + listEnd[2], packed + listEnd[3], uint32_t(assocCount))
                || !isValidPackedList(packed + listEnd[3], packed + listEnd[4], uint32_t(x.m_familiarTerms.size()))
                || !isValidUtf8(record.text()))
                return nullptr;
            const uint32_t peopleCount = in.get<uint32_t>();
            // At least 8 bytes a person: the lengths of the two strings.
            if (!in.fits(peopleCount, 8))
                return nullptr;
            std::vector<VeskSearchIndex::Person> people(peopleCount);
            for (VeskSearchIndex::Person &person : people) {
                if (!in.getString(person.folded))
                    return nullptr;
                const uint32_t length = in.get<uint32_t>();
                if (!in.fits(length, sizeof(QChar)))
                    return nullptr;
                person.lowercased.resize(qsizetype(length));
                if (!in.get(person.lowercased.data(), size_t(length) * sizeof(QChar)))
                    return nullptr;
            }
            record.setPeople(std::move(people));
        }
        // Trusted only whole: every byte read and the checksum as written.
        if (!in.finished() || in.checksum() != header.payloadChecksum)
            return nullptr;

        words.holdSequences(false);
        for (size_t slot = 0; slot < slots; ++slot) {
            x.setHot(VeskSearchIndex::Slot(slot));
            if (!x.m_records[slot].people().empty())
                x.syncPeople(VeskSearchIndex::Slot(slot));
        }
        ++x.m_revision;
        x.m_liveCount = slots;
        x.m_itemsOrder.reserve(room);
        x.m_itemsOrder.resize(slots);
        for (size_t slot = 0; slot < slots; ++slot)
            x.m_itemsOrder[slot] = VeskSearchIndex::Slot(slot);
        x.m_dateOrder.reserve(room);
        x.m_dateOrder = x.m_itemsOrder;
        // Newest first; being stable, the sort leaves items of the same date in item order. Dates
        // 10, 30, 30 give slots 1, 2, 0.
        std::stable_sort(x.m_dateOrder.begin(), x.m_dateOrder.end(),
                         [&](VeskSearchIndex::Slot a, VeskSearchIndex::Slot b) { return x.m_created[a] > x.m_created[b]; });
        x.m_ranksValid = false;
        return index;
    } catch (const std::exception &error) {
        // Too large to hold, or a dictionary full: built instead.
        VeskLog(QStringLiteral("Search index file not read: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
}
