/*
 * Turns memories into a compact search index: dictionaries give words, tags and terms their ids,
 * and each id has a sorted postings list of the slots that hold it. Text flows through analyze,
 * which folds seven parts of a memory into one joined text and cuts its words, and then either
 * into rebuild, for a whole collection at once, or into upsertAll, for single changes. Records,
 * flags, dates and ids lie in arrays that share the slot as their index. Two orders, by items and
 * by date, list the live slots, and their rank tables are refilled on demand once marked invalid.
 * Removing or changing a memory re-derives its old words from the stored text, so that text must
 * stay in place until its postings are gone.
 */
#include "search/VeskSearchIndex.h"
#include "search/BitMix.h"

#include "search/FamiliarTerms.h"
#include "search/SearchTokenizer.h"
#include "search/VeskSearchText.h"

#include "platform/Async.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace SearchIndexing;
using namespace VeskSearchText;

// Everything derived from one memory before it enters the index.
struct VeskSearchIndex::Analysis
{
    Record record;
    Head head;
    // The words carry offsets into the record's text, not copies, so they can be read only
    // together with the text they were cut from.
    std::vector<WordOccurrence> words;
    QStringList tags; // canonical
    // The flag is true for a piece of the title, which then counts among both the title terms and
    // the general ones.
    std::vector<std::pair<std::string, bool>> assoc; // pieces of texts that are not simple, and of tags
    std::vector<std::string> familiar; // terms of a note's text as the familiar-text check reads them
};

// A run of memories analysed by one thread of a rebuild, against dictionaries of its own. What each
// memory brings is kept in flat lists, `*End[i]` closing the run of its i-th memory.
struct VeskSearchIndex::RebuildBlock
{
    // The block's arrays go once the index is built: mapped, so that they leave no holes in the heap. Those
    // done with sooner are given back then (giveBack).
    using Array = std::vector<uint32_t, MappedAllocator<uint32_t>>;
    size_t from = 0, to = 0; // slots
    Dictionary words{true};
    // Indexed by local word id: an entry is added exactly when the dictionary takes in a new word,
    // so the two stay the same length.
    std::vector<bool> wordSimple;
    Dictionary familiar{true};
    Array wordIds, familiarIds; // local id to the index's id, once merged

    // One per word of each memory: local word id << 7 | relatedness bits << 5 | fields. The bits say whether
    // the word gives the memory relatedness terms (kAssocWord) and whether it does so from the title
    // (kTitleAssocWord).
    Array postings, postingsEnd;
    // The limit follows from the packing: seven low bits are taken, which leaves 25 of the 32 for
    // the local word id.
    static constexpr uint32_t kAssocWord = 1, kTitleAssocWord = 2, kMaxWords = 1u << 25;
    Array familiarTerms, familiarTermsEnd;
    Array wordsEnd, familiarEnd; // dictionary sizes after each memory
    std::vector<QStringList> tags;
    std::vector<std::vector<std::pair<std::string, bool>>> assoc;
    Array tagIds, tagIdsEnd;         // the index's tag ids, once merged
    Array pieceTerms, pieceTermsEnd; // relatedness term ids of the pieces, once merged
    Array titlePieceTerms, titlePieceTermsEnd;
    Array counts; // scratch for the postings fill
    // Once the postings are in the index: per memory, the index's ids of the words giving it relatedness
    // terms, kTitleAssocId set on those from the title.
    Array assocWords, assocWordsEnd;
    // The top bit is free for this mark only while the index's word ids stay below 2^31. It must
    // be masked off before the value is used as an id.
    static constexpr uint32_t kTitleAssocId = 1u << 31;

    // With ends of 4, 4 and 9, memory 0 has values 0 to 3, memory 1 has none and memory 2 has
    // values 4 to 8.
    static std::span<const uint32_t> run(const Array &values, const Array &ends, size_t i)
    {
        const uint32_t begin = i ? ends[i - 1] : 0;
        return {values.data() + begin, values.data() + ends[i]};
    }
};

// Tells the merge which blocks of a rebuild are analysed; the merge takes them in order.
struct VeskSearchIndex::BlockHandOver
{
    explicit BlockHandOver(size_t blocks) : ready(blocks, 0) {}

    // The flag is set under the mutex, so the merge can't miss it between testing its condition
    // and going to sleep.
    void analysed(size_t block)
    {
        {
            const std::lock_guard lock(mutex);
            ready[block] = 1;
        }
        changed.notify_one();
    }

    // The analysis failed: no more blocks come.
    void abandon()
    {
        {
            const std::lock_guard lock(mutex);
            abandoned = true;
        }
        changed.notify_one();
    }

    // Waits until the block is analysed; false when the analysis failed.
    bool waitFor(size_t block)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready[block] || abandoned; });
        // A failed analysis wins even when this block is ready: the merge should stop early, since
        // the rebuild is going to throw anyway.
        return !abandoned;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<char> ready;
    bool abandoned = false;
};

