#pragma once
#include "search/SearchDictionary.h"
#include "search/SearchTokenizer.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskItem.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The search record of one memory: lower-cased texts, tags and the names of the people on it.
struct VeskSearchRecord
{
    QString title;
    QString note;
    QString searchable;
    QString combined;
    QSet<QString> tags;
    QSet<QString> people;

    bool operator==(const VeskSearchRecord &other) const = default;
};

// Memory id to the names of the named person pools that have a face on that memory (names trimmed,
// case kept).
QHash<QUuid, QSet<QString>> peopleNamesByItem(const QVector<VeskFaceRecord> &faces,
                                              const QVector<VeskFaceClusterRecord> &clusters);

// The search record of a memory, given its people names and manual tags. The searchable texts hold the
// stored file's name only, never the folders of its path.
VeskSearchRecord makeSearchRecord(const VeskItem &item, const QSet<QString> &people,
                                  const QSet<QString> &manualTags);

// The in-memory search index of the library: per memory its folded texts, tags, people and relatedness
// terms; a vocabulary of index words with postings per field; and the order of `items`. The token index
// of words and 3-to-8-character prefixes is answered from the vocabulary instead of being stored.
// Updated one memory at a time or rebuilt whole; both give the same answers.
class VeskSearchIndex
{
public:
    VeskSearchIndex();
    ~VeskSearchIndex();
    VeskSearchIndex(const VeskSearchIndex &) = delete;
    VeskSearchIndex &operator=(const VeskSearchIndex &) = delete;

    // Replaces everything with the memories of `items`, in their order. Missing map entries mean no
    // tags / no people. Later duplicates of an id are ignored. The list is let go of once read, and
    // `read` is called then (on the building thread).
    void rebuild(QVector<VeskItem> items, const QHash<QUuid, QSet<QString>> &manualTags,
                 const QHash<QUuid, QSet<QString>> &peopleByItem, const std::function<void()> &read = {});
    // Adds a new memory at the front of the order (where the store inserts), or re-indexes a known one
    // in place, keeping its position.
    void upsert(const VeskItem &item, const QSet<QString> &manualTags, const QSet<QString> &people);
    struct Analysis;
    // A memory's analysis, made from the memory alone on any thread, for upsertAll to take as it is.
    static std::shared_ptr<Analysis> analyse(const VeskItem &item, const QSet<QString> &manualTags,
                                             const QSet<QString> &people);
    // What upsert does for each (each memory once), given in `items` order: the new ones go to the front
    // together, in that order, and each order is moved once rather than once per new memory.
    struct Change
    {
        const VeskItem *item = nullptr;
        QSet<QString> manualTags;
        QSet<QString> people;
        std::shared_ptr<Analysis> analysis; // analysed here when none
    };
    void upsertAll(const std::vector<Change> &changes);
    // Re-indexes the memories whose people changed; `items` gives the current memories.
    void updatePeople(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
                      const QHash<QUuid, QSet<QString>> &peopleByItem);
    void remove(const QUuid &id);
    void clear();

    int count() const { return int(m_liveCount); }
    bool contains(const QUuid &id) const { return m_slotOf.contains(id); }

    // The record as the search sees it (texts in canonical composition).
    std::optional<VeskSearchRecord> searchRecord(const QUuid &id) const;
    // The tokens of a memory: its words of at least 3 characters with their prefixes of 3 to 8
    // characters, its tags and '#' followed by each tag.
    QSet<QString> tokens(const QUuid &id) const;
    // The memories holding a token, in the order of `items`.
    QVector<QUuid> idsForToken(const QString &token) const;
    // Relatedness terms of the memory's title, note, text, searchable text and manual tags.
    QSet<QString> associationTokens(const QUuid &id) const;
    // Relatedness terms of the memory's title alone.
    QSet<QString> titleAssociationTerms(const QUuid &id) const;
    // The ids in the order of `items`.
    QVector<QUuid> idsInItemsOrder() const;

    // Compact access for the search stages.
    using Slot = uint32_t;
    static constexpr Slot noSlot = UINT32_MAX;
    enum FieldBit : uint8_t { Title = 1, Searchable = 2, Note = 4, Other = 8, People = 16 };

