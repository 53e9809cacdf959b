#include "search/VeskLexicalSearch.h"

#include "search/QueryExpansion.h"
#include "search/VeskSearchText.h"
#include "search/StableSort.h"
#include "search/VeskUsageSignals.h"
#include "platform/Async.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <optional>
#include <tuple>

using namespace VeskSearchText;
using Slot = VeskSearchIndex::Slot;
using Record = VeskSearchIndex::Record;

namespace {

// Which texts of a record hold a term.
enum MatchBit : uint8_t { InTitle = 1, InNote = 2, InSearchable = 4, InCombined = 8, InPeople = 16 };

// Field bits of the vocabulary postings to match bits.
constexpr uint8_t matchBitsOfFields(uint8_t fields)
{
    uint8_t bits = fields ? InCombined : 0;
    if (fields & VeskSearchIndex::Title)
        bits |= InTitle;
    if (fields & VeskSearchIndex::Note)
        bits |= InNote;
    if (fields & VeskSearchIndex::Searchable)
        bits |= InSearchable;
    if (fields & VeskSearchIndex::People)
        bits |= InSearchable | InPeople;
    return bits;
}

// Where a term counts: anywhere in a text (the one term of a query); where it starts a word (the last term of a
// longer query while it is no word of the library, as it may still be being typed); where it starts a word in one
// of its forms, alone or with an ending (VeskSearchText::isWordEnding: the other terms of a longer query and the
// related words); or only as a whole word (a short word or a stop word of a longer query).
enum class Reach : uint8_t { anywhere, wordStart, wordForm, wholeWord };

// Whether `rest`, the characters following a term in the word where it starts, fits the reach.
bool restFits(Reach reach, const QString &term, std::string_view rest)
{
    switch (reach) {
    case Reach::anywhere:
    case Reach::wordStart: return true;
    case Reach::wholeWord: return rest.empty();
    case Reach::wordForm:
        return rest.empty() || isWordEnding(term, QString::fromUtf8(rest.data(), qsizetype(rest.size())));
    }
    return false;
}

// Whether `needle`, first found at `at` in an index word, stands somewhere in it where a piece of the word starts
// (the word's start, or right after a '#') with a rest that fits.
bool startsPieceOf(std::string_view word, std::string_view needle, size_t at, Reach reach, const QString &term)
{
    for (size_t p = at; p != std::string_view::npos; p = word.find(needle, p + 1))
        if ((p == 0 || word[p - 1] == '#') && restFits(reach, term, word.substr(p + needle.size())))
            return true;
    return false;
}

// Whether the code point at `at` (or the one ending at `at`) of folded UTF-8 belongs to a word: a letter, a number
// or a mark.
bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z');
    return isAlphanumeric(c);
}
bool wordCharacterAt(std::string_view text, size_t at)
{
    if (at >= text.size())
        return false;
    return isWordCharacter(SearchIndexing::decodeUtf8(reinterpret_cast<const unsigned char *>(text.data()), at));
}
bool wordCharacterBefore(std::string_view text, size_t at)
{
    if (at == 0)
        return false;
    size_t start = at - 1;
    while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80)
        --start;
    return wordCharacterAt(text, start);
}

// A substring looked for in many texts: candidates are where its first and last bytes both stand, sixteen
// positions at a time.
class Needle
{
public:
    Needle() = default;
    explicit Needle(std::string text)
        : m_text(std::move(text))
    {
    }

    const std::string &text() const { return m_text; }

    bool in(std::string_view haystack) const
    {
        const size_t m = m_text.size();
        const size_t n = haystack.size();
        if (m == 0)
            return true;
        if (n < m)
            return false;
        const char *h = haystack.data();
        const char *needle = m_text.data();
        if (m == 1)
            return std::memchr(h, needle[0], n) != nullptr;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[m - 1]);
        for (; i + m + 15 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
            unsigned mask =
                unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const unsigned at = unsigned(__builtin_ctz(mask));
                if (std::memcmp(h + i + at + 1, needle + 1, m - 2) == 0)
                    return true;
                mask &= mask - 1;
            }
        }
#endif
        return n - i >= m && memmem(h + i, n - i, needle, m) != nullptr;
    }

    // Whether the needle stands where a word starts (no letter, number or mark before it), the rest of that word
    // (its following letters, numbers and marks) fitting the reach.
    bool inWords(std::string_view haystack, Reach reach, const QString &term) const
    {
        const size_t m = m_text.size();
        for (size_t from = 0; from + m <= haystack.size();) {
            const void *hit = memmem(haystack.data() + from, haystack.size() - from, m_text.data(), m);
            if (!hit)
                return false;
            const size_t at = size_t(static_cast<const char *>(hit) - haystack.data());
            if (!wordCharacterBefore(haystack, at)
                && (reach == Reach::wordStart || restFits(reach, term, wordRest(haystack, at + m))))
                return true;
            from = at + 1;
        }
        return false;
    }

    bool in(std::string_view haystack, Reach reach, const QString &term) const
    {
        return reach == Reach::anywhere ? in(haystack) : inWords(haystack, reach, term);
    }

private:
    // The letters, numbers and marks from `at` on.
    static std::string_view wordRest(std::string_view text, size_t at)
    {
        size_t end = at;
        while (end < text.size()) {
            size_t next = end;
            if (!isWordCharacter(SearchIndexing::decodeUtf8(reinterpret_cast<const unsigned char *>(text.data()), next)))
                break;
            end = next;
        }
        return text.substr(at, end - at);
    }

private:
    std::string m_text;
};

// Whether the needle stands anywhere in a record's joined text, the part it keeps once included.
bool joinedHolds(const VeskSearchIndex::Record &record, const Needle &needle)
{
    return record.joinedHolds(needle.text().size(), [&needle](std::string_view s) { return needle.in(s); });
}

// The same where a word starts, the rest of the word fitting the reach of `term`; the joined text is made whole when
// a part is kept once, so that the characters around each place are known.
bool joinedHoldsInWords(const VeskSearchIndex::Record &record, const Needle &needle, Reach reach, const QString &term)
{
    if (!record.textIsSearchable)
        return needle.inWords(record.text(), reach, term);
    return needle.inWords(record.joinedText(), reach, term);
}

