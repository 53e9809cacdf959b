#include "search/VeskLexicalSearch.h"

#include "search/VeskQueryExpansion.h"
#include "search/VeskSearchText.h"
#include "search/VeskStableSort.h"
#include "search/VeskUsageSignals.h"

#include <algorithm>
#include <cstring>
#include <map>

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

bool contains(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return true;
    return haystack.size() >= needle.size()
        && memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

std::string utf8Of(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Answers "which texts of this memory contain the term" for every memory of the index.
struct TermMatcher
{
    enum Kind { Character, Vocabulary, Scan } kind = Scan;
    QString term; // canonical
    std::string utf8;
    uint64_t bit = 0;              // Character
    std::vector<uint8_t> bits;     // Vocabulary: match bits per slot
    std::vector<uint64_t> scanBits; // Scan: character bits that must all be present

    void prepare(const VeskSearchIndex &index)
    {
        utf8 = utf8Of(term);
        if (term.size() == 1 && term.at(0).unicode() < 0x80 && QChar::isLetterOrNumber(term.at(0).unicode())) {
            kind = Character;
            bit = VeskSearchIndex::charBit(term.at(0).unicode());
            return;
        }
        const QStringList words = indexWords(term);
        if (words.size() == 1 && words.first() == term) {
            // Letters, numbers and '#' only: an occurrence lies inside one index word, so the words of the
            // vocabulary that contain the term tell every text that does.
            kind = Vocabulary;
            bits.assign(index.slotCount(), 0);
            index.forEachWordContaining(utf8, [&](uint32_t word, bool) {
                for (uint32_t posting : index.postings(word))
                    bits[VeskSearchIndex::postingSlot(posting)] |=
                        matchBitsOfFields(VeskSearchIndex::postingFields(posting));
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

    bool personContains(const Record &record) const
    {
        for (const auto &person : record.people)
            if (contains(person.folded, utf8))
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
                if ((index.flags(slot) & VeskSearchIndex::HasPeople) && personContains(index.record(slot)))
                    m |= InPeople;
            }
            return m;
        }
        case Vocabulary:
            return bits[slot];
        case Scan: {
            const auto &chars = index.charMasks(slot);
            for (uint64_t b : scanBits)
                if (!(chars.combined & b))
                    return 0;
            const Record &record = index.record(slot);
            if (!contains(record.text, utf8))
                return 0;
            uint8_t m = InCombined;
            if (contains(record.part(0), utf8))
                m |= InTitle;
            if (contains(record.part(2), utf8))
                m |= InNote;
            if (contains(record.part(1), utf8) || contains(record.part(6), utf8))
                m |= InSearchable;
            if (personContains(record))
                m |= InPeople;
            return m;
        }
        }
        return 0;
    }

    // The first person whose name holds the term, for the hint.
    const VeskSearchIndex::Person *person(const Record &record) const
    {
        for (const auto &person : record.people)
            if (contains(person.folded, utf8))
                return &person;
        return nullptr;
    }
};

// Marks the memories holding a token of the token index (words with their 3-to-8-character prefixes,
// tags and '#' + tag).
void markToken(const VeskSearchIndex &index, const QString &token, std::vector<uint8_t> &marked, size_t &count)
{
    auto mark = [&](Slot slot) {
        if (!marked[slot]) {
            marked[slot] = 1;
            ++count;
        }
    };
    const int length = graphemeCount(token);
    if (length >= 3) {
        const std::string needle = utf8Of(token);
        index.forEachWordContaining(needle, [&](uint32_t word, bool atStart) {
            // Words are tokens whole and by their prefixes of 3 to 8 characters.
            if (!atStart || (length > 8 && index.wordText(word).size() != needle.size()))
                return;
            for (uint32_t posting : index.postings(word))
                mark(VeskSearchIndex::postingSlot(posting));
        });
    }
    if (const auto *slots = index.tagPostings(token))
        for (Slot s : *slots)
            mark(s);
    if (token.startsWith(QLatin1Char('#')))
        if (const auto *slots = index.tagPostings(token.mid(1)))
            for (Slot s : *slots)
                mark(s);
}

} // namespace

// ---- Snapshot views --------------------------------------------------------------------------------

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
    case Hint::person: return m_hintTexts.at(entry.hintText);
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

// ---- The stage -------------------------------------------------------------------------------------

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

VeskLexicalSnapshot VeskLexicalSearch::snapshot(const VeskSearchIndex &index, const QString &searchText)
{
    VeskLexicalSnapshot snap;
    snap.query = lowercased(trimmedWhitespace(searchText));
    if (snap.query.isEmpty())
        return snap;
    const QString query = canonical(snap.query);
    snap.literalTerms = whitespaceTerms(snap.query);

    // Terms in canonical form; sets compare under canonical equivalence.
    QStringList literal;
    for (const QString &term : snap.literalTerms)
        literal.append(canonical(term));
    snap.expandedTerms = VeskQueryExpansion::expandedTerms(literal);

    QStringList requested, requestedShown, plain, plainShown;
    for (int i = 0; i < literal.size(); ++i) {
        const QString &term = literal[i];
        if (term.startsWith(QLatin1Char('#'))) {
            if (graphemeCount(term) >= 2 && !requested.contains(term.mid(1))) {
                requested.append(term.mid(1));
                requestedShown.append(snap.literalTerms[i].mid(1));
                snap.requestedTags.insert(snap.literalTerms[i].mid(1));
            }
        } else if (!plain.contains(term)) {
            plain.append(term);
            plainShown.append(snap.literalTerms[i]);
            snap.plainTagTerms.insert(snap.literalTerms[i]);
        }
    }

    // Candidates from the token index; a short literal term, or no hit at all, makes every memory one.
    const size_t slotCount = index.slotCount();
    std::vector<uint8_t> marked(slotCount, 0);
    size_t markedCount = 0;
    bool everyMemory = false;
    for (const QString &term : literal)
        if (graphemeCount(term) < 3)
            everyMemory = true;
    if (!everyMemory) {
        QStringList lookups;
        for (const QString &term : snap.expandedTerms) // holds the literal terms too
            if (graphemeCount(term) >= 3) {
                // Words are indexed by prefixes of at most 8 characters: look a term up by its first 8.
                const QString key = graphemePrefix(term, 8).toString();
                if (!lookups.contains(key))
                    lookups.append(key);
            }
        for (const QString &key : lookups)
            markToken(index, key, marked, markedCount);
        for (const QString &tag : requested)
            markToken(index, QLatin1Char('#') + tag, marked, markedCount);
        if (markedCount == 0)
            everyMemory = true;
    }

    // Matchers for the literal terms and the related words.
    QStringList matcherTerms;
    for (const QString &term : literal)
        if (!matcherTerms.contains(term))
            matcherTerms.append(term);
    QStringList related;
    for (const QString &term : snap.expandedTerms)
        if (!literal.contains(term)) {
            related.append(term);
            matcherTerms.append(term);
        }
    std::vector<TermMatcher> matchers(size_t(matcherTerms.size()));
    for (int i = 0; i < matcherTerms.size(); ++i) {
        matchers[size_t(i)].term = matcherTerms[i];
        matchers[size_t(i)].prepare(index);
    }
    std::vector<const TermMatcher *> literalMatchers;
    for (const QString &term : literal)
        literalMatchers.push_back(&matchers[size_t(matcherTerms.indexOf(term))]);
    std::vector<const TermMatcher *> relatedMatchers;
    for (const QString &term : related)
        relatedMatchers.push_back(&matchers[size_t(matcherTerms.indexOf(term))]);

    std::vector<uint32_t> requestedIds, plainIds;
    for (const QString &tag : requested)
        requestedIds.push_back(index.tagId(tag));
    for (const QString &tag : plain)
        plainIds.push_back(index.tagId(tag));
    for (const QString &tag : requestedShown)
        snap.m_hintTexts.append(QStringLiteral("Matched #") + tag);
    for (const QString &tag : plainShown)
        snap.m_hintTexts.append(QStringLiteral("Matched #") + tag);
    const std::string queryUtf8 = utf8Of(query);
    const bool singleTerm = literal.size() == 1;

    // Candidates in the order of `items`.
    std::vector<Slot> candidates;
    if (everyMemory) {
        candidates = index.itemsOrder();
    } else if (markedCount * 16 > index.itemsOrder().size()) {
        candidates.reserve(markedCount);
        for (Slot s : index.itemsOrder())
            if (marked[s])
                candidates.push_back(s);
    } else {
        candidates.reserve(markedCount);
        for (Slot s = 0; s < slotCount; ++s)
            if (marked[s] && (index.flags(s) & VeskSearchIndex::Live))
                candidates.push_back(s);
        std::vector<std::pair<uint32_t, Slot>> keyed;
        keyed.reserve(candidates.size());
        for (Slot s : candidates)
            keyed.emplace_back(index.itemsRank(s), s);
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < keyed.size(); ++i)
            candidates[i] = keyed[i].second;
    }

    // Which of the query's tags each memory carries, from the tag postings (bit i: tag i).
    std::vector<uint32_t> tagsOfSlot;
    if (requestedIds.size() + plainIds.size() <= 32) {
        tagsOfSlot.assign(slotCount, 0);
        std::vector<uint32_t> all(requestedIds);
        all.insert(all.end(), plainIds.begin(), plainIds.end());
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] != UINT32_MAX)
                for (Slot s : *index.tagPostings(index.tagText(all[i])))
                    tagsOfSlot[s] |= 1u << i;
    }

    using Hint = VeskLexicalSnapshot::Hint;
    std::map<QString, uint32_t> personHints;
    std::vector<VeskLexicalSnapshot::Entry> scored;
    std::vector<uint8_t> literalBits(literalMatchers.size());
    scored.reserve(candidates.size());
    for (Slot slot : candidates) {
        const uint8_t flags = index.flags(slot);
        if (!(flags & VeskSearchIndex::Live))
            continue;
        double score = 0;
        Hint hint = Hint::none;
        uint32_t hintText = 0;
        auto offer = [&](Hint h, uint32_t text = 0) {
            if (hint == Hint::none) {
                hint = h;
                hintText = text;
            }
        };
        if (tagsOfSlot.empty() ? (flags & VeskSearchIndex::HasTags) : tagsOfSlot[slot] != 0) {
            auto hasTag = [&](size_t i, uint32_t tag) {
                if (!tagsOfSlot.empty())
                    return (tagsOfSlot[slot] >> i & 1u) != 0;
                const std::vector<uint32_t> &tags = index.record(slot).tags;
                return tag != UINT32_MAX && std::binary_search(tags.begin(), tags.end(), tag);
            };
            for (size_t i = 0; i < requestedIds.size(); ++i)
                if (hasTag(i, requestedIds[i])) {
                    score += 22;
                    offer(Hint::tag, uint32_t(i));
                }
            for (size_t i = 0; i < plainIds.size(); ++i)
                if (hasTag(requestedIds.size() + i, plainIds[i])) {
                    score += 5.5;
                    offer(Hint::tag, uint32_t(requestedIds.size() + i));
                }
        }
        bool allInTitle = true;
        bool allInCombined = true;
        for (size_t i = 0; i < literalMatchers.size(); ++i) {
            const TermMatcher &matcher = *literalMatchers[i];
            const uint8_t m = matcher.match(index, slot);
            literalBits[i] = m;
            allInTitle = allInTitle && (m & InTitle);
            allInCombined = allInCombined && (m & InCombined);
            if (!m)
                continue;
            if (m & InPeople) {
                score += 12;
                if (hint == Hint::none)
                    if (const auto *person = matcher.person(index.record(slot))) {
                        auto known = personHints.find(person->lowercased);
                        if (known == personHints.end()) {
                            snap.m_hintTexts.append(QStringLiteral("Contains ")
                                                    + personDisplayName(person->lowercased));
                            known = personHints.emplace(person->lowercased, uint32_t(snap.m_hintTexts.size() - 1)).first;
                        }
                        offer(Hint::person, known->second);
                    }
            }
            if (m & InTitle) {
                score += 6;
                offer(Hint::title);
            }
            if (m & InNote) {
                score += 4.5;
                offer(Hint::note);
            }
            if (m & InSearchable) {
                score += 3.5;
                offer((flags & VeskSearchIndex::Image) ? Hint::image : Hint::contents);
            }
            if (m & InCombined)
                score += 2;
        }
        bool queryInTitle = false;
        bool queryInCombined = false;
        if (singleTerm) {
            queryInTitle = literalBits[0] & InTitle;
            queryInCombined = literalBits[0] & InCombined;
        } else if (allInCombined) {
            const Record &record = index.record(slot);
            queryInTitle = allInTitle && contains(record.part(0), queryUtf8);
            queryInCombined = !queryInTitle && contains(record.text, queryUtf8);
        }
        if (queryInTitle) {
            score += 8;
            offer(Hint::title);
        } else if (queryInCombined) {
            score += 4;
        }
        for (const TermMatcher *matcher : relatedMatchers) {
            const uint8_t m = matcher->match(index, slot);
            if (!m)
                continue;
            if (m & InTitle)
                score += 2.1;
            if (m & InNote)
                score += 1.8;
            if (m & InSearchable)
                score += 1.6;
            if (m & InCombined)
                score += 0.8;
        }
        if (score > 0)
            scored.push_back({slot, index.idOf(slot), index.createdMs(slot), score, hint, hintText});
    }

    std::vector<double> scores(scored.size());
    std::vector<int64_t> created(scored.size());
    for (size_t i = 0; i < scored.size(); ++i) {
        scores[i] = scored[i].score;
        created[i] = scored[i].createdMs;
    }
    const std::vector<uint32_t> order = VeskStableSort::toleranceOrder(scores, created);
    snap.ranked.reserve(scored.size());
    for (uint32_t i : order)
        snap.ranked.push_back(scored[i]);
    return snap;
}