    struct Person
    {
        std::string folded; // lower-cased, canonical, UTF-8
        QString lowercased; // as kept in the record's people set
    };
    struct Record
    {
        // title, searchable text, note, text, URL, file name, people text: folded, UTF-8, joined by spaces.
        // A text equal to the searchable text (a note's) is not kept twice: its part is left empty and
        // part(3) answers with the searchable text. It shares one block with the lists below.
        std::string_view text() const
        {
            return {reinterpret_cast<const char *>(bytes()) + m_listEnd[4], partEnd[6]};
        }
        // Keeps the joined text, whose parts end at partEnd, alone until the lists are set.
        void setText(std::string_view text);
        uint32_t partEnd[7] = {};
        bool textIsSearchable = false;

        std::string_view part(int index) const;
        std::string_view titleText() const { return part(0); }
        std::string_view noteText() const { return part(2); }
        // Every part joined by spaces, the repeated text included.
        std::string joinedText() const;
        // Whether `holds(view)` is true of some view of the joined text, when it looks for a run of `length`
        // bytes: every such run of the joined text stands whole in one of the views, and the views hold no
        // other.
        template <typename Holds> bool joinedHolds(size_t length, Holds holds) const;

        // Unique by folded name, in ascending order of their names; most memories have none.
        std::span<const Person> people() const
        {
            return m_people ? std::span<const Person>(*m_people) : std::span<const Person>();
        }
        void setPeople(std::vector<Person> people);

        // Sorted ids: tag ids, relatedness term ids, those of the title, familiar-text term ids of a
        // note's text. The four lists share the block with the space windows below, which are taken from the
        // text as it stands then, and with the text. The tags, read by every search, stay plain.
        std::span<const uint32_t> tags() const { return {m_block.get(), m_listEnd[0]}; }
        SearchIndexing::PackedIds assoc() const { return packed(0); }
        SearchIndexing::PackedIds titleAssoc() const { return packed(1); }
        SearchIndexing::PackedIds familiar() const { return packed(2); }
        void setLists(std::span<const uint32_t> tags, std::span<const uint32_t> assoc,
                      std::span<const uint32_t> titleAssoc, std::span<const uint32_t> familiar);

        // The windows of the joined text's spaces (the three bytes before a space and the three after),
        // hashed into a few bits each. A run of bytes stands in the joined text only where each of its own
        // windows does, so a text lacking one is passed over without being read.
        static void windowKeys(std::string_view run, std::vector<uint64_t> &keys);
        // False when the joined text surely lacks a run whose windowKeys are `keys`.
        bool mayHoldWindows(std::span<const uint64_t> keys) const;
        // The block holding the windows, to fetch ahead.
        const void *windowsBlock() const { return windows().data(); }