// Slots marked with match bits, each listed once when it first gets some. The byte per slot comes from
// arrays each thread keeps between searches and is zeroed again where set when this is done with, so that
// a search touches only the bytes of the slots it marks rather than one per memory. The list's room is
// kept with it.
class SlotMarks
{
public:
    explicit SlotMarks(size_t slots)
    {
        auto &spare = spares();
        if (!spare.empty()) {
            std::tie(m_bytes, m_set) = std::move(spare.back());
            spare.pop_back();
        }
        if (m_bytes.size() < slots)
            m_bytes.resize(slots, 0);
    }
    SlotMarks(SlotMarks &&) = default;
    SlotMarks &operator=(SlotMarks &&) = delete;
    ~SlotMarks()
    {
        if (m_bytes.empty())
            return; // moved from
        if (m_set.size() * 16 <= m_bytes.size())
            for (Slot slot : m_set)
                m_bytes[slot] = 0;
        else
            std::fill(m_bytes.begin(), m_bytes.end(), uint8_t(0));
        m_set.clear();
        spares().emplace_back(std::move(m_bytes), std::move(m_set));
    }

    void mark(Slot slot, uint8_t bits = 1)
    {
        if (bits && !m_bytes[slot])
            m_set.push_back(slot);
        m_bytes[slot] |= bits;
    }
    void markAll(const std::vector<Slot> &slots)
    {
        for (Slot s : slots)
            mark(s);
    }
    uint8_t operator[](size_t slot) const { return m_bytes[slot]; }
    // The marked slots, in the order first marked.
    const std::vector<Slot> &set() const { return m_set; }
    size_t count() const { return m_set.size(); }

private:
    using Arrays = std::pair<std::vector<uint8_t>, std::vector<Slot>>;
    static std::vector<Arrays> &spares()
    {
        thread_local std::vector<Arrays> arrays;
        return arrays;
    }
    std::vector<uint8_t> m_bytes;
    std::vector<Slot> m_set;
};

// Answers "which texts of this memory contain the term" for every memory of the index.
struct TermMatcher
{
    enum Kind { Character, Vocabulary, Scan } kind = Scan;
    QString term; // folded
    Reach reach = Reach::anywhere;
    Needle utf8;
    uint64_t bit = 0;              // Character
    std::optional<SlotMarks> bits; // Vocabulary: match bits per slot, and the slots that have some
    // Vocabulary: the words holding the term, and whether each starts with it.
    std::vector<std::pair<uint32_t, bool>> holding;
    std::vector<uint64_t> scanBits; // Scan: character bits that must all be present

    void prepare(const VeskSearchIndex &index)
    {
        utf8 = Needle(utf8Bytes(term));
        if (reach == Reach::anywhere && term.size() == 1 && term.at(0).unicode() < 0x80
            && QChar::isLetterOrNumber(term.at(0).unicode())) {
            kind = Character;
            bit = VeskSearchIndex::charBit(term.at(0).unicode());
            return;
        }
        if (isOneIndexWord(term)) {
            // Letters, numbers and '#' only: an occurrence lies inside one index word, so the words of the
            // vocabulary that contain the term tell every text that does.
            kind = Vocabulary;
            SlotMarks &marks = bits.emplace(index.slotCount());
            const auto markWord = [&](uint32_t word) {
                for (uint32_t posting : index.postings(word))
                    marks.mark(VeskSearchIndex::postingSlot(posting),
                               matchBitsOfFields(VeskSearchIndex::postingFields(posting)));
            };
            if (reach == Reach::wholeWord) {
                // The word itself, or the word as a hashtag.
                for (const std::string &word : {utf8.text(), "#" + utf8.text()})
                    if (const uint32_t id = index.wordId(word); id != UINT32_MAX)
                        markWord(id);
                return;
            }
            index.forEachWordContaining(utf8.text(), [&](uint32_t word, bool atStart, size_t at) {
                holding.emplace_back(word, atStart);
                if (reach == Reach::anywhere || startsPieceOf(index.wordText(word), utf8.text(), at, reach, term))
                    markWord(word);
            });
            return;
        }
        kind = Scan;
        for (qsizetype i = 0; i < term.size(); ++i) {
            char32_t c = term.at(i).unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < term.size()) {
                c = QChar::surrogateToUcs4(term.at(i).unicode(), term.at(i + 1).unicode());
                ++i;
            }
            scanBits.push_back(VeskSearchIndex::charBit(c));
        }
    }

    bool personContains(const VeskSearchIndex &index, Slot slot) const
    {
        for (const auto &person : index.peopleOf(slot))
            if (utf8.in(index.personText(person), reach, term))
                return true;
        return false;
    }

    uint8_t match(const VeskSearchIndex &index, Slot slot) const
    {
        switch (kind) {
        case Character: {
            const auto &chars = index.charMasks(slot);
            if (!(chars.combined & bit))
                return 0;
            uint8_t m = InCombined;
            if (chars.title & bit)
                m |= InTitle;
            if (chars.note & bit)
                m |= InNote;
            if (chars.searchable & bit) {
                m |= InSearchable;
                if ((index.flags(slot) & VeskSearchIndex::HasPeople) && personContains(index, slot))
                    m |= InPeople;
            }
            return m;
        }
        case Vocabulary:
            return (*bits)[slot];
        case Scan: {
            const auto &chars = index.charMasks(slot);
            for (uint64_t b : scanBits)
                if (!(chars.combined & b))
                    return 0;
            const Record &record = index.record(slot);
            uint8_t m = 0;
            if (reach == Reach::anywhere) {
                if (!joinedHolds(record, utf8))
                    return 0;
                m = InCombined;
            }
            // Parts are joined by spaces, which a term never holds: in a word-bound reach the term stands in the
            // joined text exactly where it stands in a part.
            if (utf8.in(record.part(0), reach, term))
                m |= InTitle;
            if (utf8.in(record.part(2), reach, term))
                m |= InNote;
            if (utf8.in(record.part(1), reach, term) || utf8.in(record.part(6), reach, term))
                m |= InSearchable;
            if (reach != Reach::anywhere
                && (m || utf8.in(record.part(3), reach, term) || utf8.in(record.part(4), reach, term)
                    || utf8.in(record.part(5), reach, term)))
                m |= InCombined;
            if (m && personContains(index, slot))
                m |= InPeople;
            return m;
        }
        }
        return 0;
    }

    // The name of the first person whose name holds the term, for the hint; where a term of a longer query counts
    // only where a word starts, the first whose name holds it there, else the first whose name holds it at all.
    // UINT32_MAX when none.
    uint32_t personName(const VeskSearchIndex &index, Slot slot) const
    {
        if (reach != Reach::anywhere)
            for (const auto &person : index.peopleOf(slot))
                if (utf8.inWords(index.personText(person), reach, term))
                    return person.name;
        for (const auto &person : index.peopleOf(slot))
            if (utf8.in(index.personText(person)))
                return person.name;
        return UINT32_MAX;
    }
};