QVector<QUuid> VeskLexicalSearch::blankOrder(const VeskSearchIndex &index, const QSet<QUuid> &broughtBackIDs)
{
    QVector<QUuid> ids;
    ids.reserve(index.count());
    std::vector<uint8_t> back;
    if (!broughtBackIDs.isEmpty()) {
        back.assign(index.slotCount(), 0);
        for (const QUuid &id : broughtBackIDs) {
            const Slot slot = index.slotOf(id);
            if (slot != VeskSearchIndex::noSlot)
                back[slot] = 1;
        }
        for (Slot s : index.dateOrder())
            if (back[s])
                ids.append(index.idOf(s));
    }
    for (Slot s : index.dateOrder())
        if (back.empty() || !back[s])
            ids.append(index.idOf(s));
    return ids;
}

VeskLexicalResult VeskLexicalSearch::perform(const VeskSearchIndex &index, const QString &searchText,
                                             const VeskUsageSignals &usage, const QDateTime &now,
                                             const QSet<QUuid> &broughtBackIDs)
{
    VeskLexicalResult result;
    const VeskLexicalSnapshot snap = snapshot(index, searchText);
    if (snap.query.isEmpty()) {
        result.blank = true;
        result.ids = blankOrder(index, broughtBackIDs);
        return result;
    }

    const size_t n = snap.ranked.size();
    const int64_t nowMs = now.toMSecsSinceEpoch();
    const double nowReference = VeskUsageSignals::secondsSinceReferenceDate(now);

    // Usage per entry: the few signals spread over the slots.
    std::vector<double> usageOf(n, 0.0);
    if (!usage.isEmpty() && n > 0) {
        std::vector<double> bySlot(index.slotCount(), 0.0);
        for (const auto &[slot, signal] : usage.resolvedSlots(index))
            bySlot[slot] = VeskUsageSignals::usageScore(signal, nowReference);
        for (size_t i = 0; i < n; ++i)
            usageOf[i] = bySlot[snap.ranked[i].slot];
    }

    std::vector<double> finalScores(n);
    std::vector<int64_t> created(n);
    for (size_t i = 0; i < n; ++i) {
        const auto &entry = snap.ranked[i];
        const double age = double(nowMs - entry.createdMs) / 1000.0;
        finalScores[i] = entry.score + 0.55 * recencyFactor(age) + 0.9 * usageOf[i];
        created[i] = entry.createdMs;
    }
    const std::vector<uint32_t> order = VeskStableSort::toleranceOrder(finalScores, created);
    result.ids.reserve(qsizetype(n));
    for (uint32_t i : order)
        result.ids.append(snap.ranked[i].id);
    for (size_t k = 0; k < std::min<size_t>(6, n); ++k)
        if (const auto text = snap.hintText(snap.ranked[order[k]]))
            result.hints.insert(snap.ranked[order[k]].id, *text);
    return result;
}
