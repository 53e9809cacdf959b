/*
 * Answers a search by reading the plain texts of the memories one after another, as the model that
 * the indexed search is compared with. build turns each memory into a Record of folded texts and
 * files its tokens; search splits the query, decides how strictly each term must match, looks for
 * close words, picks candidates by token, adds up weights field by field and sorts. The order of
 * the scoring steps matters, since the first hint offered is the one kept. differences then prints
 * both result lists and compares them. Folding, word splitting and query expansion come from the
 * search sources, so a change there moves the model too.
 */
#include "ReferenceSearch.h"

#include "search/QueryExpansion.h"
#include "search/VeskSearchText.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ReferenceSearch {

using namespace VeskSearchText;

namespace {

QString lower(const QString &text)
{
    return folded(text);
}

bool has(const QString &text, const QString &term)
{
    return text.contains(folded(term));
}

// Where a term counts (see VeskLexicalSearch): anywhere; where a word starts; where a word starts in one of its
// forms (the term alone or with an ending); or as a whole word.
enum class Reach { anywhere, wordStart, wordForm, wholeWord };

bool isWordCharacter(char32_t c)
{
    return isAlphanumeric(c);
}

// Reach::anywhere must be dealt with by the caller, since here it would be judged like wordForm.
bool restFits(const QString &term, const QString &rest, Reach reach)
{
    return reach == Reach::wordStart || (reach == Reach::wholeWord ? rest.isEmpty() : isWordEnding(term, rest));
}

// By characters: no letter, number or mark before the place; the letters, numbers and marks after it fit.
bool holdsByCharacters(const QString &text, const QString &term, Reach reach)
{
    // Compared as code points and not as UTF-16 units, so a character made of two units counts as
    // one when its neighbours are looked at.
    const QList<uint> cps = text.toUcs4();
    const QList<uint> needle = term.toUcs4();
    for (qsizetype at = 0; at + needle.size() <= cps.size(); ++at) {
        if (!std::equal(needle.cbegin(), needle.cend(), cps.cbegin() + at))
            continue;
        // "graph" inside "photograph" is refused here because of the 'o' before it.
        if (at > 0 && isWordCharacter(cps[at - 1]))
            continue;
        QList<uint> rest;
        // The rest ends at the first character that is no part of a word. For "travel" in
        // "travelling" it is "ling", which passes as wordStart, fails as wholeWord and is left to
        // isWordEnding as wordForm.
        for (qsizetype k = at + needle.size(); k < cps.size() && isWordCharacter(cps[k]); ++k)
            rest.append(cps[k]);
        if (restFits(term, QString::fromUcs4(reinterpret_cast<const char32_t *>(rest.constData()), rest.size()), reach))
            return true;
    }
    return false;
}

// A term that is one index word counts by the index words of the text: where one has it at its start or right
// after a '#', the rest of the word fitting, or, whole, where one is the term or '#' and the term. Other terms by
// characters.
bool holds(const QString &text, const QString &term, Reach reach)
{
    if (reach == Reach::anywhere)
        return text.contains(term);
    if (!isOneIndexWord(term))
        return holdsByCharacters(text, term, reach);
    for (const QString &word : indexWords(text)) {
        if (reach == Reach::wholeWord) {
            if (word == term || word == QLatin1Char('#') + term)
                return true;
            continue;
        }
        // Every place in the word is tried, but a later one counts only behind a '#': "travel" is
        // accepted at 1 in "#travel" and refused at 4 in "teletravel".
        for (qsizetype at = word.indexOf(term); at >= 0; at = word.indexOf(term, at + 1))
            if ((at == 0 || word.at(at - 1) == QLatin1Char('#')) && restFits(term, word.mid(at + term.size()), reach))
                return true;
    }
    return false;
}

// Damerau distance 1 on code points: one inserted, deleted or replaced, or two neighbours swapped.
bool oneEditApart(const QString &a, const QString &b)
{
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    // Equal words are not one edit apart, and ruling them out here guarantees a differing place,
    // so the two loops below stop inside the lists.
    if (x == y)
        return false;
    if (x.size() == y.size()) {
        qsizetype first = 0;
        while (x[first] == y[first])
            ++first;
        qsizetype last = x.size() - 1;
        while (x[last] == y[last])
            --last;
        // One differing place is a replacement; two neighbours that cross over are a swap.
        // "lisbno" and "lisbon" differ at 4 and 5, with 'n' and 'o' exchanged.
        return first == last || (last == first + 1 && x[first] == y[last] && x[last] == y[first]);
    }
    const QList<uint> &longer = x.size() > y.size() ? x : y;
    const QList<uint> &shorter = x.size() > y.size() ? y : x;
    if (longer.size() != shorter.size() + 1)
        return false;
    // Tries the longer word without each of its characters in turn: "photography" without the 'h'
    // at 9 is "photograpy".
    for (qsizetype skip = 0; skip < longer.size(); ++skip) {
        QList<uint> cut = longer;
        cut.remove(skip);
        if (cut == shorter)
            return true;
    }
    return false;
}

QStringList hashtagsOf(const QString &text)
{
    // The '#' must not follow a letter, a number or '_', and a letter or number must come next;
    // '-' and '_' may follow after that, so "#road-trip" is one tag. An address ending in
    // "/#travel" gives a tag too.
    static const QRegularExpression expression(
        QStringLiteral("(?<![\\p{L}\\p{N}_])#([\\p{L}\\p{N}][\\p{L}\\p{N}_-]*)"));
    QStringList tags;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QString tag = lower(it.next().captured(1));
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QString nonEmptyJoined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept.append(part);
    return kept.join(QLatin1Char(' '));
}

Record recordOf(const VeskItem &item, const QSet<QString> &manualTags, const QSet<QString> &people)
{
    QStringList names(people.begin(), people.end());
    // A set has no fixed order. Sorting settles both the joined text and which of several matching
    // people is named in a hint.
    sortByCodePoints(names);
    const QString peopleText = names.join(QLatin1Char(' '));
    const QString fileName = item.filePath ? item.filePath->section(QLatin1Char('/'), -1) : QString();
    // Empty parts keep their place and their space here, unlike in nonEmptyJoined. The parts being
    // neighbours, a phrase can match across two fields: title "lisbon" and searchable text
    // "harbour" hold "lisbon harbour". Changing the order or the spaces changes such matches.
    const QString raw = QStringList{item.title, item.searchableText, item.note, item.text.value_or(QString()),
                                    item.urlString.value_or(QString()), fileName, peopleText}
                            .join(QLatin1Char(' '));
    Record record;
    record.title = lower(item.title);
    record.note = lower(item.note);
    // People's names count as contents as well, so a hit on a person also scores in this field and
    // in the combined text.
    record.searchable = lower(nonEmptyJoined({item.searchableText, peopleText}));
    record.combined = lower(raw);
    for (const QString &tag : hashtagsOf(raw))
        record.tags.insert(tag);
    for (const QString &tag : manualTags)
        record.tags.insert(folded(tag));
    // Names are only lowercased, so accents survive for the hint; they are folded when compared.
    for (const QString &name : names)
        record.people.append(lowercased(name));
    return record;
}

} // namespace