// Marks the memories holding a token of the token index (words with their 3-to-8-character prefixes,
// tags and '#' + tag). `holding`, when known, gives the vocabulary's words holding the token, which spares
// a pass over the vocabulary.
void markToken(const VeskSearchIndex &index, const QString &token, SlotMarks &marks,
               const std::vector<std::pair<uint32_t, bool>> *holding = nullptr)
{
    const int length = graphemeCount(token);
    if (length >= 3) {
        const std::string needle = utf8Bytes(token);
        const auto markWord = [&](uint32_t word, bool atStart) {
            // Words are tokens whole and by their prefixes of 3 to 8 characters.
            if (!atStart || (length > 8 && index.wordText(word).size() != needle.size()))
                return;
            for (uint32_t posting : index.postings(word))
                marks.mark(VeskSearchIndex::postingSlot(posting));
        };
        if (holding) {
            for (const auto &[word, atStart] : *holding)
                markWord(word, atStart);
        } else {
            index.forEachWordContaining(needle, markWord);
        }
    }
    if (const auto *slots = index.tagPostings(token))
        marks.markAll(*slots);
    if (token.startsWith(QLatin1Char('#')))
        if (const auto *slots = index.tagPostings(token.mid(1)))
            marks.markAll(*slots);
}

// The query's terms in canonical form (sets compare under canonical equivalence), with the tag
// texts as typed for the hints.
struct ParsedQuery
{
    QString query;
    QStringList literal; // in order, repeats kept
    QStringList requested, requestedShown;
    QStringList plain, plainShown;
    // More than one distinct term: each counts only where a word starts, and short words and stop words only
    // as whole words, adding little (weak).
    bool several = false;

    bool isWeak(const QString &term) const { return several && (graphemeCount(term) < 3 || isStopWord(term)); }
};

// Fills the snapshot's query fields (its tag sets only when `tagSets`, as a ranking alone has no use for
// them); nullopt for a blank search text.
std::optional<ParsedQuery> parseQuery(const QString &searchText, VeskLexicalSnapshot &snap, bool tagSets)
{
    snap.query = lowercased(trimmedWhitespace(searchText));
    if (snap.query.isEmpty())
        return std::nullopt;
    ParsedQuery parsed;
    parsed.query = folded(snap.query);
    snap.literalTerms = whitespaceTerms(snap.query);
    for (const QString &term : snap.literalTerms) {
        const QString key = folded(term);
        parsed.several = parsed.several || (!parsed.literal.isEmpty() && !parsed.literal.contains(key));
        parsed.literal.append(key);
    }
    snap.expandedTerms = QueryExpansion::expandedTerms(parsed.literal);

    for (int i = 0; i < parsed.literal.size(); ++i) {
        const QString &term = parsed.literal[i];
        if (term.startsWith(QLatin1Char('#'))) {
            if (graphemeCount(term) >= 2 && !parsed.requested.contains(term.mid(1))) {
                parsed.requested.append(term.mid(1));
                parsed.requestedShown.append(snap.literalTerms[i].mid(1));
                if (tagSets)
                    snap.requestedTags.insert(snap.literalTerms[i].mid(1));
            }
        } else if (!parsed.plain.contains(term)) {
            if (tagSets)
                snap.plainTagTerms.insert(snap.literalTerms[i]);
            // A weak term names no tag either.
            if (parsed.isWeak(term))
                continue;
            parsed.plain.append(term);
            parsed.plainShown.append(snap.literalTerms[i]);
        }
    }
    return parsed;
}

// Marked slots in the order of `items`: by walking that order when many are marked, else by sorting the
// few marked ones by their rank in it.
std::vector<Slot> inItemsOrder(const VeskSearchIndex &index, const SlotMarks &marked)
{
    const size_t markedCount = marked.count();
    std::vector<Slot> slots;
    slots.reserve(markedCount);
    if (markedCount == 0)
        return slots;
    if (markedCount * 16 > index.itemsOrder().size()) {
        // Each slot is written and kept only when marked (marks are 0 or 1), without a branch to mispredict.
        slots.resize(markedCount + 1);
        size_t kept = 0;
        for (Slot s : index.itemsOrder()) {
            slots[kept] = s;
            kept += marked[s];
        }
        slots.resize(kept);
        return slots;
    }
    std::vector<std::pair<uint32_t, Slot>> keyed;
    keyed.reserve(markedCount);
    for (Slot s : marked.set())
        if (index.flags(s) & VeskSearchIndex::Live)
            keyed.emplace_back(index.itemsRank(s), s);
    std::sort(keyed.begin(), keyed.end());
    for (const auto &[rank, s] : keyed)
        slots.push_back(s);
    return slots;
}

// The matchers of the distinct literal and related terms, and which of them each literal term (in query
// order, repeats included) and each related term uses. A literal term that matches nothing, of five letters or
// more, is looked for by the words one edit away from it (`close`, in the order of `closeOf`'s ranges, each with
// its hint text).
struct Matchers
{
    std::vector<TermMatcher> all;
    std::vector<const TermMatcher *> literal;
    std::vector<bool> weak; // per literal term
    std::vector<const TermMatcher *> related;
    std::vector<TermMatcher> close;
    std::vector<uint32_t> closeHint; // per close matcher: its hint text
    std::vector<std::pair<uint32_t, uint32_t>> closeOf; // per literal term: its range of `close`
};

// Whether a term that matched nothing is tried by the words one edit away: a word of five letters or more.
bool triesCloseWords(const VeskSearchIndex &index, const TermMatcher &matcher)
{
    if (matcher.kind != TermMatcher::Vocabulary || matcher.term.startsWith(QLatin1Char('#')))
        return false;
    int letters = 0;
    for (const char32_t c : matcher.term.toUcs4())
        letters += QChar::isLetter(c);
    if (letters < 5)
        return false;
    // Words and tags stay known after their memories are gone: only those some memory holds count.
    const auto held = [&](const auto &holding) { return !index.postings(holding.first).empty(); };
    if (std::any_of(matcher.holding.cbegin(), matcher.holding.cend(), held))
        return false;
    const auto *tagged = index.tagPostings(matcher.term);
    return !tagged || tagged->empty();
}

// Whether some memory holds the term as a word of its own.
bool isHeldWord(const VeskSearchIndex &index, const QString &term)
{
    const uint32_t word = index.wordId(utf8Bytes(term));
    return word != UINT32_MAX && !index.postings(word).empty();
}