namespace {

// Indexed by part number, in the order analyze joins them: title, searchable text, note, text,
// URL, file name, people. The text, URL and file name share one field bit and can't be told apart
// in a posting.
constexpr uint8_t kPartFields[7] = {VeskSearchIndex::Title, VeskSearchIndex::Searchable, VeskSearchIndex::Note,
                                    VeskSearchIndex::Other, VeskSearchIndex::Other, VeskSearchIndex::Other,
                                    VeskSearchIndex::People};

// The last component of a path: the stored file's name.
QString fileNameOf(const QString &path)
{
    // Trailing slashes are passed over first: "docs/a.pdf/" ends at 10, its last slash before that
    // is at 4, and the five characters from 5 on give "a.pdf". A path without a slash is returned
    // whole.
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// Names of a memory's people: unique under canonical equivalence, in ascending string order.
QStringList sortedPeople(const QSet<QString> &people)
{
    QStringList names;
    QSet<QString> seen;
    QStringList all(people.begin(), people.end());
    // Sorting comes before the duplicates are dropped, so which spelling of a name survives
    // doesn't depend on the set's iteration order. The fixed order also lets updatePeople compare
    // joined names as text.
    sortByCodePoints(all);
    for (const QString &name : all) {
        const QString key = canonical(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        names.append(name);
    }
    return names;
}


void sortUnique(std::vector<uint32_t> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

template <typename List> void insertSorted(List &v, uint32_t value)
{
    // New slots are the highest so far, so most insertions end here without a search. A value
    // already in the list would be put in a second time: the list stays free of duplicates only if
    // callers bring each value once.
    if (v.empty() || v.back() < value) {
        v.push_back(value);
        return;
    }
    v.insert(std::lower_bound(v.begin(), v.end(), value), value);
}

void eraseSorted(std::vector<uint32_t> &v, uint32_t value)
{
    // A value that isn't in the list is passed over, so erasing twice does no harm.
    const auto it = std::lower_bound(v.begin(), v.end(), value);
    if (it != v.end() && *it == value)
        v.erase(it);
}

// Postings hold slot << 5 | fields; these find a slot whatever its fields.
template <typename List> typename List::iterator findPosting(List &v, uint32_t slot)
{
    // slot << 5 is the smallest posting a slot can have. For slot 3 the search starts at 96 and
    // finds, say, 102, and 102 >> 5 is 3 again. A hit on a later slot fails that test and yields
    // end().
    const auto it = std::lower_bound(v.begin(), v.end(), slot << 5);
    return (it != v.end() && (*it >> 5) == slot) ? it : v.end();
}

void analyze(const VeskItem &item, const QSet<QString> &manualTags, const QSet<QString> &people,
             VeskSearchIndex::Record &record, VeskSearchIndex::Head &head, std::vector<WordOccurrence> &words, QStringList &tags,
             std::vector<std::pair<std::string, bool>> &assoc)
{
    head.id = item.id;
    head.image = item.kind == VeskKind::image;
    // An invalid date becomes 0 and so sorts as the epoch, behind whatever was created later.
    head.createdMs = item.createdAt.isValid() ? item.createdAt.toMSecsSinceEpoch() : 0;

    const QStringList names = sortedPeople(people);
    const QString peopleText = names.join(QLatin1Char(' '));
    const QString fileName = item.filePath ? fileNameOf(*item.filePath) : QString();
    const QString raw[7] = {item.title, item.searchableText, item.note, item.text.value_or(QString()),
                            item.urlString.value_or(QString()), fileName, peopleText};

    // The joined text is sized once: it is kept for the life of the index.
    QString parts[7];
    QByteArray utf8[7];
    // Starts at six for the spaces between the seven parts, which are written even around empty
    // parts.
    size_t length = 6;
    for (int p = 0; p < 7; ++p) {
        parts[p] = folded(raw[p]);
        utf8[p] = parts[p].toUtf8();
        length += size_t(utf8[p].size());
    }
    // When the text folds to the same bytes as the searchable text, it is stored once. Part 3 then
    // takes no bytes of its own, and Record::part answers for it with part 1.
    record.textIsSearchable = !utf8[3].isEmpty() && utf8[3] == utf8[1];
    if (record.textIsSearchable)
        length -= size_t(utf8[3].size());
    // The buffer is reused from one memory to the next on the same thread. setText copies it, so
    // the record keeps no view into it.
    thread_local std::string joined;
    joined.clear();
    joined.reserve(length);
    for (int p = 0; p < 7; ++p) {
        if (p)
            joined.push_back(' ');
        if (!(p == 3 && record.textIsSearchable))
            joined.append(utf8[p].constData(), size_t(utf8[p].size()));
        // Set for the left-out text too: its end then equals its start, and the next part still
        // begins one byte after it, as Record::part assumes.
        record.partEnd[p] = uint32_t(joined.size());
    }
    record.setText(joined);
    if (joined.capacity() > (size_t(1) << 20))
        std::string().swap(joined); // a long document's room is not kept by the thread
    const std::string_view text = record.text();
    uint64_t partChars[7] = {};
    for (int p = 0; p < 7; ++p) {
        const QString &part = parts[p];
        // The repeated text's words stand where the searchable text's do.
        const std::string_view kept = record.part(p);
        const size_t base = size_t(kept.data() - text.data());
        const size_t firstWord = words.size();
        tokenizePart(part, text, base, base + kept.size(), kPartFields[p], words, partChars[p]);
        // Only title, searchable text, note and text give relatedness terms. URL, file name and
        // people are searched as words but relate nothing.
        if (p <= 3) {
            // Simple texts take their relatedness terms from their words; others are cut here.
            if (textIsSimple(part)) {
                for (size_t w = firstWord; w < words.size(); ++w)
                    words[w].assocPart = p == 0 ? 1 : 2;
            } else {
                std::vector<std::string> pieces;
                associationPieces(record.part(p), pieces);
                for (std::string &piece : pieces)
                    assoc.emplace_back(std::move(piece), p == 0);
            }
        }
    }
    head.chars.title = partChars[0];
    head.chars.note = partChars[2];
    // The people part counts as searchable here, so a character found only in a person's name
    // isn't ruled out for that field.
    head.chars.searchable = partChars[1] | partChars[6];
    head.chars.combined = 0;
    for (uint64_t m : partChars)
        head.chars.combined |= m;

    QSet<QString> seenPeople;
    std::vector<VeskSearchIndex::Person> kept;
    for (const QString &name : names) {
        const QString lower = lowercased(name);
        // A second pass over the names, now lowercased and folded: names that become equal count
        // as one person, though the people part of the text still holds each of them.
        const QString key = folded(lower);
        if (seenPeople.contains(key))
            continue;
        seenPeople.insert(key);
        kept.push_back({utf8Bytes(key), lower});
    }
    record.setPeople(std::move(kept));

    // Tags: hashtags of the raw combined text, and the manual tags as kept.
    QString rawCombined;
    for (int p = 0; p < 7; ++p) {
        if (p)
            rawCombined += QLatin1Char(' ');
        rawCombined += raw[p];
    }
    QSet<QString> seenTags;
    for (const QString &tag : hashtags(rawCombined)) {
        const QString key = folded(tag);
        if (!seenTags.contains(key)) {
            seenTags.insert(key);
            tags.append(key);
        }
    }
    for (const QString &tag : manualTags) {
        const QString key = folded(tag);
        // A manual tag that folds to the same key as a hashtag is dropped, so a memory brings each
        // tag once and addTagPosting isn't given the same slot twice for it.
        if (!seenTags.contains(key)) {
            seenTags.insert(key);
            tags.append(key);
        }
    }

    // Relatedness terms of the manual tags.
    for (const QString &tag : manualTags) {
        std::vector<std::string> pieces;
        associationPieces(utf8Bytes(folded(tag)), pieces);
        // The flag is false because a tag is never part of the title: its pieces raise the general
        // relatedness, not the title match.
        for (std::string &piece : pieces)
            assoc.emplace_back(std::move(piece), false);
    }
}

// The familiar-text terms of a note (a memory of kind text with a text); none for other memories.
void familiarTermsOf(const VeskItem &item, std::vector<std::string> &terms)
{
    if (item.kind != VeskKind::text || !item.text)
        return;
    for (const QString &term : FamiliarTerms::familiarTerms(FamiliarTerms::normalForm(*item.text)))
        terms.push_back(term.toStdString());
}

// Words of a stored record, re-derived from its folded text.
std::vector<WordOccurrence> storedWords(const VeskSearchIndex::Record &record)
{
    // The words aren't kept per memory. They are cut again from the folded text with the same
    // fields as at indexing, so that removal and change can find the postings to take out.
    std::vector<WordOccurrence> words;
    uint64_t ignored = 0;
    for (int p = 0; p < 7; ++p) {
        const std::string_view kept = record.part(p);
        const size_t base = size_t(kept.data() - record.text().data());
        const QString part = QString::fromUtf8(kept.data(), qsizetype(kept.size()));
        tokenizePart(part, record.text(), base, base + kept.size(), kPartFields[p], words, ignored);
    }
    return words;
}

// (word id, fields) pairs of a record, one per word.
template <typename Lookup>
std::vector<std::pair<uint32_t, uint8_t>> wordFields(std::string_view text,
                                                     const std::vector<WordOccurrence> &words, Lookup lookup,
                                                     std::vector<uint32_t> *ids = nullptr)
{
    std::vector<std::pair<uint32_t, uint8_t>> pairs;
    pairs.reserve(words.size());
    for (const WordOccurrence &w : words) {
        pairs.emplace_back(lookup(text.substr(w.offset, w.length), w), w.field);
        // The ids are noted before the sort, one for each occurrence, so ids[i] belongs to
        // words[i]. finishRecord and rebuild need that to pair a word with its assocPart.
        if (ids)
            ids->push_back(pairs.back().first);
    }
    // Sorting puts the occurrences of a word side by side, and their field bits are merged in
    // place: a word standing in both title and note leaves one pair with both bits set. The
    // ascending ids are also what reindex needs for its walk.
    std::sort(pairs.begin(), pairs.end());
    size_t out = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (out && pairs[out - 1].first == pairs[i].first)
            pairs[out - 1].second |= pairs[i].second;
        else
            pairs[out++] = pairs[i];
    }
    pairs.resize(out);
    return pairs;
}

// Appends every block's postings to `lists`, the blocks in order: counted first, so that each list grows
// once and the blocks then write their parts in parallel. A block names lists by its own ids, the index's
// ids being lists(block)[own id], so that it counts only the lists it writes. entries(block, i, emit) calls
// emit(own list id, value) for each posting of the block's i-th memory; finished(block) follows the block's
// writing, so that what only the fill needed goes while the others still write.
template <typename List, typename Block, typename Lists, typename Entries, typename Finished>
void fillPostings(std::vector<List> &lists, std::vector<Block> &blocks, Lists listsOf, Entries entries,
                  Finished finished)
{
    QtConcurrent::blockingMap(&Async::pool(Pool::SearchIndex), blocks, [&](Block &block) {
        // The counts are per own list id, so blocks touch nothing shared while counting.
        block.counts.assign(listsOf(block).size(), 0);
        for (size_t i = 0; i < block.to - block.from; ++i)
            entries(block, i, [&](uint32_t own, uint32_t) { ++block.counts[own]; });
    });
    std::vector<uint32_t> at(lists.size());
    for (size_t list = 0; list < lists.size(); ++list)
        at[list] = uint32_t(lists[list].size());
    // Each count is turned into the place where the block starts writing. If an empty list gets 3
    // postings from block 0 and 2 from block 1, they start at 0 and 3 and the list ends at size 5.
    // Going through the blocks in slot order keeps the lists ascending.
    for (Block &block : blocks) {
        const auto &ids = listsOf(block);
        for (size_t own = 0; own < ids.size(); ++own) {
            const uint32_t count = block.counts[own];
            block.counts[own] = at[ids[own]];
            at[ids[own]] += count;
        }
    }
    // The lists grow here, on one thread. Afterwards they no longer move, and each block writes a
    // stretch no other block writes, so the parallel fill needs no lock.
    for (size_t list = 0; list < lists.size(); ++list)
        lists[list].resize(at[list]);
    giveBack(at);
    QtConcurrent::blockingMap(&Async::pool(Pool::SearchIndex), blocks, [&](Block &block) {
        const auto &ids = listsOf(block);
        for (size_t i = 0; i < block.to - block.from; ++i)
            entries(block, i, [&](uint32_t own, uint32_t value) { lists[ids[own]][block.counts[own]++] = value; });
        giveBack(block.counts);
        finished(block);
    });
}

} // namespace

std::string_view VeskSearchIndex::Record::part(int index) const
{
    // The redirect must come before the offsets are read, as the stored range of part 3 is empty
    // in this case.
    if (index == 3 && textIsSearchable)
        index = 1;
    // One is added to step over the joining space. With ends of 5 and 9, part 1 starts at 6 and is
    // three bytes long.
    const size_t base = index ? partEnd[index - 1] + 1 : 0;
    return text().substr(base, partEnd[index] - base);
}

std::string VeskSearchIndex::Record::joinedText() const
{
    if (!textIsSearchable)
        return std::string(text());
    const std::string_view kept = text();
    // Part 3 is empty in the stored text, so partEnd[3] is exactly the place where the repeated
    // text belongs: after the space that precedes it and before the one that follows.
    std::string joined(kept.substr(0, partEnd[3]));
    joined.append(part(3));
    joined.append(kept.substr(partEnd[3]));
    return joined;
}

namespace {

// Bits per window and the most 32-bit words a text's windows take (a long document's then stand for more
// windows each).
constexpr size_t kWindowBits = 6;
// At six bits a window, 682 windows still fit the 4,096 bits of 128 words. Beyond that the bits
// fill more densely and mayHoldWindows rules out fewer texts.
constexpr size_t kMostWindowWords = 128;

// The two bits of a window key among `bits`.
std::pair<uint32_t, uint32_t> windowBits(uint64_t key, size_t bits)
{
    // Each 32-bit half of the key is scaled to the range 0 to bits - 1 by a multiplication instead
    // of a remainder. A half of 2^31 with 64 bits gives bit 32.
    return {uint32_t((uint64_t(uint32_t(key)) * bits) >> 32), uint32_t(((key >> 32) * bits) >> 32)};
}

} // namespace

void VeskSearchIndex::Record::windowKeys(std::string_view run, std::vector<uint64_t> &keys)
{
    const auto byte = [&](size_t at) { return uint64_t(uint8_t(run[at])); };
    // A window is the three bytes on each side of a space, so the search starts at byte 3 and ends
    // where three bytes no longer follow. "abc def" gives one key, from "abcdef", and a run
    // shorter than seven bytes gives none.
    for (size_t at = 3; at + 3 < run.size(); ++at) {
        const void *space = std::memchr(run.data() + at, ' ', run.size() - 3 - at);
        if (!space)
            break;
        at = size_t(static_cast<const char *>(space) - run.data());
        keys.push_back(bitMixed(byte(at - 3) | byte(at - 2) << 8 | byte(at - 1) << 16 | byte(at + 1) << 24
                             | byte(at + 2) << 32 | byte(at + 3) << 40));
    }
}

// A Bloom filter test: false means that at least one window is surely missing, true only that the
// text may hold them all and still has to be searched. An empty list of keys rules out nothing.
bool VeskSearchIndex::Record::mayHoldWindows(std::span<const uint64_t> keys) const
{
    const std::span<const uint32_t> words = windows();
    const size_t bits = words.size() * 32;
    for (uint64_t key : keys) {
        if (bits == 0)
            return false; // the text has no window at all
        const auto [a, b] = windowBits(key, bits);
        if (!(words[a >> 5] >> (a & 31) & 1u) || !(words[b >> 5] >> (b & 31) & 1u))
            return false;
    }
    return true;
}

void VeskSearchIndex::Record::setLists(std::span<const uint32_t> tags, std::span<const uint32_t> assoc,
                                       std::span<const uint32_t> titleAssoc, std::span<const uint32_t> familiar)
{
    // Reused by the thread, so it has to be cleared before each record.
    thread_local std::vector<uint64_t> keys;
    keys.clear();
    const std::string_view kept = text();
    if (textIsSearchable)
        windowKeys(joinedText(), keys);
    else
        windowKeys(kept, keys);
    const size_t windowWords = std::min(kMostWindowWords, (keys.size() * kWindowBits + 31) / 32);

    // Words: the tags, then the windows. Bytes: the other lists packed (none for an empty one), then the text.
    const std::span<const uint32_t> packedLists[3] = {assoc, titleAssoc, familiar};
    // The first two ends count 32-bit words, the last three count bytes from the end of the
    // windows. Two tags and ten windows give ends of 2 and 4; packed lists of 5, 0 and 3 bytes
    // give 5, 5 and 8. A text of 21 bytes then adds (8 + 21 + 3) / 4 = 8 words to the block's
    // first 4.
    uint32_t listEnd[5];
    listEnd[0] = uint32_t(tags.size());
    listEnd[1] = uint32_t(tags.size() + windowWords);
    size_t packedBytes = 0;
    for (int i = 0; i < 3; ++i) {
        if (!packedLists[i].empty())
            packedBytes += SearchIndexing::PackedIds::encodedSize(packedLists[i]);
        listEnd[2 + i] = uint32_t(packedBytes);
    }
    std::unique_ptr<uint32_t[]> block(new uint32_t[listEnd[1] + (packedBytes + kept.size() + 3) / 4]);
    uint32_t *out = std::copy(tags.begin(), tags.end(), block.get());
    // The array comes uninitialised, and the loop below only sets bits, so the windows must be
    // cleared first.
    std::fill(out, out + windowWords, 0u);
    for (uint64_t key : keys) {
        const auto [a, b] = windowBits(key, windowWords * 32);
        out[a >> 5] |= 1u << (a & 31);
        out[b >> 5] |= 1u << (b & 31);
    }
    uint8_t *byte = reinterpret_cast<uint8_t *>(block.get() + listEnd[1]);
    for (const auto &list : packedLists)
        if (!list.empty())
            byte = SearchIndexing::PackedIds::encode(list, byte);
    if (!kept.empty())
        std::memcpy(byte, kept.data(), kept.size());
    // The old block goes only now, because the text just copied was a view into it. The ends
    // follow at once, since they describe the new block and not the old one.
    m_block = std::move(block);
    std::copy(std::begin(listEnd), std::end(listEnd), m_listEnd);
}

void VeskSearchIndex::Record::setText(std::string_view text)
{
    m_block.reset(new uint32_t[(text.size() + 3) / 4]);
    if (!text.empty())
        std::memcpy(m_block.get(), text.data(), text.size());
    // With all ends at 0 the lists are empty and the text starts at the front of the block, a
    // state that lasts until setLists lays the record out anew.
    std::fill(std::begin(m_listEnd), std::end(m_listEnd), 0u);
}

void VeskSearchIndex::Record::setPeople(std::vector<Person> people)
{
    // A memory without people holds a null pointer and no vector, which keeps the record small in
    // the usual case.
    if (people.empty())
        m_people.reset();
    else
        m_people = std::make_unique<std::vector<Person>>(std::move(people));
}

namespace {

uint64_t newGeneration()
{
    // The counter is shared by all indexes, so no two of them, and no two fillings of one, get the
    // same number. Relaxed order is enough, as nothing but the number itself passes between
    // threads.
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

VeskSearchIndex::VeskSearchIndex() : m_generation(newGeneration()) {}

VeskSearchIndex::~VeskSearchIndex() = default;

void VeskSearchIndex::ensureHotSize()
{
    // The arrays grow with the records and never shrink here. Each new slot starts without the
    // Live flag and becomes live through setHead.
    if (m_flags.size() < m_records.size()) {
        m_flags.resize(m_records.size(), 0);
        m_created.resize(m_records.size(), 0);
        m_ids.resize(m_records.size());
        m_chars.resize(m_records.size(), CharMasks{0, 0, 0, 0});
        m_peopleRange.resize(m_records.size(), {0, 0});
    }
}

void VeskSearchIndex::setHead(Slot slot, const Head &head)
{
    // This drops HasTags and HasPeople, so setHot has to run afterwards, once the record's lists
    // are in place.
    m_flags[slot] = Live | (head.image ? Image : 0);
    m_created[slot] = head.createdMs;
    m_ids[slot] = head.id;
    m_chars[slot] = head.chars;
}

// Called after setLists, as setHot reads the tags out of the finished record.
void VeskSearchIndex::syncHot(Slot slot, const Head &head)
{
    ensureHotSize();
    setHead(slot, head);
    setHot(slot);
    syncPeople(slot);
    ++m_revision;
}

void VeskSearchIndex::setHot(Slot slot)
{
    const Record &r = m_records[slot];
    uint8_t f = m_flags[slot] & (Live | Image);
    if (f & Live) {
        if (!r.tags().empty())
            f |= HasTags;
        if (!r.people().empty())
            f |= HasPeople;
    }
    m_flags[slot] = f;
}

void VeskSearchIndex::syncPeople(Slot slot)
{
    auto &range = m_peopleRange[slot];
    // The old run isn't erased from m_people, it merely stops being counted as live, which leaves
    // the other slots' ranges as they are until the compaction below.
    m_livePeople -= range.second - range.first;
    range = {0, 0};
    const Record &r = m_records[slot];
    if ((m_flags[slot] & Live) && !r.people().empty()) {
        range.first = uint32_t(m_people.size());
        for (const Person &person : r.people()) {
            // Each lowercased name gets one number for the whole index, so persons of different
            // memories with the same name share it.
            auto known = m_personNameIds.constFind(person.lowercased);
            if (known == m_personNameIds.cend()) {
                m_personNames.append(person.lowercased);
                known = m_personNameIds.insert(person.lowercased, uint32_t(m_personNames.size() - 1));
            }
            m_people.push_back({uint32_t(m_peopleText.size()), uint32_t(person.folded.size()), *known});
            m_peopleText += person.folded;
        }
        range.second = uint32_t(m_people.size());
        m_livePeople += r.people().size();
    }
    // Compaction waits until dead entries outnumber live ones by more than 4,096: with 1,000 live
    // entries it runs above 6,096. Its cost is thus spread over many changes.
    if (m_people.size() <= 2 * m_livePeople + 4096)
        return;
    // Drop the runs of replaced slots.
    std::vector<PersonRef> people;
    std::string text;
    people.reserve(m_livePeople);
    for (auto &[begin, end] : m_peopleRange) {
        // Begin and end are references into the range table, so the old bounds are copied before
        // begin is overwritten.
        const uint32_t from = begin, to = end;
        begin = uint32_t(people.size());
        for (uint32_t i = from; i < to; ++i) {
            const PersonRef &p = m_people[i];
            people.push_back({uint32_t(text.size()), p.textLength, p.name});
            text.append(m_peopleText, p.textStart, p.textLength);
        }
        end = uint32_t(people.size());
    }
    m_people.swap(people);
    m_peopleText.swap(text);
}

void VeskSearchIndex::clear()
{
    // Given back rather than emptied: an emptied vector keeps its room, tens of megabytes at 100k.
    ++m_revision;
    // Slots and ids are handed out afresh after this, so whatever was remembered under the old
    // generation no longer fits. Ordinary changes raise only the revision.
    m_generation = newGeneration();
    m_added = 0;
    giveBack(m_flags);
    giveBack(m_created);
    giveBack(m_ids);
    giveBack(m_chars);
    giveBack(m_peopleRange);
    giveBack(m_people);
    giveBack(m_peopleText);
    m_livePeople = 0;
    m_personNames.clear();
    m_personNameIds.clear();
    giveBack(m_records);
    giveBack(m_slotOf);
    m_liveCount = 0;
    giveBack(m_itemsOrder);
    giveBack(m_dateOrder);
    giveBack(m_itemsRank);
    giveBack(m_dateRank);
    m_ranksValid = false;
    m_words.clear();
    m_tags.clear();
    giveBack(m_tagPostings);
    m_familiarTerms.clear();
    giveBack(m_familiarPostings);
    m_assoc.clear();
}

void VeskSearchIndex::mergeBlocks(std::vector<RebuildBlock> &blocks, size_t memories, BlockHandOver &handOver)
{
    // The index's dictionaries take each string where the memories first bring it, as one by one. Their
    // vocabulary and postings come to about a hundred bytes per memory.
    reserveThreadHeap(memories * 128);
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (!handOver.waitFor(b))
            return;
        RebuildBlock &block = blocks[b];
        block.wordIds.resize(block.words.size());
        block.familiarIds.resize(block.familiar.size());
        uint32_t word = 0, term = 0;
        for (size_t i = 0; i < block.to - block.from; ++i) {
            const Slot slot = Slot(block.from + i);
            // wordsEnd[i] tells which words the i-th memory was the first in its block to bring.
            // With ends of 40 and 55, the second memory adds words 40 to 54. Adding them memory by
            // memory, between its tags and pieces, gives the ids the same order as adding the
            // memories singly.
            for (; word < block.wordsEnd[i]; ++word)
                block.wordIds[word] = m_words.add(block.words.text(word), block.wordSimple[word], m_assoc);
            for (const QString &tag : block.tags[i])
                block.tagIds.push_back(addTagPosting(tag, slot));
            block.tagIdsEnd.push_back(uint32_t(block.tagIds.size()));
            for (; term < block.familiarEnd[i]; ++term) {
                const auto [id, added] = m_familiarTerms.intern(block.familiar.text(term));
                // A new term needs its postings list at once: lists are found by id, so there must
                // be as many of them as terms.
                if (added)
                    m_familiarPostings.emplace_back();
                block.familiarIds[term] = id;
            }
            for (const auto &[piece, title] : block.assoc[i]) {
                const uint32_t id = m_assoc.intern(piece).first;
                block.pieceTerms.push_back(id);
                if (title)
                    block.titlePieceTerms.push_back(id);
            }
            block.pieceTermsEnd.push_back(uint32_t(block.pieceTerms.size()));
            block.titlePieceTermsEnd.push_back(uint32_t(block.titlePieceTerms.size()));
        }
        // From here on the block's local ids are read through wordIds and familiarIds, so its
        // dictionaries can go.
        block.words = Dictionary(true);
        block.familiar = Dictionary(true);
        giveBack(block.tags);
        giveBack(block.assoc);
    }
}

void VeskSearchIndex::rebuild(QVector<VeskItem> items, const QHash<QUuid, QSet<QString>> &manualTags,
                              const QHash<QUuid, QSet<QString>> &peopleByItem, const std::function<void()> &read)
{
    clear();
    m_words.holdSequences(true);
    static const QSet<QString> none;
    std::vector<qsizetype> kept;
    // For 10,000 memories the spare room is 2,500 slots; below 4,096 memories it is a flat 1,024.
    kept.reserve(size_t(items.size()));
    // Room for the memories added after launch: an import then adds a slot without moving every record.
    const size_t room = size_t(items.size()) + std::max<size_t>(1024, size_t(items.size()) / 4);
    m_slotOf.reserve(qsizetype(room));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (!m_slotOf.contains(items.at(i).id)) {
            m_slotOf.insert(items.at(i).id, Slot(kept.size()));
            kept.push_back(i);
        }
    const size_t n = kept.size();

    // Blocks of memories are analysed in parallel, each against dictionaries of its own; the records
    // go to their slots at once.
    constexpr size_t blockSize = 4096;
    std::vector<RebuildBlock> blocks((n + blockSize - 1) / blockSize);
    for (size_t b = 0; b < blocks.size(); ++b) {
        blocks[b].from = b * blockSize;
        blocks[b].to = std::min(n, (b + 1) * blockSize);
    }
    m_records.reserve(room);
    // The records and the arrays beside them get their full size before a thread starts, so that
    // workers can write to their own slots without anything moving.
    m_records.resize(n);
    m_flags.reserve(room);
    m_created.reserve(room);
    m_ids.reserve(room);
    m_chars.reserve(room);
    m_peopleRange.reserve(room);
    ensureHotSize();

    // Each block is merged into the index's dictionaries on a thread of its own as soon as it and every
    // block before it are analysed, so that the merge runs alongside the analysis and a block's own
    // dictionaries go once merged.
    BlockHandOver handOver(blocks.size());
    std::exception_ptr mergeFailure;
    std::thread merging([&] {
        try {
            mergeBlocks(blocks, n, handOver);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is held and
            // thrown again after the join.
            mergeFailure = std::current_exception();
        }
    });
    const auto analyse = [&](RebuildBlock &block) {
        const size_t count = block.to - block.from;
        // The records' texts and the block's word lists: a few hundred bytes per memory.
        reserveThreadHeap(count * 512);
        for (auto *ends : {&block.postingsEnd, &block.familiarTermsEnd, &block.wordsEnd, &block.familiarEnd})
            ends->reserve(count);
        // Generous room, mapped and so only touched where written: the arrays then never move as they grow.
        block.postings.reserve(count * 64);
        block.familiarTerms.reserve(count * 32);
        block.tags.resize(count);
        block.assoc.resize(count);
        Analysis a;
        std::vector<uint32_t> wordIds;
        std::vector<uint8_t> assocBits; // per local word id, cleared after each memory
        for (size_t k = block.from; k < block.to; ++k) {
            // at() reads without detaching the shared list, which the parallel workers rely on.
            const VeskItem &item = items.at(qsizetype(kept[k]));
            const auto tags = manualTags.constFind(item.id);
            const auto people = peopleByItem.constFind(item.id);
            a.words.clear();
            a.familiar.clear();
            analyze(item, tags == manualTags.cend() ? none : *tags, people == peopleByItem.cend() ? none : *people,
                    m_records[k], a.head, a.words, block.tags[k - block.from], block.assoc[k - block.from]);
            setHead(Slot(k), a.head);
            familiarTermsOf(item, a.familiar);
            wordIds.clear();
            const auto pairs = wordFields(
                m_records[k].text(), a.words,
                [&](std::string_view word, const WordOccurrence &w) {
                    const auto [id, added] = block.words.intern(word);
                    if (added)
                        block.wordSimple.push_back(w.simple);
                    return id;
                },
                &wordIds);
            // A larger id would run out of its 25 bits in the packed posting. The exception ends
            // the rebuild through the handler below.
            if (block.words.size() > RebuildBlock::kMaxWords)
                throw std::length_error("search block full");
            assocBits.resize(block.words.size());
            for (size_t w = 0; w < a.words.size(); ++w) {
                if (a.words[w].assocPart)
                    assocBits[wordIds[w]] |= RebuildBlock::kAssocWord;
                if (a.words[w].assocPart == 1)
                    assocBits[wordIds[w]] |= RebuildBlock::kTitleAssocWord;
            }
            for (const auto &[word, fields] : pairs) {
                // Word 5 with relatedness bits 1 and fields 2 packs to 640 + 32 + 2 = 674. Reading
                // it back, 674 >> 7 is 5, 674 >> 5 & 3 is 1 and 674 & 31 is 2.
                block.postings.push_back(word << 7 | uint32_t(assocBits[word]) << 5 | fields);
                assocBits[word] = 0;
            }
            block.postingsEnd.push_back(uint32_t(block.postings.size()));
            block.wordsEnd.push_back(uint32_t(block.words.size()));
            for (const std::string &term : a.familiar)
                block.familiarTerms.push_back(block.familiar.intern(term).first);
            block.familiarTermsEnd.push_back(uint32_t(block.familiarTerms.size()));
            block.familiarEnd.push_back(uint32_t(block.familiar.size()));
        }
        // This has to be the last step: the merge may read the block's lists and drop its
        // dictionaries as soon as it is told.
        handOver.analysed(size_t(&block - blocks.data()));
    };
    try {
        QtConcurrent::blockingMap(&Async::pool(Pool::SearchIndex), blocks, analyse);
    } catch (...) {
        // The merge may be waiting for a block that will never come. It is woken and joined before
        // the exception goes on, because destroying a thread that is still joinable ends the
        // program.
        handOver.abandon();
        merging.join();
        throw;
    }
    // Read: a caller that moved the list in no longer shares the store's memories for the rest of the build.
    items = {};
    if (read)
        read();
    // The join also makes the merged ids visible to this thread. The postings below depend on
    // them, so a failed merge must be thrown before going on.
    merging.join();
    if (mergeFailure)
        std::rethrow_exception(mergeFailure);
    m_words.holdSequences(false);

    // A block's postings go once written: only the words giving relatedness terms are kept for the
    // records' lists.
    fillPostings(
        m_words.postings, blocks, [](const RebuildBlock &block) -> const auto & { return block.wordIds; },
        [](const RebuildBlock &block, size_t i, auto emit) {
            for (uint32_t posting : RebuildBlock::run(block.postings, block.postingsEnd, i))
                emit(posting >> 7, Slot(block.from + i) << 5 | (posting & 31));
        },
        [](RebuildBlock &block) {
            block.assocWordsEnd.reserve(block.to - block.from);
            for (size_t i = 0; i < block.to - block.from; ++i) {
                for (uint32_t posting : RebuildBlock::run(block.postings, block.postingsEnd, i)) {
                    const uint32_t bits = posting >> 5 & 3;
                    if (!(bits & RebuildBlock::kAssocWord))
                        continue;
                    // The mark travels with the word's index id, so the pass over the records can
                    // sort its terms into title and general lists without the postings.
                    const uint32_t title = bits & RebuildBlock::kTitleAssocWord ? RebuildBlock::kTitleAssocId : 0;
                    block.assocWords.push_back(block.wordIds[posting >> 7] | title);
                }
                block.assocWordsEnd.push_back(uint32_t(block.assocWords.size()));
            }
            giveBack(block.postings);
            giveBack(block.postingsEnd);
            giveBack(block.wordIds);
        });
    fillPostings(
        m_familiarPostings, blocks, [](const RebuildBlock &block) -> const auto & { return block.familiarIds; },
        [](const RebuildBlock &block, size_t i, auto emit) {
            for (uint32_t term : RebuildBlock::run(block.familiarTerms, block.familiarTermsEnd, i))
                emit(term, Slot(block.from + i));
        },
        [](RebuildBlock &) {});

    QtConcurrent::blockingMap(&Async::pool(Pool::SearchIndex), blocks, [&](RebuildBlock &block) {
        reserveThreadHeap((block.to - block.from) * 128); // the records' lists
        std::vector<uint32_t> tags, familiar, assoc, titleAssoc;
        for (size_t i = 0; i < block.to - block.from; ++i) {
            const Slot slot = Slot(block.from + i);
            const auto tagRun = RebuildBlock::run(block.tagIds, block.tagIdsEnd, i);
            tags.assign(tagRun.begin(), tagRun.end());
            sortUnique(tags);
            familiar.clear();
            for (uint32_t term : RebuildBlock::run(block.familiarTerms, block.familiarTermsEnd, i))
                familiar.push_back(block.familiarIds[term]);
            sortUnique(familiar);
            const auto pieceRun = RebuildBlock::run(block.pieceTerms, block.pieceTermsEnd, i);
            assoc.assign(pieceRun.begin(), pieceRun.end());
            const auto titlePieceRun = RebuildBlock::run(block.titlePieceTerms, block.titlePieceTermsEnd, i);
            titleAssoc.assign(titlePieceRun.begin(), titlePieceRun.end());
            for (uint32_t word : RebuildBlock::run(block.assocWords, block.assocWordsEnd, i)) {
                // The dictionaries and their term lists are complete by now and only read, so the
                // blocks can share them without a lock.
                const auto &terms = m_words.assoc[word & ~RebuildBlock::kTitleAssocId];
                assoc.insert(assoc.end(), terms.begin(), terms.end());
                if (word & RebuildBlock::kTitleAssocId)
                    titleAssoc.insert(titleAssoc.end(), terms.begin(), terms.end());
            }
            // Several words may bring the same term, and a piece may repeat it, so the lists are
            // sorted and thinned before they are packed.
            sortUnique(assoc);
            sortUnique(titleAssoc);
            m_records[slot].setLists(tags, assoc, titleAssoc, familiar);
            setHot(slot);
        }
        block = RebuildBlock();
    });
    // Runs on one thread, because syncPeople appends to arrays that all slots share. The flags
    // must be set by then, as it reads Live.
    for (Slot slot = 0; slot < n; ++slot)
        if (!m_records[slot].people().empty())
            syncPeople(slot);
    ++m_revision;

    m_liveCount = n;
    m_itemsOrder.reserve(room);
    m_itemsOrder.resize(n);
    for (Slot slot = 0; slot < n; ++slot)
        m_itemsOrder[slot] = slot;
    m_dateOrder.reserve(room);
    m_dateOrder = m_itemsOrder;
    // The sort is stable and starts from the items order, so memories of the same date keep the
    // order they have in items.
    std::stable_sort(m_dateOrder.begin(), m_dateOrder.end(),
                     [&](Slot a, Slot b) { return m_created[a] > m_created[b]; });
    m_ranksValid = false;
}

std::shared_ptr<VeskSearchIndex::Analysis> VeskSearchIndex::analyse(const VeskItem &item,
                                                                    const QSet<QString> &manualTags,
                                                                    const QSet<QString> &people)
{
    // Nothing of the index is read or written here, so an analysis can be made ahead of time and
    // handed to upsertAll in a Change.
    auto analysis = std::make_shared<Analysis>();
    analyze(item, manualTags, people, analysis->record, analysis->head, analysis->words, analysis->tags,
            analysis->assoc);
    familiarTermsOf(item, analysis->familiar);
    return analysis;
}

VeskSearchIndex::Slot VeskSearchIndex::addRecord(const QUuid &id, Analysis &analysis)
{
    // A new memory takes a slot at the end, and slots emptied by remove aren't filled again. The
    // slot isn't in either order yet: placeNew has to follow.
    const Slot slot = Slot(m_records.size());
    m_records.emplace_back();
    m_slotOf.insert(id, slot);
    ++m_liveCount;
    fillRecord(slot, analysis);
    return slot;
}


void VeskSearchIndex::fillRecord(Slot slot, Analysis &analysis)
{
    Record &record = m_records[slot];
    // The record moves in first, since the word lookups read its text. The words' offsets still
    // hold, as the bytes are the same.
    record = std::move(analysis.record);
    std::vector<uint32_t> wordIds;
    const auto pairs = wordFields(
        record.text(), analysis.words,
        [&](std::string_view word, const WordOccurrence &w) { return m_words.add(word, w.simple, m_assoc); },
        &wordIds);
    for (const auto &[word, fields] : pairs)
        insertSorted(m_words.postings[word], (slot << 5) | fields);
    finishRecord(slot, analysis, wordIds);
}

uint32_t VeskSearchIndex::addTagPosting(const QString &tag, Slot slot)
{
    const auto [id, added] = m_tags.intern(utf8Bytes(tag));
    if (added)
        m_tagPostings.emplace_back();
    // Tag postings hold bare slots, without field bits, unlike the words' postings.
    insertSorted(m_tagPostings[id], slot);
    return id;
}

void VeskSearchIndex::finishRecord(Slot slot, const Analysis &analysis, const std::vector<uint32_t> &wordIds)
{
    Record &record = m_records[slot];
    std::vector<uint32_t> tags;
    for (const QString &tag : analysis.tags)
        tags.push_back(addTagPosting(tag, slot));
    sortUnique(tags);

    std::vector<uint32_t> familiar;
    for (const std::string &term : analysis.familiar) {
        const auto [id, added] = m_familiarTerms.intern(term);
        if (added)
            m_familiarPostings.emplace_back();
        familiar.push_back(id);
        insertSorted(m_familiarPostings[id], slot);
    }
    sortUnique(familiar);

    std::vector<uint32_t> assoc, titleAssoc;
    for (size_t i = 0; i < analysis.words.size(); ++i) {
        const uint8_t part = analysis.words[i].assocPart;
        if (!part)
            continue;
        // A word's relatedness terms were worked out when it entered the dictionary. Here they are
        // merely gathered, for which wordIds must run parallel to the analysed words.
        for (uint32_t term : m_words.assoc[wordIds[i]]) {
            assoc.push_back(term);
            if (part == 1)
                titleAssoc.push_back(term);
        }
    }
    for (const auto &[piece, title] : analysis.assoc) {
        const uint32_t id = m_assoc.intern(piece).first;
        assoc.push_back(id);
        if (title)
            titleAssoc.push_back(id);
    }
    sortUnique(assoc);
    sortUnique(titleAssoc);
    record.setLists(tags, assoc, titleAssoc, familiar);
    syncHot(slot, analysis.head);
}

void VeskSearchIndex::unindexRecord(Slot slot)
{
    Record &record = m_records[slot];
    // Must run while the record still has its text and lists. The ids found go straight into the
    // postings, so it relies on the stored text giving the same words as when it was indexed.
    const auto pairs = wordFields(record.text(), storedWords(record),
                                  [&](std::string_view word, const WordOccurrence &) { return m_words.find(word); });
    for (const auto &pair : pairs) {
        auto &postings = m_words.postings[pair.first];
        const auto it = findPosting(postings, slot);
        if (it != postings.end())
            postings.erase(it);
    }
    for (uint32_t tag : record.tags())
        eraseSorted(m_tagPostings[tag], slot);
    for (uint32_t term : record.familiar())
        eraseSorted(m_familiarPostings[term], slot);
}

void VeskSearchIndex::upsert(const VeskItem &item, const QSet<QString> &manualTags, const QSet<QString> &people)
{
    upsertAll({{&item, manualTags, people, nullptr}});
}

void VeskSearchIndex::reindex(Slot existing, Analysis &analysis)
{
    Record &record = m_records[existing];
    // Noted before finishRecord overwrites it, to tell below whether the memory has to move in the
    // date order.
    const int64_t oldCreated = m_created[existing];

    // Change only the postings that differ.
    const auto oldPairs = wordFields(record.text(), storedWords(record),
                                     [&](std::string_view word, const WordOccurrence &) { return m_words.find(word); });
    std::vector<uint32_t> wordIds;
    const auto newPairs = wordFields(
        analysis.record.text(), analysis.words,
        [&](std::string_view word, const WordOccurrence &w) { return m_words.add(word, w.simple, m_assoc); },
        &wordIds);
    size_t i = 0, j = 0;
    // Both lists ascend by word id, so one walk finds the differences. From words 3 and 7 to words
    // 3 and 9, it leaves 3 alone unless its fields changed, erases the posting of 7 and inserts
    // one for 9.
    while (i < oldPairs.size() || j < newPairs.size()) {
        if (j == newPairs.size() || (i < oldPairs.size() && oldPairs[i].first < newPairs[j].first)) {
            auto &postings = m_words.postings[oldPairs[i].first];
            const auto it = findPosting(postings, existing);
            if (it != postings.end())
                postings.erase(it);
            ++i;
        } else if (i == oldPairs.size() || newPairs[j].first < oldPairs[i].first) {
            insertSorted(m_words.postings[newPairs[j].first], (existing << 5) | newPairs[j].second);
            ++j;
        } else {
            if (oldPairs[i].second != newPairs[j].second) {
                auto &postings = m_words.postings[newPairs[j].first];
                const auto it = findPosting(postings, existing);
                if (it != postings.end())
                    *it = (existing << 5) | newPairs[j].second;
            }
            ++i;
            ++j;
        }
    }
    // Tags and familiar terms aren't compared: they are taken out here and put back by
    // finishRecord. This must come before the record is replaced, as its lists name the postings
    // to clear.
    for (uint32_t tag : record.tags())
        eraseSorted(m_tagPostings[tag], existing);
    for (uint32_t term : record.familiar())
        eraseSorted(m_familiarPostings[term], existing);

    record = std::move(analysis.record);
    finishRecord(existing, analysis, wordIds);

    if (m_created[existing] != oldCreated) {
        // Only a changed date moves the memory. Its place in the items order stays as it was.
        eraseFromDateOrder(existing);
        insertIntoDateOrder(existing);
    }
}

void VeskSearchIndex::upsertAll(const std::vector<Change> &changes)
{
    std::vector<Slot> added;
    for (const Change &change : changes) {
        const std::shared_ptr<Analysis> analysis =
            change.analysis ? change.analysis : analyse(*change.item, change.manualTags, change.people);
        const Slot existing = slotOf(change.item->id);
        if (existing != noSlot) {
            reindex(existing, *analysis);
        } else {
            // New slots are gathered and placed together after the loop, so the two orders are
            // shifted once for the batch and not once for each memory.
            added.push_back(addRecord(change.item->id, *analysis));
            ++m_added;
        }
    }
    if (!added.empty())
        placeNew(std::move(added));
}

void VeskSearchIndex::placeNew(std::vector<Slot> added)
{
    // The new memories go to the front in the order of the changes, and the slots behind them keep
    // their order.
    m_itemsOrder.insert(m_itemsOrder.begin(), added.cbegin(), added.cend());
    // Newest first; the first in `items` goes before every memory of the same date. From the last new
    // slot back, the older entries after it move up once, as far as the new slots before them need.
    std::stable_sort(added.begin(), added.end(),
                     [&](Slot a, Slot b) { return m_created[a] > m_created[b]; });
    size_t end = m_dateOrder.size();
    m_dateOrder.resize(end + added.size());
    for (size_t j = added.size(); j-- > 0;) {
        const int64_t created = m_created[added[j]];
        const size_t at = size_t(std::partition_point(m_dateOrder.begin(), m_dateOrder.begin() + ptrdiff_t(end),
                                                      [&](Slot s) { return m_created[s] > created; })
                                 - m_dateOrder.begin());
        // For dates 9, 5, 2 and new ones 7, 5: the new 5 belongs at 1, so the old 5 and 2 move up
        // two places and it lands at 2. The new 7 then lands at 1 with nothing left to move, which
        // gives 9, 7, new 5, old 5, 2.
        std::move_backward(m_dateOrder.begin() + ptrdiff_t(at), m_dateOrder.begin() + ptrdiff_t(end),
                           m_dateOrder.begin() + ptrdiff_t(end + j + 1));
        m_dateOrder[at + j] = added[j];
        end = at;
    }
    m_ranksValid = false;
}

void VeskSearchIndex::updatePeople(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
                                   const QHash<QUuid, QSet<QString>> &peopleByItem)
{
    static const QSet<QString> none;
    for (const VeskItem &item : items) {
        const Slot slot = slotOf(item.id);
        if (slot == noSlot)
            continue;
        const auto found = peopleByItem.constFind(item.id);
        const QStringList names = sortedPeople(found == peopleByItem.cend() ? none : *found);
        const QString wanted = folded(names.join(QLatin1Char(' ')));
        const std::string_view current = m_records[slot].part(6);
        // The text alone doesn't settle it: one person "Ann Lee" and two persons "Ann" and "Lee"
        // join to the same string, so the number of people is compared as well. Unchanged memories
        // are skipped without a new analysis.
        if (QString::fromUtf8(current.data(), qsizetype(current.size())) == wanted
            && m_records[slot].people().size() == size_t(names.size()))
            continue;
        const auto tags = manualTags.constFind(item.id);
        upsert(item, tags == manualTags.cend() ? none : *tags, found == peopleByItem.cend() ? none : *found);
    }
}

void VeskSearchIndex::remove(const QUuid &id)
{
    const Slot slot = slotOf(id);
    if (slot == noSlot)
        return;
    // Comes first, because the words to take out are read from the text that is cleared below.
    unindexRecord(slot);
    // The ranks give both positions without a search. They must be filled before the erasures,
    // which make them stale.
    ensureRanks();
    m_itemsOrder.erase(m_itemsOrder.begin() + m_itemsRank[slot]);
    m_dateOrder.erase(m_dateOrder.begin() + m_dateRank[slot]);
    m_ranksValid = false;
    m_slotOf.remove(id);
    m_records[slot] = Record();
    m_flags[slot] = 0;
    m_created[slot] = 0;
    m_ids[slot] = QUuid();
    m_chars[slot] = CharMasks{0, 0, 0, 0};
    // The flags are already 0 here, so this drops the slot's people and adds none. The slot itself
    // stays behind, empty and in neither order.
    syncPeople(slot);
    ++m_revision;
    --m_liveCount;
}

void VeskSearchIndex::ensureRanks() const
{
    if (m_ranksValid)
        return;
    // Slots in neither order, such as those of removed memories, keep UINT32_MAX. Although const,
    // this writes the shared tables on the first call after a change, so that call must not run
    // beside other readers.
    m_itemsRank.assign(m_records.size(), UINT32_MAX);
    m_dateRank.assign(m_records.size(), UINT32_MAX);
    for (uint32_t i = 0; i < m_itemsOrder.size(); ++i)
        m_itemsRank[m_itemsOrder[i]] = i;
    for (uint32_t i = 0; i < m_dateOrder.size(); ++i)
        m_dateRank[m_dateOrder[i]] = i;
    m_ranksValid = true;
}

uint32_t VeskSearchIndex::itemsRank(Slot slot) const
{
    ensureRanks();
    return m_itemsRank[slot];
}

const std::vector<uint32_t> &VeskSearchIndex::itemsRanks() const
{
    ensureRanks();
    return m_itemsRank;
}

void VeskSearchIndex::eraseFromDateOrder(Slot slot)
{
    ensureRanks();
    // The validity flag stays set, so insertIntoDateOrder can follow at once and use the items
    // ranks without refilling both tables.
    m_dateOrder.erase(m_dateOrder.begin() + m_dateRank[slot]);
    // Items ranks stay valid; date ranks are refreshed before their next use.
    for (uint32_t i = m_dateRank[slot]; i < m_dateOrder.size(); ++i)
        m_dateRank[m_dateOrder[i]] = i;
}

void VeskSearchIndex::insertIntoDateOrder(Slot slot)
{
    ensureRanks();
    const int64_t created = m_created[slot];
    const uint32_t rank = m_itemsRank[slot];
    // The slot must not be in the date order at this moment. Among equal dates the items rank
    // decides, the same order that rebuild gets from its stable sort.
    const auto at = std::partition_point(m_dateOrder.begin(), m_dateOrder.end(), [&](Slot s) {
        const int64_t c = m_created[s];
        return c > created || (c == created && m_itemsRank[s] < rank);
    });
    m_dateOrder.insert(at, slot);
    m_ranksValid = false;
}

const Postings &VeskSearchIndex::postings(uint32_t wordId) const
{
    return m_words.postings[wordId];
}

std::vector<uint32_t> VeskSearchIndex::heldWordsOneEditFrom(std::string_view word) const
{
    std::vector<uint32_t> words = m_words.wordsOneEditFrom(word);
    // Words stay in the dictionary after their last memory is gone, so those with an empty list
    // are dropped. The rest are sorted by how many memories hold them, with the text as
    // tie-breaker to make the order definite.
    std::erase_if(words, [&](uint32_t id) { return m_words.postings[id].empty(); });
    std::sort(words.begin(), words.end(), [&](uint32_t a, uint32_t b) {
        const size_t heldA = m_words.postings[a].size(), heldB = m_words.postings[b].size();
        return heldA != heldB ? heldA > heldB : m_words.text(a) < m_words.text(b);
    });
    return words;
}

std::string_view VeskSearchIndex::wordText(uint32_t wordId) const
{
    return m_words.text(wordId);
}

uint32_t VeskSearchIndex::tagId(const QString &foldedTag) const
{
    return m_tags.find(utf8Bytes(foldedTag));
}

const std::vector<VeskSearchIndex::Slot> *VeskSearchIndex::tagPostings(const QString &foldedTag) const
{
    const uint32_t id = tagId(foldedTag);
    // A null pointer means the tag was never indexed. A tag that no memory carries any longer
    // gives an empty list instead. The pointer serves until the index next changes.
    return id == UINT32_MAX ? nullptr : &m_tagPostings[id];
}

QString VeskSearchIndex::tagText(uint32_t id) const
{
    const std::string_view s = m_tags.text(id);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString VeskSearchIndex::associationTerm(uint32_t id) const
{
    const std::string_view s = m_assoc.text(id);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

uint32_t VeskSearchIndex::associationTermId(const QString &foldedTerm) const
{
    return m_assoc.find(utf8Bytes(foldedTerm));
}

std::vector<VeskSearchIndex::FamiliarCandidate> VeskSearchIndex::familiarCandidates(const QSet<QString> &terms,
                                                                                    int minimumShared) const
{
    std::vector<uint32_t> shared(m_records.size(), 0);
    std::vector<Slot> found;
    for (const QString &term : terms) {
        const uint32_t id = m_familiarTerms.find(term.toStdString());
        if (id == UINT32_MAX)
            continue;
        // A slot is noted at the moment its count reaches the minimum, hence once, while the count
        // goes on. With a minimum of 2 and three shared terms it is noted at the second and
        // reported with 3. Counts start at 1, so a minimum of 0 finds nothing.
        for (Slot slot : m_familiarPostings[id])
            if (++shared[slot] == uint32_t(minimumShared))
                found.push_back(slot);
    }
    ensureRanks();
    std::sort(found.begin(), found.end(), [&](Slot a, Slot b) { return m_itemsRank[a] < m_itemsRank[b]; });
    std::vector<FamiliarCandidate> candidates;
    candidates.reserve(found.size());
    for (Slot slot : found)
        candidates.push_back({slot, shared[slot], uint32_t(m_records[slot].familiar().size())});
    return candidates;
}

// Views for callers and tests, rebuilt from the compact records.

std::optional<VeskSearchRecord> VeskSearchIndex::searchRecord(const QUuid &id) const
{
    const Slot slot = slotOf(id);
    if (slot == noSlot)
        return std::nullopt;
    const Record &r = m_records[slot];
    auto q = [](std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); };
    VeskSearchRecord record;
    record.title = q(r.part(0));
    record.note = q(r.part(2));
    // The people belong to the searchable text here, after the item's own, and empty parts are
    // left out so that no stray space remains.
    QStringList searchable;
    if (!r.part(1).empty())
        searchable.append(q(r.part(1)));
    if (!r.part(6).empty())
        searchable.append(q(r.part(6)));
    record.searchable = searchable.join(QLatin1Char(' '));
    record.combined = q(r.joinedText());
    for (uint32_t tag : r.tags())
        record.tags.insert(tagText(tag));
    for (const Person &person : r.people())
        record.people.insert(person.lowercased);
    return record;
}

QSet<QString> VeskSearchIndex::tokens(const QUuid &id) const
{
    QSet<QString> tokens;
    const Slot slot = slotOf(id);
    if (slot == noSlot)
        return tokens;
    const Record &r = m_records[slot];
    for (const WordOccurrence &w : storedWords(r)) {
        if (w.graphemes < 3)
            continue;
        const QString word = QString::fromUtf8(r.text().data() + w.offset, qsizetype(w.length));
        tokens.insert(word);
        // Prefixes run from three to eight graphemes, beside the whole word: "strawberry" gives
        // "str" up to "strawber" and itself. Shorter words give no token at all.
        for (int n = 3; n <= int(std::min<uint32_t>(w.graphemes, 8)); ++n)
            tokens.insert(graphemePrefix(word, n).toString());
    }
    for (uint32_t tag : r.tags()) {
        tokens.insert(tagText(tag));
        tokens.insert(QLatin1Char('#') + tagText(tag));
    }
    return tokens;
}

QVector<QUuid> VeskSearchIndex::idsForToken(const QString &tokenText) const
{
    const QString token = folded(tokenText);
    std::vector<char> marked(m_records.size(), 0);
    const int length = graphemeCount(token);
    const std::string utf8 = utf8Bytes(token);
    const std::string_view needle(utf8);
    if (length >= 3) {
        m_words.forEachWordContaining(needle, [&](uint32_t word, bool atStart) {
            // Matches what tokens would list without building it: up to eight graphemes a word
            // start is enough, beyond that only the whole word counts. Tokens under three
            // graphemes can match just tags.
            const bool matches = length <= 8 ? atStart : m_words.text(word) == needle;
            if (matches)
                for (uint32_t posting : m_words.postings[word])
                    marked[postingSlot(posting)] = 1;
        });
    }
    auto markTag = [&](const QString &tag) {
        if (const auto *slots = tagPostings(tag))
            for (Slot s : *slots)
                marked[s] = 1;
    };
    markTag(token);
    if (token.startsWith(QLatin1Char('#')))
        markTag(token.mid(1));
    QVector<QUuid> ids;
    // Walking the items order, instead of the marks, puts the answer in that order and leaves out
    // empty slots.
    for (Slot s : m_itemsOrder)
        if (marked[s])
            ids.append(m_ids[s]);
    return ids;
}

QSet<QString> VeskSearchIndex::associationTokens(const QUuid &id) const
{
    QSet<QString> terms;
    const Slot slot = slotOf(id);
    if (slot != noSlot)
        for (uint32_t term : m_records[slot].assoc())
            terms.insert(associationTerm(term));
    return terms;
}

QSet<QString> VeskSearchIndex::titleAssociationTerms(const QUuid &id) const
{
    QSet<QString> terms;
    const Slot slot = slotOf(id);
    if (slot != noSlot)
        for (uint32_t term : m_records[slot].titleAssoc())
            terms.insert(associationTerm(term));
    return terms;
}

QVector<QUuid> VeskSearchIndex::idsInItemsOrder() const
{
    QVector<QUuid> ids;
    ids.reserve(qsizetype(m_itemsOrder.size()));
    for (Slot s : m_itemsOrder)
        ids.append(m_ids[s]);
    return ids;
}

QHash<QUuid, QSet<QString>> peopleNamesByItem(const QVector<VeskFaceRecord> &faces,
                                              const QVector<VeskFaceClusterRecord> &clusters)
{
    QHash<QUuid, QString> named;
    for (const VeskFaceClusterRecord &cluster : clusters) {
        if (!cluster.name)
            continue;
        // A name of nothing but white space counts as no name, so its cluster adds no people.
        const QString name = trimmedWhitespace(*cluster.name);
        if (!name.isEmpty())
            named.insert(cluster.id, name);
    }
    QHash<QUuid, QSet<QString>> result;
    for (const VeskFaceRecord &face : faces) {
        if (!face.clusterID)
            continue;
        const auto it = named.constFind(*face.clusterID);
        // The set folds several faces of one person in a memory into one name. Memories without a
        // named face get no entry, and callers treat that as no people.
        if (it != named.cend())
            result[face.veskID].insert(*it);
    }
    return result;
}

VeskSearchRecord makeSearchRecord(const VeskItem &item, const QSet<QString> &people, const QSet<QString> &manualTags)
{
    // Builds the record straight from the item, with no index involved. The parts are joined in
    // the order analyze uses, but the texts are lowercased and not folded, and the manual tags go
    // in as they are given.
    QStringList names(people.begin(), people.end());
    sortByCodePoints(names);
    const QString peopleText = names.join(QLatin1Char(' '));
    VeskSearchRecord record;
    record.title = lowercased(item.title);
    record.note = lowercased(item.note);
    QStringList searchable;
    if (!item.searchableText.isEmpty())
        searchable.append(item.searchableText);
    if (!peopleText.isEmpty())
        searchable.append(peopleText);
    record.searchable = lowercased(searchable.join(QLatin1Char(' ')));
    const QString fileName = item.filePath ? fileNameOf(*item.filePath) : QString();
    const QString raw = QStringList{item.title, item.searchableText, item.note, item.text.value_or(QString()),
                                    item.urlString.value_or(QString()), fileName, peopleText}
                            .join(QLatin1Char(' '));
    record.combined = lowercased(raw);
    for (const QString &tag : hashtags(raw))
        record.tags.insert(tag);
    record.tags.unite(manualTags);
    const QStringList lower = lowercasedArray(people);
    record.people = QSet<QString>(lower.begin(), lower.end());
    return record;
}