QSet<QString> tokensOf(const Record &record)
{
    QSet<QString> tokens;
    const QString joined = QStringList{record.title, record.note, record.searchable, record.combined}.join(' ');
    for (const QString &found : indexWords(joined)) {
        const QString word = lower(found);
        const int length = graphemeCount(word);
        // Words of one or two characters get no token, which is why search goes through every
        // memory for such short terms.
        if (length < 3)
            continue;
        tokens.insert(word);
        // Prefixes of three to eight characters: "photographs" gives "pho" up to "photogra", six
        // in all, besides the whole word. For "anna" the longest prefix is the word itself, which
        // the set keeps once.
        for (int n = 3; n <= std::min(length, 8); ++n)
            tokens.insert(graphemePrefix(word, n).toString());
    }
    // Tags are entered whole, whatever their length and without prefixes, both bare and with '#'.
    // The second form is what a query for "#travel" looks up.
    for (const QString &tag : record.tags) {
        tokens.insert(tag);
        tokens.insert(QLatin1Char('#') + tag);
    }
    return tokens;
}

Library build(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
              const QHash<QUuid, QSet<QString>> &people)
{
    Library library;
    for (const VeskItem &item : items) {
        // For a repeated id the first memory wins, and the order of first appearance is the order
        // in which search scores.
        if (library.records.contains(item.id))
            continue;
        library.items.append(item);
        const Record record = recordOf(item, manualTags.value(item.id), people.value(item.id));
        library.records.insert(item.id, record);
        for (const QString &token : tokensOf(record))
            library.tokens[token].insert(item.id);
    }
    return library;
}