void prepareMatchers(const VeskSearchIndex &index, const ParsedQuery &parsed, const QStringList &expandedTerms,
                     Matchers &matchers, QStringList &hintTexts)
{
    const QStringList &literal = parsed.literal;
    QStringList terms;
    for (const QString &term : literal)
        if (!terms.contains(term))
            terms.append(term);
    const qsizetype literalCount = terms.size();
    QStringList related;
    for (const QString &term : expandedTerms)
        if (!literal.contains(term)) {
            related.append(term);
            terms.append(term);
        }
    matchers.all.resize(size_t(terms.size()));
    for (qsizetype i = 0; i < terms.size(); ++i) {
        TermMatcher &matcher = matchers.all[size_t(i)];
        matcher.term = terms[i];
        if (parsed.several) {
            if (i >= literalCount)
                matcher.reach = Reach::wordForm;
            else if (parsed.isWeak(terms[i]))
                matcher.reach = Reach::wholeWord;
            else if (terms[i] == literal.back() && !isHeldWord(index, terms[i]))
                matcher.reach = Reach::wordStart;
            else
                matcher.reach = Reach::wordForm;
        }
        matcher.prepare(index);
    }
    // The words one edit away from each literal term that matched nothing.
    std::vector<std::vector<uint32_t>> closeWords(static_cast<size_t>(literalCount));
    size_t closeCount = 0;
    for (qsizetype i = 0; i < literalCount; ++i)
        if (matchers.all[size_t(i)].reach != Reach::wholeWord && triesCloseWords(index, matchers.all[size_t(i)])) {
            closeWords[size_t(i)] = index.heldWordsOneEditFrom(matchers.all[size_t(i)].utf8.text());
            closeCount += closeWords[size_t(i)].size();
        }
    matchers.close.resize(closeCount);
    std::vector<std::pair<uint32_t, uint32_t>> closeRange(static_cast<size_t>(literalCount));
    size_t next = 0;
    for (qsizetype i = 0; i < literalCount; ++i) {
        closeRange[size_t(i)] = {uint32_t(next), uint32_t(next + closeWords[size_t(i)].size())};
        for (uint32_t word : closeWords[size_t(i)]) {
            const std::string_view text = index.wordText(word);
            TermMatcher &matcher = matchers.close[next++];
            matcher.term = QString::fromUtf8(text.data(), qsizetype(text.size()));
            matcher.reach = Reach::wordStart;
            matcher.prepare(index);
            hintTexts.append(QStringLiteral("Close to ") + matcher.term);
            matchers.closeHint.push_back(uint32_t(hintTexts.size() - 1));
        }
    }
    for (const QString &term : literal) {
        const qsizetype at = terms.indexOf(term);
        matchers.literal.push_back(&matchers.all[size_t(at)]);
        matchers.weak.push_back(matchers.all[size_t(at)].reach == Reach::wholeWord);
        matchers.closeOf.push_back(closeRange[size_t(at)]);
    }
    for (const QString &term : related)
        matchers.related.push_back(&matchers.all[size_t(terms.indexOf(term))]);
}

// The query's requested tags and plain terms as tag ids, and per slot which of them it carries
// (bit i: tag i), answered from the tag postings when they fit in 32 bits. Nothing per slot when no
// tag of the query is a tag of the library.
struct QueryTags
{
    std::vector<uint32_t> requested, plain;
    bool known = false; // some tag of the query is one of the library
    std::vector<uint32_t> ofSlot;
    std::vector<Slot> slots; // with ofSlot: the slots carrying a query tag, each once

    QueryTags(const VeskSearchIndex &index, const ParsedQuery &parsed)
    {
        for (const QString &tag : parsed.requested)
            requested.push_back(index.tagId(tag));
        for (const QString &tag : parsed.plain)
            plain.push_back(index.tagId(tag));
        std::vector<uint32_t> all(requested);
        all.insert(all.end(), plain.begin(), plain.end());
        known = std::any_of(all.cbegin(), all.cend(), [](uint32_t tag) { return tag != UINT32_MAX; });
        if (!known || all.size() > 32)
            return;
        ofSlot.assign(index.slotCount(), 0);
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] != UINT32_MAX)
                for (Slot s : *index.tagPostings(index.tagText(all[i]))) {
                    if (!ofSlot[s])
                        slots.push_back(s);
                    ofSlot[s] |= 1u << i;
                }
    }

    bool anyOn(const VeskSearchIndex &index, Slot slot) const
    {
        if (!known)
            return false;
        return ofSlot.empty() ? (index.flags(slot) & VeskSearchIndex::HasTags) != 0 : ofSlot[slot] != 0;
    }
    // Whether the slot carries query tag i, whose id is `tag`.
    bool has(const VeskSearchIndex &index, Slot slot, size_t i, uint32_t tag) const
    {
        if (!ofSlot.empty())
            return (ofSlot[slot] >> i & 1u) != 0;
        const std::span<const uint32_t> tags = index.record(slot).tags();
        return tag != UINT32_MAX && std::binary_search(tags.begin(), tags.end(), tag);
    }
};

using Hint = VeskLexicalSnapshot::Hint;

// Working arrays kept by each thread between searches: a search runs every keystroke, and arrays of a
// large library's size would otherwise be fresh pages from the kernel each time, costing more than the
// search itself. One per element type.
template <typename T> std::vector<T> &scratchOf(const std::vector<T> &)
{
    thread_local std::vector<T> scratch;
    return scratch;
}

// Memories that scored, side by side: in the order they were scored, or best first once ranked.
struct Scored
{
    std::vector<Slot> slots;
    std::vector<double> scores;
    std::vector<int64_t> created;
    std::vector<Hint> hints;
    std::vector<uint32_t> hintTexts;

    size_t size() const { return slots.size(); }
    void reserve(size_t n)
    {
        slots.reserve(n);
        scores.reserve(n);
        created.reserve(n);
        hints.reserve(n);
        hintTexts.reserve(n);
    }
    void clear()
    {
        slots.clear();
        scores.clear();
        created.clear();
        hints.clear();
        hintTexts.clear();
    }
    void append(const Scored &other)
    {
        slots.insert(slots.end(), other.slots.cbegin(), other.slots.cend());
        scores.insert(scores.end(), other.scores.cbegin(), other.scores.cend());
        created.insert(created.end(), other.created.cbegin(), other.created.cend());
        hints.insert(hints.end(), other.hints.cbegin(), other.hints.cend());
        hintTexts.insert(hintTexts.end(), other.hintTexts.cbegin(), other.hintTexts.cend());
    }
    // Best first, scores less than the tolerance apart ordered newer first, ties in the order scored: as
    // places in the order scored, or put in that order.
    std::vector<uint32_t> rankOrder() const { return StableSort::toleranceOrder(scores, created); }
    void rank()
    {
        const std::vector<uint32_t> order = rankOrder();
        permute(slots, order);
        permute(scores, order);
        permute(created, order);
        permute(hints, order);
        permute(hintTexts, order);
    }

private:
    template <typename T> static void permute(std::vector<T> &v, const std::vector<uint32_t> &order)
    {
        std::vector<T> &copy = scratchOf(v);
        copy.assign(v.cbegin(), v.cend());
        for (size_t i = 0; i < order.size(); ++i)
            v[i] = copy[order[i]];
    }
};