    private:
        friend class SearchIndexFile;
        std::span<const uint32_t> windows() const
        {
            return {m_block.get() + m_listEnd[0], m_listEnd[1] - m_listEnd[0]};
        }
        // Where the bytes start: the packed lists, then the text.
        const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(m_block.get() + m_listEnd[1]); }
        SearchIndexing::PackedIds packed(int i) const
        {
            const uint32_t begin = i ? m_listEnd[1 + i] : 0;
            // An empty list takes no bytes.
            return m_listEnd[2 + i] == begin ? SearchIndexing::PackedIds() : SearchIndexing::PackedIds(bytes() + begin);
        }
        // The tags and the windows as 32-bit words, then the packed lists and the text as bytes.
        std::unique_ptr<uint32_t[]> m_block;
        // The tags' and the windows' ends in words; the packed lists' ends in bytes, the last where the text starts.
        uint32_t m_listEnd[5] = {};
        std::unique_ptr<std::vector<Person>> m_people;
    };

    // Hot per-slot data, kept apart from the records so that scans touch little memory.
    enum SlotFlag : uint8_t { Live = 1, Image = 2, HasTags = 4, HasPeople = 8 };
    // Presence masks of characters (a-z, 0-9 exact; others hashed) per field.
    struct CharMasks
    {
        uint64_t title, note, searchable, combined;
    };
    // What a memory's analysis gives for the hot arrays.
    struct Head
    {
        QUuid id;
        int64_t createdMs = 0;
        CharMasks chars{0, 0, 0, 0};
        bool image = false;
    };
    uint8_t flags(Slot slot) const { return m_flags[slot]; }
    int64_t createdMs(Slot slot) const { return m_created[slot]; }
    const QUuid &idOf(Slot slot) const { return m_ids[slot]; }
    const CharMasks &charMasks(Slot slot) const { return m_chars[slot]; }
    // The people of the live slots in one flat table: per person the folded name and the id of the name
    // as kept in the record's people set.
    struct PersonRef
    {
        uint32_t textStart;
        uint32_t textLength;
        uint32_t name;
    };
    std::span<const PersonRef> peopleOf(Slot slot) const
    {
        const auto [begin, end] = m_peopleRange[slot];
        return {m_people.data() + begin, m_people.data() + end};
    }
    std::string_view personText(const PersonRef &person) const
    {
        return {m_peopleText.data() + person.textStart, person.textLength};
    }
    const QString &personName(uint32_t name) const { return m_personNames[name]; }
    size_t personNameCount() const { return size_t(m_personNames.size()); }
    // Changes whenever any slot changes.
    uint64_t revision() const { return m_revision; }
    // Changes when slots are reassigned (rebuild, clear); slots are never reused otherwise. No two indexes of
    // the process ever had the same generation, so it names one assignment of slots.
    uint64_t generation() const { return m_generation; }
    // Number of memories added one by one since the last rebuild.
    uint64_t addedCount() const { return m_added; }

    Slot slotOf(const QUuid &id) const { return m_slotOf.value(id, noSlot); }
    size_t slotCount() const { return m_records.size(); }
    const Record &record(Slot slot) const { return m_records[slot]; }
    // Live slots in the order of `items`, and by date (newest first, then the order of `items`).
    const std::vector<Slot> &itemsOrder() const { return m_itemsOrder; }
    const std::vector<Slot> &dateOrder() const { return m_dateOrder; }
    // Position of a live slot in itemsOrder().
    uint32_t itemsRank(Slot slot) const;
    // The same for every slot at once, indexed by slot.
    const std::vector<uint32_t> &itemsRanks() const;

    // Words of the vocabulary holding `needle` (folded UTF-8): calls visit(wordId, atStart) where
    // atStart tells that the word starts with the needle at a character boundary.
    template <typename Visit> void forEachWordContaining(std::string_view needle, Visit visit) const;
    // The id of a word (folded UTF-8), or UINT32_MAX.
    uint32_t wordId(std::string_view word) const { return m_words.find(word); }
    // The words one edit away from a word (folded UTF-8) that some memory holds, most held first, then in ascending
    // order of their text.
    std::vector<uint32_t> heldWordsOneEditFrom(std::string_view word) const;
    const SearchIndexing::Postings &postings(uint32_t wordId) const;
    std::string_view wordText(uint32_t wordId) const;
    // Postings are slot << 5 | field bits.
    static Slot postingSlot(uint32_t posting) { return posting >> 5; }
    static uint8_t postingFields(uint32_t posting) { return uint8_t(posting & 31); }
    // Slots of a tag (folded), or nullptr.
    const std::vector<Slot> *tagPostings(const QString &foldedTag) const;
    uint32_t tagId(const QString &foldedTag) const; // UINT32_MAX when unknown
    QString tagText(uint32_t tagId) const;
    QString associationTerm(uint32_t termId) const;
    uint32_t associationTermId(const QString &foldedTerm) const; // UINT32_MAX when unknown

    // The live notes whose text shares at least `minimumShared` familiar-text terms (normal-form words, as
    // the "Looks familiar" check counts them) with `terms`, in the order of `items`.
    struct FamiliarCandidate
    {
        Slot slot;
        uint32_t shared; // terms in both
        uint32_t terms;  // terms of the note
    };
    std::vector<FamiliarCandidate> familiarCandidates(const QSet<QString> &terms, int minimumShared) const;

    // Character-presence bit of a code point.
    static uint64_t charBit(char32_t c) { return SearchIndexing::charBit(c); }