QVector<Result> search(const Library &library, const QString &searchText)
{
    const QString query = lowercased(trimmedWhitespace(searchText));
    if (query.isEmpty())
        return {};
    // Folded terms in the order typed, repeats included, so the last entry is the term that may
    // still be being typed.
    QStringList literal;
    for (const QString &term : whitespaceTerms(query))
        literal.append(folded(term));
    const QStringList expanded = QueryExpansion::expandedTerms(literal);
    const QString wholeQuery = folded(query);
    // Several distinct terms: each counts where a word starts; short words and stop words only whole, adding a
    // tenth, with no hint, listing nothing by themselves, and naming no tag.
    const bool several = QSet<QString>(literal.cbegin(), literal.cend()).size() > 1;
    const auto weak = [&](const QString &term) {
        return several && (graphemeCount(term) < 3 || isStopWord(term));
    };
    // The last term, while no memory holds it as a word, may still be being typed: any word it starts.
    const auto heldAsWord = [&](const QString &term) {
        return std::any_of(library.records.cbegin(), library.records.cend(),
                           [&](const Record &r) { return indexWords(r.combined).contains(term); });
    };
    // The cases are tried in this order: in "travel to" the last term is too short and must be a
    // whole word, even if no memory holds it and it might be unfinished.
    const auto reachOf = [&](const QString &term) {
        return !several                                        ? Reach::anywhere
               : weak(term)                                    ? Reach::wholeWord
               : term == literal.last() && !heldAsWord(term) ? Reach::wordStart
                                                               : Reach::wordForm;
    };
    // Sets of strings; each member kept as first typed.
    QStringList requested, plain;
    QSet<QString> requestedKeys, plainKeys;
    // Split from the same query as literal, so one index fits both. Tags are recognised by the
    // folded form, while hints show the typed one, accents included.
    const QStringList typed = whitespaceTerms(query);
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QString &key = literal[i];
        if (key.startsWith(QLatin1Char('#'))) {
            // A lone '#' names no tag, but it stays in literal and is looked for as text.
            if (graphemeCount(key) >= 2 && !requestedKeys.contains(key)) {
                requestedKeys.insert(key);
                requested.append(typed[i].mid(1));
            }
        } else if (!plainKeys.contains(key)) {
            plainKeys.insert(key);
            if (!weak(key))
                plain.append(typed[i]);
        }
    }

    // A term of five letters or more that nothing holds is looked for by the words one edit away from it, most
    // held first.
    QHash<QString, QStringList> closeWords;
    for (const QString &term : literal) {
        if (weak(term) || closeWords.contains(term) || term.startsWith(QLatin1Char('#')) || !isOneIndexWord(term))
            continue;
        int letters = 0;
        // Only letters count towards the five, so "2024" has none and is never replaced by a close
        // word.
        for (const char32_t c : term.toUcs4())
            letters += QChar::isLetter(c);
        bool held = false;
        QHash<QString, int> words;
        for (const Record &r : library.records) {
            // Being held inside a longer word or as a tag is enough to rule out close words: with
            // "photograph" in the library, "graph" is not treated as a slip.
            held = held || r.combined.contains(term) || r.tags.contains(term);
            const QStringList recordWords = indexWords(r.combined);
            // Made a set first, so each memory counts a word once and the number is that of
            // memories holding it.
            for (const QString &word : QSet<QString>(recordWords.cbegin(), recordWords.cend()))
                ++words[word];
        }
        if (letters < 5 || held)
            continue;
        QStringList close;
        for (auto it = words.cbegin(); it != words.cend(); ++it)
            if (oneEditApart(term, it.key()))
                close.append(it.key());
        // Ties are settled by the spelling, so the order does not depend on the hash, and the
        // first close word a memory holds is a fixed choice.
        std::sort(close.begin(), close.end(), [&](const QString &a, const QString &b) {
            return words[a] != words[b] ? words[a] > words[b] : compareCodePoints(a, b) < 0;
        });
        closeWords.insert(term, close);
    }

    // Candidates, for a query of one term: whole terms and their first eight characters; only whole-term hits
    // count against the fallback to every memory. A query of several terms scores every memory.
    QSet<QUuid> exact, widened;
    bool everyMemory = several;
    for (const QString &term : literal)
        everyMemory = everyMemory || graphemeCount(term) < 3;
    for (const QString &term : literal + expanded) {
        const int length = graphemeCount(term);
        if (length < 3)
            continue;
        exact.unite(library.tokens.value(term));
        widened.unite(library.tokens.value(graphemePrefix(term, 8).toString()));
    }
    // A requested tag counts as a whole-term hit, so it alone can keep the search from falling
    // back to every memory.
    for (const QString &tag : requested)
        exact.unite(library.tokens.value(folded(QLatin1Char('#') + tag)));
    everyMemory = everyMemory || exact.isEmpty();

    struct Scored
    {
        Result result;
        qint64 created;
    };
    QVector<Scored> scored;
    for (const VeskItem &item : library.items) {
        // This can hide hits inside words. With one memory holding the word "graph", a query for
        // it leaves out a memory that only has "photograph", whose tokens do not include "graph".
        // With no such word anywhere, exact is empty and both are scored.
        if (!everyMemory && !exact.contains(item.id) && !widened.contains(item.id))
            continue;
        const Record &r = library.records[item.id];
        double score = 0;
        bool listed = false;
        std::optional<QString> hint;
        // Only the first text offered is kept, so the order of the steps below ranks the hints:
        // tags, close words, people, title, note, contents.
        auto offer = [&](const QString &text) {
            if (!hint)
                hint = text;
        };
        for (const QString &tag : requested)
            if (r.tags.contains(folded(tag))) {
                score += 22;
                listed = true;
                offer(QStringLiteral("Matched #") + tag);
            }
        for (const QString &term : plain)
            if (r.tags.contains(folded(term))) {
                score += 5.5;
                listed = true;
                offer(QStringLiteral("Matched #") + term);
            }
        // A word close to a term lists the memory only with every other term that is not weak, itself or close.
        bool heldItself = false;
        int held = 0, strong = 0;
        // Goes through literal with its repeats, so a term typed twice scores twice, whereas a tag
        // scores once.
        for (const QString &literalTerm : literal) {
            QString term = literalTerm;
            Reach reach = reachOf(term);
            strong += reach != Reach::wholeWord;
            const auto heldSomewhere = [&](const QString &t, Reach in) {
                if (holds(r.title, t, in) || holds(r.note, t, in) || holds(r.searchable, t, in) || holds(r.combined, t, in))
                    return true;
                for (const QString &name : r.people)
                    if (holds(folded(name), t, in))
                        return true;
                return false;
            };
            const bool itself = heldSomewhere(term, reach);
            heldItself = heldItself || (itself && reach != Reach::wholeWord);
            // The close word replaces the term for this memory only and then scores at full
            // weight. Weak terms have no close words, so one that is not held is simply passed
            // over.
            if (!itself) {
                bool found = false;
                for (const QString &close : closeWords.value(literalTerm))
                    if (heldSomewhere(close, Reach::wordStart)) {
                        term = close;
                        reach = Reach::wordStart;
                        offer(QStringLiteral("Close to ") + close);
                        found = true;
                        break;
                    }
                if (!found)
                    continue;
            }
            const bool isWeak = reach == Reach::wholeWord;
            const double weight = isWeak ? 0.1 : 1.0;
            held += !isWeak;
            for (const QString &name : r.people)
                if (holds(folded(name), term, reach)) {
                    // Added once, however many people match. Names are also in the searchable and
                    // the combined text, so a single term found only in a name gets 12 + 3.5 + 2
                    // from these fields.
                    score += 12 * weight;
                    if (!isWeak) {
                        QString shown;
                        // A name where the term starts a word is preferred for the hint; failing
                        // that, the first name containing it anywhere is shown.
                        if (reach != Reach::anywhere)
                            for (const QString &n : r.people)
                                if (shown.isEmpty() && holdsByCharacters(folded(n), term, reach))
                                    shown = n;
                        for (const QString &n : r.people)
                            if (shown.isEmpty() && folded(n).contains(term))
                                shown = n;
                        offer(QStringLiteral("Contains ") + personDisplayName(shown));
                    }
                    break;
                }
            if (holds(r.title, term, reach)) {
                score += 6 * weight;
                if (!isWeak)
                    offer(QStringLiteral("Matched title"));
            }
            if (holds(r.note, term, reach)) {
                score += 4.5 * weight;
                if (!isWeak)
                    offer(QStringLiteral("Matched note"));
            }
            if (holds(r.searchable, term, reach)) {
                score += 3.5 * weight;
                if (!isWeak)
                    offer(item.kind == VeskKind::image ? QStringLiteral("Found in image")
                                                       : QStringLiteral("Found in contents"));
            }
            if (holds(r.combined, term, reach))
                score += 2 * weight;
        }
        // Take "lisbno harbour", with "lisbno" close to "lisbon". A memory with only "lisbon" has
        // held 1 of strong 2 and is not listed by this; one with only "harbour" is, through
        // heldItself.
        listed = listed || heldItself || (held > 0 && held == strong);
        // Where a word starts, the word it ends in fitting its last term.
        const Reach lastReach = reachOf(literal.last());
        const bool inTitle =
            several ? holdsByCharacters(r.title, wholeQuery, lastReach) : r.title.contains(wholeQuery);
        const bool inCombined =
            several ? holdsByCharacters(r.combined, wholeQuery, lastReach) : r.combined.contains(wholeQuery);
        // The title is part of the combined text, so only the larger bonus is given. For the
        // single term "lisbon" found just in a title, the sum is 6 + 2 + 8 = 16, related terms
        // aside. The phrase also lists a memory when all its terms are weak, as in "a n".
        if (inTitle) {
            score += 8;
            listed = true;
            offer(QStringLiteral("Matched title"));
        } else if (inCombined) {
            score += 4;
            listed = true;
        }
        const Reach relatedReach = several ? Reach::wordForm : Reach::anywhere;
        for (const QString &term : expanded) {
            // A related term that was also typed has been scored above and must not count twice.
            if (literal.contains(term))
                continue;
            const double before = score;
            if (holds(r.title, term, relatedReach))
                score += 2.1;
            if (holds(r.note, term, relatedReach))
                score += 1.8;
            if (holds(r.searchable, term, relatedReach))
                score += 1.6;
            if (holds(r.combined, term, relatedReach))
                score += 0.8;
            // Related terms can list a memory but offer no hint, so such a result may have none.
            listed = listed || score > before;
        }
        // Weak terms alone do not list: "to" as a word in the title adds 0.1 * (6 + 2) = 0.8, yet
        // the memory stays out unless something else lists it.
        if (listed && score > 0)
            scored.append({{item.id, score, hint}, item.createdAt.toMSecsSinceEpoch()});
    }

    // Higher first; scores less than 0.0001 apart count as equal, and then the newer comes first.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (std::abs(a.result.score - b.result.score) < 0.0001)
            return a.created > b.created;
        return a.result.score > b.result.score;
    });
    QVector<Result> results;
    for (const Scored &s : scored)
        results.append(s.result);
    return results;
}

QString differences(const VeskLexicalSnapshot &snapshot, const QVector<Result> &expected)
{
    // The score is printed with six significant digits, so tiny rounding differences between the
    // two sums do not count as a mismatch. The id is cut to eight characters to keep the report
    // readable.
    auto line = [](const QUuid &id, double score, const std::optional<QString> &hint) {
        return QString("%1 %2 %3").arg(id.toString(QUuid::WithoutBraces).left(8)).arg(score).arg(hint.value_or("-"));
    };
    QStringList got, want;
    for (const VeskLexicalSnapshot::Entry &entry : snapshot.ranked)
        got.append(line(entry.id, entry.score, snapshot.hintText(entry)));
    for (const Result &result : expected)
        want.append(line(result.id, result.score, result.hint));
    // Comparing the lists covers the number of results and their order as well. An empty string
    // means agreement, which is what the tests check for.
    if (got == want)
        return {};
    return QString("\n  fast:  %1\n  model: %2").arg(got.join(" | "), want.join(" | "));
}

} // namespace ReferenceSearch