// A memory's running score and the first hint offered to it.
struct Tally
{
    double score = 0;
    Hint hint = Hint::none;
    uint32_t hintText = 0;
    // Whether a rule that lists a memory fired (every rule but a weak term's).
    bool listed = false;

    void offer(Hint h, uint32_t text = 0)
    {
        if (hint == Hint::none) {
            hint = h;
            hintText = text;
        }
    }
};

// Scores one memory at a time by the rules in their order: tags, then per literal term people, title,
// note, contents and anywhere, then the whole query, then the related words. Scoring only reads, so
// several threads may score with one scorer; a person hint is kept as the name's id until
// resolvePersonHints turns it into a hint text.
class Scorer
{
public:
    Scorer(const VeskSearchIndex &index, const ParsedQuery &parsed, const QStringList &expandedTerms,
           QStringList &hintTexts)
        : m_index(index)
        , m_tags(index, parsed)
        , m_hintTexts(hintTexts)
        , m_query(utf8Bytes(parsed.query))
        , m_singleTerm(parsed.literal.size() == 1)
        , m_several(parsed.several)
    {
        // The tags' hint texts come first: a tag hint names its text by the tag's place.
        for (const QString &tag : parsed.requestedShown)
            m_hintTexts.append(QStringLiteral("Matched #") + tag);
        for (const QString &tag : parsed.plainShown)
            m_hintTexts.append(QStringLiteral("Matched #") + tag);
        prepareMatchers(index, parsed, expandedTerms, m_matchers, m_hintTexts);
        Record::windowKeys(m_query.text(), m_queryWindows);
    }

    size_t literalCount() const { return m_matchers.literal.size(); }

    // The vocabulary's words holding a term of the query, when its matcher looked them up; else null.
    const std::vector<std::pair<uint32_t, bool>> *wordsHolding(const QString &term) const
    {
        for (const TermMatcher &matcher : m_matchers.all)
            if (matcher.term == term)
                return matcher.kind == TermMatcher::Vocabulary ? &matcher.holding : nullptr;
        return nullptr;
    }

    // Whether scoring a memory searches its texts (a term of several words or of other characters, or a
    // query of several terms), rather than only looking up what the index already found.
    bool searchesTexts() const
    {
        if (m_matchers.literal.size() > 1)
            return true;
        return std::any_of(m_matchers.all.cbegin(), m_matchers.all.cend(),
                           [](const TermMatcher &matcher) { return matcher.kind == TermMatcher::Scan; });
    }

    // Every score comes from a tag or a term found, so when the memories of each are known up front, only
    // they can score: into `narrowed` in the order of `items`. False when a term is looked for memory by
    // memory.
    bool scorableSlots(const VeskSearchIndex &index, std::vector<Slot> &narrowed) const
    {
        if (m_tags.known && m_tags.ofSlot.empty())
            return false;
        for (const TermMatcher &matcher : m_matchers.all)
            if (matcher.kind != TermMatcher::Vocabulary)
                return false;
        SlotMarks marks(index.slotCount());
        marks.markAll(m_tags.slots);
        // A weak term lists nothing by itself; when every term is weak, a memory holding the query holds the first
        // one whole.
        const bool allWeak = std::all_of(m_matchers.weak.cbegin(), m_matchers.weak.cend(), [](bool w) { return w; });
        for (const TermMatcher &matcher : m_matchers.all)
            if (matcher.reach != Reach::wholeWord || (allWeak && &matcher == m_matchers.literal.front()))
                marks.markAll(matcher.bits->set());
        markCloseWords(marks);
        narrowed = inItemsOrder(index, marks);
        return true;
    }

    // Marks the memories that hold a word one edit away from a literal term that matched nothing.
    void markCloseWords(SlotMarks &marks) const
    {
        for (const TermMatcher &matcher : m_matchers.close)
            marks.markAll(matcher.bits->set());
    }

    // Appends, in their order, those of `count` memories that score above 0. `literalBits` holds
    // literalCount() bytes of scratch. A search of several terms waits mostly on reading the texts of the
    // memories that hold every term, to look for the whole query there: they are scored a few at a time,
    // those texts fetched for all of them before any is read.
    void score(const Slot *slots, size_t count, Scored &scored, uint8_t *literalBits) const
    {
        constexpr size_t batch = 32;
        Tally tallies[batch];
        uint8_t wholes[batch];
        for (size_t begin = 0; begin < count; begin += batch) {
            const size_t n = std::min(batch, count - begin);
            const Slot *at = slots + begin;
            bool looks = false;
            for (size_t i = 0; i < n; ++i) {
                tallies[i] = Tally();
                wholes[i] = scoreUpToWholeQuery(at[i], tallies[i], literalBits);
                looks = looks || (wholes[i] & Look);
            }
            if (looks) {
                for (size_t i = 0; i < n; ++i)
                    if (wholes[i] & Look)
                        prefetchRecord(m_index.record(at[i]));
                // Most texts that hold every term lack the query's windows, and are then not read at all.
                if (!m_queryWindows.empty()) {
                    for (size_t i = 0; i < n; ++i)
                        if (wholes[i] & Look)
                            __builtin_prefetch(m_index.record(at[i]).windowsBlock());
                    for (size_t i = 0; i < n; ++i)
                        if ((wholes[i] & Look) && !m_index.record(at[i]).mayHoldWindows(m_queryWindows))
                            wholes[i] = 0;
                }
                for (size_t i = 0; i < n; ++i)
                    if (wholes[i] & Look)
                        prefetchText(m_index.record(at[i]).text());
            }
            for (size_t i = 0; i < n; ++i)
                if (!(wholes[i] & Dead))
                    scoreFromWholeQuery(at[i], tallies[i], wholes[i], scored);
        }
    }