private:
    friend class SearchIndexFile; // writes and reads the index kept between launches
    struct RebuildBlock;
    struct BlockHandOver;

    Slot addRecord(const QUuid &id, Analysis &analysis);
    // Re-indexes a known memory in place, changing only the postings that differ.
    void reindex(Slot existing, Analysis &analysis);
    // Merges the analysed blocks of a rebuild into the index's dictionaries, in order, each as it is handed over.
    void mergeBlocks(std::vector<RebuildBlock> &blocks, size_t memories, BlockHandOver &handOver);
    void fillRecord(Slot slot, Analysis &analysis);
    void finishRecord(Slot slot, const Analysis &analysis, const std::vector<uint32_t> &wordIds);
    void unindexRecord(Slot slot);
    // Interns a tag and adds the slot to its postings; returns the tag's id.
    uint32_t addTagPosting(const QString &tag, Slot slot);
    void ensureRanks() const;
    void insertIntoDateOrder(Slot slot);
    // Puts new slots (in `items` order) at the front of the items order and at their dates.
    void placeNew(std::vector<Slot> added);
    void eraseFromDateOrder(Slot slot);

    void ensureHotSize();
    void setHead(Slot slot, const Head &head);
    void syncHot(Slot slot, const Head &head);
    void setHot(Slot slot);
    void syncPeople(Slot slot);

    std::vector<Record> m_records;
    std::vector<uint8_t> m_flags;
    std::vector<int64_t> m_created;
    std::vector<QUuid> m_ids;
    std::vector<CharMasks> m_chars;
    std::vector<std::pair<uint32_t, uint32_t>> m_peopleRange; // per slot: its people in m_people
    std::vector<PersonRef> m_people;                          // runs of replaced slots stay until compacted
    std::string m_peopleText;
    size_t m_livePeople = 0;
    QStringList m_personNames;
    QHash<QString, uint32_t> m_personNameIds;
    uint64_t m_revision = 0;
    uint64_t m_generation = 0;
    uint64_t m_added = 0;
    QHash<QUuid, Slot> m_slotOf;
    size_t m_liveCount = 0;
    std::vector<Slot> m_itemsOrder;
    std::vector<Slot> m_dateOrder;
    mutable std::vector<uint32_t> m_itemsRank;
    mutable std::vector<uint32_t> m_dateRank;
    mutable bool m_ranksValid = false;
    SearchIndexing::Vocabulary m_words;
    SearchIndexing::Dictionary m_tags;
    std::vector<std::vector<Slot>> m_tagPostings;
    SearchIndexing::Dictionary m_assoc;
    SearchIndexing::Dictionary m_familiarTerms;
    std::vector<std::vector<Slot>> m_familiarPostings;
};

template <typename Holds> bool VeskSearchIndex::Record::joinedHolds(size_t length, Holds holds) const
{
    if (!textIsSearchable)
        return holds(text());
    // Joined: what is kept up to the note, a space, the searchable text again, then the rest (which starts
    // with a space). The kept text holds every run within those and within the space and the searchable
    // text around it; runs across the repeat's edges are looked for in windows around them.
    const std::string_view kept = text();
    const std::string_view before = kept.substr(0, partEnd[2]);
    const std::string_view after = kept.substr(partEnd[3]);
    if (holds(before) || holds(after))
        return true;
    if (length < 2)
        return false;
    const std::string_view repeat = part(1);
    const size_t reach = length - 1;
    const auto tail = [reach](std::string_view s) { return s.substr(s.size() - std::min(reach, s.size())); };
    const auto head = [reach](std::string_view s) { return s.substr(0, std::min(reach, s.size())); };
    thread_local std::string window;
    window.assign(tail(before));
    window.push_back(' ');
    if (repeat.size() < 2 * reach) {
        window.append(repeat);
        window.append(head(after));
        return holds(std::string_view(window));
    }
    window.append(head(repeat));
    if (holds(std::string_view(window)))
        return true;
    window.assign(tail(repeat));
    window.append(head(after));
    return holds(std::string_view(window));
}

template <typename Visit>
void VeskSearchIndex::forEachWordContaining(std::string_view needle, Visit visit) const
{
    m_words.forEachWordContaining(needle, visit);
}
