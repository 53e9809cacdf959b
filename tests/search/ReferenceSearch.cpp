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
    return canonical(lowercased(text));
}

bool has(const QString &text, const QString &term)
{
    return text.contains(canonical(term));
}

QStringList hashtagsOf(const QString &text)
{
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
    sortByCodePoints(names);
    const QString peopleText = names.join(QLatin1Char(' '));
    const QString fileName = item.filePath ? item.filePath->section(QLatin1Char('/'), -1) : QString();
    const QString raw = QStringList{item.title, item.searchableText, item.note, item.text.value_or(QString()),
                                    item.urlString.value_or(QString()), fileName, peopleText}
                            .join(QLatin1Char(' '));
    Record record;
    record.title = lower(item.title);
    record.note = lower(item.note);
    record.searchable = lower(nonEmptyJoined({item.searchableText, peopleText}));
    record.combined = lower(raw);
    for (const QString &tag : hashtagsOf(raw))
        record.tags.insert(tag);
    for (const QString &tag : manualTags)
        record.tags.insert(canonical(tag));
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
        if (length < 3)
            continue;
        tokens.insert(word);
        for (int n = 3; n <= std::min(length, 8); ++n)
            tokens.insert(graphemePrefix(word, n).toString());
    }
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
    const QStringList literal = whitespaceTerms(query);
    const QStringList expanded = QueryExpansion::expandedTerms(literal);
    // Sets of strings, equal under canonical equivalence; each member kept as first typed.
    QStringList requested, plain;
    QSet<QString> requestedKeys, plainKeys;
    for (const QString &term : literal) {
        const QString key = canonical(term);
        if (term.startsWith(QLatin1Char('#'))) {
            if (graphemeCount(term) >= 2 && !requestedKeys.contains(key)) {
                requestedKeys.insert(key);
                requested.append(term.mid(1));
            }
        } else if (!plainKeys.contains(key)) {
            plainKeys.insert(key);
            plain.append(term);
        }
    }

    // Candidates: whole terms and their first eight characters; only whole-term hits count against
    // the fallback to every memory.
    QSet<QUuid> exact, widened;
    bool everyMemory = false;
    for (const QString &term : literal)
        everyMemory = everyMemory || graphemeCount(term) < 3;
    for (const QString &term : literal + expanded) {
        const int length = graphemeCount(term);
        if (length < 3)
            continue;
        exact.unite(library.tokens.value(canonical(term)));
        widened.unite(library.tokens.value(canonical(graphemePrefix(term, 8).toString())));
    }
    for (const QString &tag : requested)
        exact.unite(library.tokens.value(canonical(QLatin1Char('#') + tag)));
    everyMemory = everyMemory || exact.isEmpty();

    struct Scored
    {
        Result result;
        qint64 created;
    };
    QVector<Scored> scored;
    for (const VeskItem &item : library.items) {
        if (!everyMemory && !exact.contains(item.id) && !widened.contains(item.id))
            continue;
        const Record &r = library.records[item.id];
        double score = 0;
        std::optional<QString> hint;
        auto offer = [&](const QString &text) {
            if (!hint)
                hint = text;
        };
        for (const QString &tag : requested)
            if (r.tags.contains(canonical(tag))) {
                score += 22;
                offer(QStringLiteral("Matched #") + tag);
            }
        for (const QString &term : plain)
            if (r.tags.contains(canonical(term))) {
                score += 5.5;
                offer(QStringLiteral("Matched #") + term);
            }
        for (const QString &term : literal) {
            for (const QString &name : r.people)
                if (has(canonical(name), term)) {
                    score += 12;
                    offer(QStringLiteral("Contains ") + personDisplayName(name));
                    break;
                }
            if (has(r.title, term)) {
                score += 6;
                offer(QStringLiteral("Matched title"));
            }
            if (has(r.note, term)) {
                score += 4.5;
                offer(QStringLiteral("Matched note"));
            }
            if (has(r.searchable, term)) {
                score += 3.5;
                offer(item.kind == VeskKind::image ? QStringLiteral("Found in image")
                                                   : QStringLiteral("Found in contents"));
            }
            if (has(r.combined, term))
                score += 2;
        }
        if (has(r.title, query)) {
            score += 8;
            offer(QStringLiteral("Matched title"));
        } else if (has(r.combined, query)) {
            score += 4;
        }
        for (const QString &term : expanded) {
            if (literal.contains(term))
                continue;
            if (has(r.title, term))
                score += 2.1;
            if (has(r.note, term))
                score += 1.8;
            if (has(r.searchable, term))
                score += 1.6;
            if (has(r.combined, term))
                score += 0.8;
        }
        if (score > 0)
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
    auto line = [](const QUuid &id, double score, const std::optional<QString> &hint) {
        return QString("%1 %2 %3").arg(id.toString(QUuid::WithoutBraces).left(8)).arg(score).arg(hint.value_or("-"));
    };
    QStringList got, want;
    for (const VeskLexicalSnapshot::Entry &entry : snapshot.ranked)
        got.append(line(entry.id, entry.score, snapshot.hintText(entry)));
    for (const Result &result : expected)
        want.append(line(result.id, result.score, result.hint));
    if (got == want)
        return {};
    return QString("\n  fast:  %1\n  model: %2").arg(got.join(" | "), want.join(" | "));
}

} // namespace ReferenceSearch