    // Turns the person hints of `scored` (in the order scored) into hint texts, each added once per search.
    void resolvePersonHints(Scored &scored)
    {
        for (size_t i = 0; i < scored.size(); ++i)
            if (scored.hints[i] == Hint::person)
                scored.hintTexts[i] = personHint(scored.hintTexts[i]);
    }

private:
    void scoreTags(Slot slot, Tally &tally) const
    {
        const size_t requestedCount = m_tags.requested.size();
        for (size_t i = 0; i < requestedCount; ++i)
            if (m_tags.has(m_index, slot, i, m_tags.requested[i])) {
                tally.score += 22;
                tally.listed = true;
                tally.offer(Hint::tag, uint32_t(i));
            }
        for (size_t i = 0; i < m_tags.plain.size(); ++i)
            if (m_tags.has(m_index, slot, requestedCount + i, m_tags.plain[i])) {
                tally.score += 5.5;
                tally.listed = true;
                tally.offer(Hint::tag, uint32_t(requestedCount + i));
            }
    }

    void scoreTerms(Slot slot, uint8_t flags, Tally &tally, uint8_t *literalBits) const
    {
        // A word close to a term lists a memory only with the query's other terms that are not weak: itself or
        // close to each; a term held itself lists it alone.
        bool heldItself = false;
        size_t held = 0, strong = 0;
        for (size_t i = 0; i < m_matchers.literal.size(); ++i) {
            const TermMatcher *matcher = m_matchers.literal[i];
            uint8_t m = matcher->match(m_index, slot);
            literalBits[i] = m;
            const bool weak = m_matchers.weak[i];
            strong += !weak;
            heldItself = heldItself || (m && !weak);
            // A weak term adds a tenth of the weights and no hint, and lists nothing by itself.
            const double weight = weak ? 0.1 : 1.0;
            const auto [closeBegin, closeEnd] = m_matchers.closeOf[i];
            for (uint32_t c = closeBegin; c < closeEnd && !m; ++c)
                if ((m = m_matchers.close[c].match(m_index, slot))) {
                    matcher = &m_matchers.close[c];
                    tally.offer(Hint::close, m_matchers.closeHint[c]);
                }
            if (!m)
                continue;
            held += !weak;
            if (m & InPeople) {
                tally.score += 12 * weight;
                if (!weak && tally.hint == Hint::none) {
                    const uint32_t name = matcher->personName(m_index, slot);
                    if (name != UINT32_MAX)
                        tally.offer(Hint::person, name);
                }
            }
            if (m & InTitle) {
                tally.score += 6 * weight;
                if (!weak)
                    tally.offer(Hint::title);
            }
            if (m & InNote) {
                tally.score += 4.5 * weight;
                if (!weak)
                    tally.offer(Hint::note);
            }
            if (m & InSearchable) {
                tally.score += 3.5 * weight;
                if (!weak)
                    tally.offer((flags & VeskSearchIndex::Image) ? Hint::image : Hint::contents);
            }
            if (m & InCombined)
                tally.score += 2 * weight;
        }
        tally.listed = tally.listed || heldItself || (held > 0 && held == strong);
    }

    // What scoreUpToWholeQuery found of the whole query: not live, decided, or to be looked for in the text.
    enum Whole : uint8_t { Dead = 1, WholeInTitle = 2, WholeInCombined = 4, Look = 8, LookInTitle = 16 };

    // The rules before the whole query, in their order.
    uint8_t scoreUpToWholeQuery(Slot slot, Tally &tally, uint8_t *literalBits) const
    {
        const uint8_t flags = m_index.flags(slot);
        if (!(flags & VeskSearchIndex::Live))
            return Dead;
        if (m_tags.anyOn(m_index, slot))
            scoreTags(slot, tally);
        scoreTerms(slot, flags, tally, literalBits);
        return wholeQueryFound(literalBits);
    }

    // Uses the literal terms' matches of scoreTerms: a text can hold the query only if it holds each term.
    uint8_t wholeQueryFound(const uint8_t *literalBits) const
    {
        if (m_singleTerm) {
            const uint8_t m = literalBits[0];
            return ((m & InTitle) ? WholeInTitle : 0) | ((m & InCombined) ? WholeInCombined : 0);
        }
        // Where terms count only at word starts, the query found where a word starts and ending as its last term
        // may holds each term that is not weak as that term counts.
        bool allInTitle = true;
        bool allInCombined = true;
        for (size_t i = 0; i < m_matchers.literal.size(); ++i) {
            if (m_matchers.weak[i])
                continue;
            const uint8_t m = literalBits[i];
            allInTitle = allInTitle && (m & InTitle);
            allInCombined = allInCombined && (m & InCombined);
        }
        if (!allInCombined)
            return 0;
        return Look | (allInTitle ? LookInTitle : 0);
    }

    // The whole query and the rules after it, then the memory when it scores above 0.
    void scoreFromWholeQuery(Slot slot, Tally &tally, uint8_t whole, Scored &scored) const
    {
        bool inTitle = whole & WholeInTitle;
        bool inCombined = whole & WholeInCombined;
        if (whole & Look) {
            const Record &record = m_index.record(slot);
            if (m_several) {
                // Where a word starts, ending as its last term may.
                const TermMatcher &last = *m_matchers.literal.back();
                inTitle = (whole & LookInTitle) && m_query.inWords(record.part(0), last.reach, last.term);
                inCombined = !inTitle && joinedHoldsInWords(record, m_query, last.reach, last.term);
            } else {
                inTitle = (whole & LookInTitle) && m_query.in(record.part(0));
                inCombined = !inTitle && joinedHolds(record, m_query);
            }
        }
        if (inTitle) {
            tally.score += 8;
            tally.listed = true;
            tally.offer(Hint::title);
        } else if (inCombined) {
            tally.score += 4;
            tally.listed = true;
        }
        scoreRelated(slot, tally);
        if (tally.listed && tally.score > 0) {
            scored.slots.push_back(slot);
            scored.scores.push_back(tally.score);
            scored.created.push_back(m_index.createdMs(slot));
            scored.hints.push_back(tally.hint);
            scored.hintTexts.push_back(tally.hintText);
        }
    }

    static void prefetchRecord(const Record &record)
    {
        const char *bytes = reinterpret_cast<const char *>(&record);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + sizeof(Record) - 1);
    }
    // The first lines of a text; the processor's own prefetching follows a scan from there.
    static void prefetchText(std::string_view text)
    {
        const char *bytes = text.data();
        const size_t size = text.size();
        for (size_t offset = 0; offset < std::min<size_t>(size, 256); offset += 64)
            __builtin_prefetch(bytes + offset);
    }

    void scoreRelated(Slot slot, Tally &tally) const
    {
        for (const TermMatcher *matcher : m_matchers.related) {
            const uint8_t m = matcher->match(m_index, slot);
            if (!m)
                continue;
            tally.listed = true;
            if (m & InTitle)
                tally.score += 2.1;
            if (m & InNote)
                tally.score += 1.8;
            if (m & InSearchable)
                tally.score += 1.6;
            if (m & InCombined)
                tally.score += 0.8;
        }
    }

    // The hint text of a person, added once per search.
    uint32_t personHint(uint32_t name)
    {
        if (m_personHints.empty())
            m_personHints.assign(m_index.personNameCount(), UINT32_MAX);
        uint32_t &hint = m_personHints[name];
        if (hint == UINT32_MAX) {
            m_hintTexts.append(QStringLiteral("Contains ") + personDisplayName(m_index.personName(name)));
            hint = uint32_t(m_hintTexts.size() - 1);
        }
        return hint;
    }

    const VeskSearchIndex &m_index;
    Matchers m_matchers;
    QueryTags m_tags;
    QStringList &m_hintTexts;
    std::vector<uint32_t> m_personHints; // per person name: its hint text, or UINT32_MAX
    const Needle m_query;
    std::vector<uint64_t> m_queryWindows; // the windows of the query's spaces
    const bool m_singleTerm;
    const bool m_several;
};

// The memories to score, in the order of `items`: those holding a term or a requested tag as a token,
// those holding the first 8 characters of a longer term, and those holding a word one edit away from a term that
// matched nothing. Every memory that can score when the one term of a query is short, when the query has several
// terms, or when no whole term or tag is a token: a hit through the shortened term alone does not show where the
// term itself stands, so it cannot narrow the search.
const std::vector<Slot> &candidateSlots(const VeskSearchIndex &index, const ParsedQuery &parsed,
                                        const QStringList &expandedTerms, const Scorer &scorer,
                                        std::vector<Slot> &narrowed)
{
    const auto everyScorable = [&]() -> const std::vector<Slot> & {
        return scorer.scorableSlots(index, narrowed) ? narrowed : index.itemsOrder();
    };
    // Several terms count where words start, also right after a '#', where no token shows them: the memories
    // their matchers found are the ones to score.
    if (parsed.several)
        return everyScorable();
    for (const QString &term : parsed.literal)
        if (graphemeCount(term) < 3)
            return everyScorable();
    QStringList terms, shortened;
    for (const QString &term : expandedTerms) { // holds the literal terms too
        const int length = graphemeCount(term);
        if (length < 3)
            continue;
        if (!terms.contains(term))
            terms.append(term);
        // Words are tokens by their prefixes of at most 8 characters, so a longer term that starts a
        // word is found by its first 8.
        if (length > 8) {
            const QString key = graphemePrefix(term, 8).toString();
            if (!shortened.contains(key))
                shortened.append(key);
        }
    }
    SlotMarks marks(index.slotCount());
    for (const QString &term : terms)
        markToken(index, term, marks, scorer.wordsHolding(term));
    for (const QString &tag : parsed.requested)
        markToken(index, QLatin1Char('#') + tag, marks);
    scorer.markCloseWords(marks);
    if (marks.count() == 0)
        return everyScorable();
    for (const QString &key : shortened)
        markToken(index, key, marks);
    narrowed = inItemsOrder(index, marks);
    return narrowed;
}

std::atomic<size_t> scoringRangeSize{4096};

// The memories a parsed query finds into `scored`, in the order scored (Scored::rank ranks them); adds the
// hint texts of tags and people to `hintTexts`.
void rankMatches(const VeskSearchIndex &index, const ParsedQuery &parsed, const QStringList &expandedTerms,
                 QStringList &hintTexts, Scored &scored)
{
    Scorer scorer(index, parsed, expandedTerms, hintTexts);
    std::vector<Slot> narrowed;
    const std::vector<Slot> &candidates = candidateSlots(index, parsed, expandedTerms, scorer, narrowed);
    // Many candidates are scored in chunks shared between the searching thread and the scoring pool, and
    // joined in candidate order, so the result is the one a single pass gives.
    // Waking the pool's threads costs more than looking up what the index found, so a range of lookups
    // only needs a thread of its own at many times the candidates of a range that searches texts.
    QThreadPool &pool = Async::pool(Pool::Scoring);
    const size_t rangeSize = scoringRangeSize.load(std::memory_order_relaxed) * (scorer.searchesTexts() ? 1 : 64);
    // Chunks a quarter of a range long keep the threads evenly busy to the end.
    const bool alone = candidates.size() < 2 * rangeSize;
    const size_t chunkSize = alone ? candidates.size() : std::max<size_t>(rangeSize / 4, 1);
    const size_t chunks = alone ? 1 : (candidates.size() + chunkSize - 1) / chunkSize;
    // Kept by the searching thread between searches; the first chunk scores into `scored`. (A lambda names a
    // thread_local as the running thread's own, so the helpers are given this one by reference.)
    thread_local std::vector<Scored> searchersParts;
    std::vector<Scored> &parts = searchersParts;
    if (parts.size() < chunks - 1)
        parts.resize(chunks - 1);
    const auto scoreChunk = [&](size_t chunk) {
        Scored &into = chunk ? parts[chunk - 1] : scored;
        const size_t begin = chunk * chunkSize, end = std::min(begin + chunkSize, candidates.size());
        std::vector<uint8_t> literalBits(scorer.literalCount());
        into.clear();
        into.reserve(end - begin);
        scorer.score(candidates.data() + begin, end - begin, into, literalBits.data());
    };
    if (chunks == 1)
        scoreChunk(0);
    else
        Async::forEachChunk(pool, uint32_t(chunks), pool.maxThreadCount() - 1, scoreChunk);
    for (size_t c = 1; c < chunks; ++c)
        scored.append(parts[c - 1]);
    scorer.resolvePersonHints(scored);
}

} // namespace

QVector<QUuid> VeskLexicalSnapshot::rankedIDs() const
{
    QVector<QUuid> ids;
    ids.reserve(qsizetype(ranked.size()));
    for (const Entry &e : ranked)
        ids.append(e.id);
    return ids;
}

QHash<QUuid, double> VeskLexicalSnapshot::scores() const
{
    QHash<QUuid, double> result;
    result.reserve(qsizetype(ranked.size()));
    for (const Entry &e : ranked)
        result.insert(e.id, e.score);
    return result;
}

std::optional<QString> VeskLexicalSnapshot::hintText(const Entry &entry) const
{
    switch (entry.hint) {
    case Hint::none: return std::nullopt;
    case Hint::tag:
    case Hint::person:
    case Hint::close: return m_hintTexts.at(entry.hintText);
    case Hint::title: return QStringLiteral("Matched title");
    case Hint::note: return QStringLiteral("Matched note");
    case Hint::image: return QStringLiteral("Found in image");
    case Hint::contents: return QStringLiteral("Found in contents");
    }
    return std::nullopt;
}

QHash<QUuid, QString> VeskLexicalSnapshot::hints() const
{
    QHash<QUuid, QString> result;
    for (const Entry &e : ranked)
        if (const auto text = hintText(e))
            result.insert(e.id, *text);
    return result;
}

const VeskLexicalSnapshot::Entry *VeskLexicalSnapshot::entry(const QUuid &id) const
{
    if (!m_entryTableBuilt) {
        m_entryOf.reserve(qsizetype(ranked.size()));
        for (uint32_t i = 0; i < ranked.size(); ++i)
            m_entryOf.insert(ranked[i].id, i);
        m_entryTableBuilt = true;
    }
    const auto it = m_entryOf.constFind(id);
    return it == m_entryOf.cend() ? nullptr : &ranked[*it];
}

double VeskLexicalSearch::recencyFactor(double age)
{
    if (age < 86400)
        return 1.0;
    if (age < 604800)
        return 0.74;
    if (age < 2592000)
        return 0.48;
    if (age < 10368000)
        return 0.24;
    return 0.08;
}

void VeskLexicalSearch::setScoringRangeSize(size_t candidates)
{
    scoringRangeSize.store(std::max<size_t>(candidates, 1), std::memory_order_relaxed);
}

VeskLexicalSnapshot VeskLexicalSearch::snapshot(const VeskSearchIndex &index, const QString &searchText)
{
    VeskLexicalSnapshot snap;
    const std::optional<ParsedQuery> parsed = parseQuery(searchText, snap, true);
    if (!parsed)
        return snap;
    Scored scored;
    rankMatches(index, *parsed, snap.expandedTerms, snap.m_hintTexts, scored);
    scored.rank();
    snap.ranked.reserve(scored.size());
    for (size_t i = 0; i < scored.size(); ++i)
        snap.ranked.push_back({scored.slots[i], index.idOf(scored.slots[i]), scored.created[i], scored.scores[i],
                               scored.hints[i], scored.hintTexts[i]});
    return snap;
}

QVector<QUuid> VeskLexicalSearch::blankOrder(const VeskSearchIndex &index, const QSet<QUuid> &broughtBackIDs)
{
    const std::vector<Slot> &order = index.dateOrder();
    if (broughtBackIDs.isEmpty()) {
        QVector<QUuid> ids(qsizetype(order.size()));
        std::transform(order.cbegin(), order.cend(), ids.begin(), [&](Slot s) { return index.idOf(s); });
        return ids;
    }
    std::vector<uint8_t> back(index.slotCount(), 0);
    for (const QUuid &id : broughtBackIDs) {
        const Slot slot = index.slotOf(id);
        if (slot != VeskSearchIndex::noSlot)
            back[slot] = 1;
    }
    QVector<QUuid> ids;
    ids.reserve(index.count());
    for (Slot s : order)
        if (back[s])
            ids.append(index.idOf(s));
    for (Slot s : order)
        if (!back[s])
            ids.append(index.idOf(s));
    return ids;
}

VeskLexicalResult VeskLexicalSearch::perform(const VeskSearchIndex &index, const QString &searchText,
                                             const VeskUsageSignals &usage, const QDateTime &now,
                                             const QSet<QUuid> &broughtBackIDs)
{
    VeskLexicalResult result;
    VeskLexicalSnapshot snap;
    const std::optional<ParsedQuery> parsed = parseQuery(searchText, snap, false);
    if (!parsed) {
        result.blank = true;
        result.ids = blankOrder(index, broughtBackIDs);
        return result;
    }
    // Scored in candidate order; the places in rank order are read through `first` rather than moving every
    // array into that order.
    thread_local Scored scored;
    rankMatches(index, *parsed, snap.expandedTerms, snap.m_hintTexts, scored);
    const std::vector<uint32_t> first = scored.rankOrder();

    const size_t n = scored.size();
    const int64_t nowMs = now.toMSecsSinceEpoch();
    const double nowReference = VeskUsageSignals::secondsSinceReferenceDate(now);

    // A signal is scored only when its memory ranks.
    const VeskUsageSignals::SlotTable *signals = !usage.isEmpty() && n > 0 ? &usage.slotTable(index) : nullptr;

    // In rank order: the final scores, the dates and the slots.
    thread_local std::vector<double> finalScores;
    thread_local std::vector<int64_t> created;
    thread_local std::vector<Slot> slots;
    thread_local std::vector<double> candidateScores;
    finalScores.resize(n);
    created.resize(n);
    slots.resize(n);
    candidateScores.resize(n);
    // Worked out in candidate order, reading the scored arrays straight through, then gathered into rank order.
    for (size_t i = 0; i < n; ++i) {
        const double age = double(nowMs - scored.created[i]) / 1000.0;
        // Most memories have no signal: the place of one is read only behind the bit.
        double usageScore = 0.0;
        if (signals && signals->has(scored.slots[i])) [[unlikely]]
            usageScore = VeskUsageSignals::usageScore(signals->of(scored.slots[i]), nowReference);
        candidateScores[i] = scored.scores[i] + 0.55 * recencyFactor(age) + 0.9 * usageScore;
    }
    for (size_t k = 0; k < n; ++k) {
        const uint32_t i = first[k];
        finalScores[k] = candidateScores[i];
        created[k] = scored.created[i];
        slots[k] = scored.slots[i];
    }
    const std::vector<uint32_t> order = StableSort::toleranceOrder(finalScores, created);
    result.ids.resize(qsizetype(n));
    result.itemsRanks.resize(n);
    QUuid *ids = result.ids.data();
    const std::vector<uint32_t> &ranks = index.itemsRanks();
    // The ids are read in ranked order, all over the index's table: fetched a few places ahead.
    constexpr size_t ahead = 16;
    for (size_t k = 0; k < n; ++k) {
        if (k + ahead < n)
            __builtin_prefetch(&index.idOf(slots[order[k + ahead]]));
        ids[k] = index.idOf(slots[order[k]]);
        result.itemsRanks[k] = ranks[slots[order[k]]];
    }
    for (size_t k = 0; k < std::min<size_t>(6, n); ++k) {
        const uint32_t i = first[order[k]];
        const VeskLexicalSnapshot::Entry entry{scored.slots[i],  result.ids[qsizetype(k)], scored.created[i],
                                               scored.scores[i], scored.hints[i],        scored.hintTexts[i]};
        if (const auto text = snap.hintText(entry))
            result.hints.insert(entry.id, *text);
    }
    return result;
}
