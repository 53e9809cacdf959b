// Search over generated libraries of 1k, 10k and 100k memories, side by side with SQLite FTS5 (bm25, top 50)
// over the same texts and queries. The rebuild reports the bytes the built index holds per memory.
#include "platform/MemoryRelease.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskUsageSignals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Generates a library of memories for each size and loads it both into the search index and into
// an in-memory SQLite table, then times the same queries on the two. corpus() builds a library on
// first use and keeps it, so the benchmarks and the closing table in main share one index per
// size. Benchmarks that change that index must therefore bring it back to the library's items
// before they return. Besides the library's mean time they collect their own samples, from which
// percentile() takes the p95.
const char *kCommon[] = {"the", "and", "of", "to", "in", "for", "with", "on", "at", "from", "is", "was", "this",
                         "that", "we", "our", "my", "new", "day", "after", "before", "meeting", "notes", "plan"};
const char *kTopics[] = {"lisbon", "harbour", "receipt", "invoice", "budget", "recipe", "garden", "concert",
                         "birthday", "mountain", "beach", "sunset", "dog", "kitten", "wedding", "project",
                         "report", "photography", "museum", "train", "airport", "hotel", "dinner", "coffee"};
const char *kSyllables[] = {"ka", "lo", "ren", "ti", "mar", "sel", "vo", "dan", "pri", "es", "tor", "na", "gu",
                            "bel", "sha", "fen", "mo", "ril", "cas", "ut", "ber", "qui", "zo", "lan"};

// Items, tags, people and usage are filled first, and the index and the table are built from them.
// The benchmarks leave `items` unchanged, which is what lets them restore the index from it. `now`
// is fixed, so ages do not depend on the day of the run.
struct Corpus
{
    QVector<VeskItem> items;
    QHash<QUuid, QSet<QString>> tags;
    QHash<QUuid, QSet<QString>> people;
    std::vector<QString> vocabulary;
    std::unique_ptr<VeskSearchIndex> index;
    VeskUsageSignals usage;
    sqlite3 *db = nullptr;
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

// One draw decides the source: 30 % common words, 10 % topics and 60 % generated vocabulary. The
// topics are what most of the queries look for.
QString word(QRandomGenerator &random, const std::vector<QString> &vocabulary)
{
    const double u = random.generateDouble();
    if (u < 0.30)
        return kCommon[random.bounded(int(std::size(kCommon)))];
    if (u < 0.40)
        return kTopics[random.bounded(int(std::size(kTopics)))];
    // Zipf-like pick from the generated vocabulary.
    const double r = std::pow(random.generateDouble(), 2.2);
    // The power pulls picks towards the start of the list: a draw of 0.5 becomes about 0.218 and,
    // with 20,000 words, index 4352. Half of the picks thus fall in the first 22 %. The draw stays
    // below 1, so the index stays in range.
    return vocabulary[size_t(r * double(vocabulary.size() - 1))];
}

QString sentence(QRandomGenerator &random, const std::vector<QString> &vocabulary, int minWords, int maxWords)
{
    QStringList words;
    // bounded() excludes its limit, so the + 1 makes maxWords reachable: for 2 and 6 it adds 0 to
    // 4.
    const int n = minWords + int(random.bounded(maxWords - minWords + 1));
    for (int i = 0; i < n; ++i)
        words.append(word(random, vocabulary));
    if (!words.isEmpty())
        words[0][0] = words[0][0].toUpper();
    return words.join(' ');
}

// The map holds pointers, so a Corpus keeps its address and earlier references stay valid when
// another size is added.
Corpus &corpus(int size)
{
    static std::map<int, std::unique_ptr<Corpus>> cache;
    auto &slot = cache[size];
    if (slot)
        return *slot;
    slot = std::make_unique<Corpus>();
    Corpus &c = *slot;
    // Seeding with the size gives the same texts on each run, though the ids from createUuid
    // differ. All draws share this one sequence, so an added or removed draw changes everything
    // generated after it.
    QRandomGenerator random{quint32(size)};
    for (int i = 0; i < 20000; ++i) {
        QString w;
        // Two to four syllables. Only 24 * 24 = 576 pairs exist for roughly 6,700 two-syllable
        // words, so the vocabulary holds repeats, which makes those words more frequent.
        const int parts = 2 + int(random.bounded(3));
        for (int p = 0; p < parts; ++p)
            w += kSyllables[random.bounded(int(std::size(kSyllables)))];
        c.vocabulary.push_back(w);
    }
    for (int i = 0; i < size; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        const int kind = int(random.bounded(10));
        // Of ten equal draws, 0 to 4 are images, 5 and 6 texts, 7 and 8 files, and 9 a link.
        item.kind = kind < 5 ? VeskKind::image : kind < 7 ? VeskKind::text : kind < 9 ? VeskKind::file : VeskKind::url;
        item.title = sentence(random, c.vocabulary, 2, 6);
        if (random.bounded(2))
            item.note = sentence(random, c.vocabulary, 3, 30);
        if (item.kind == VeskKind::image && random.bounded(3))
            item.searchableText = sentence(random, c.vocabulary, 5, 120);
        if (item.kind == VeskKind::text)
            item.text = sentence(random, c.vocabulary, 10, 80);
        if (item.kind == VeskKind::url)
            item.urlString = "https://example.org/" + word(random, c.vocabulary) + "/" + word(random, c.vocabulary);
        if (item.kind == VeskKind::image || item.kind == VeskKind::file)
            item.filePath = "/home/user/.local/share/Vesk/items/" + QString::number(i) + "/"
                + word(random, c.vocabulary) + (item.kind == VeskKind::image ? ".jpg" : ".pdf");
        if (random.bounded(5) == 0)
            item.note += " #" + QString(kTopics[random.bounded(int(std::size(kTopics)))]);
        // Each memory has its own ten-minute slot: item 0 is 0 to 599 seconds old, item 1 is 600
        // to 1199. The list therefore runs strictly from newest to oldest, and 100,000 items reach
        // back about 694 days.
        item.createdAt = c.now.addSecs(-qint64(i) * 600 - qint64(random.bounded(600)));
        c.items.append(item);
        if (random.bounded(4) == 0) {
            QSet<QString> tags;
            // Draws one to three tags such as "dog3" out of 24 * 8 = 192. The set drops a repeat,
            // so a memory may end up with fewer than were drawn.
            for (int t = 1 + int(random.bounded(3)); t > 0; --t)
                tags.insert(QString(kTopics[random.bounded(int(std::size(kTopics)))]) + QString::number(random.bounded(8)));
            c.tags.insert(item.id, tags);
        }
        if (random.bounded(20) == 0)
            c.people.insert(item.id, {random.bounded(2) ? "Anna Maria" : "Carl"});
        // One memory in ten gets 1 to 12 selections spread over the 60 days before `now`.
        if (random.bounded(10) == 0)
            for (int s = 1 + int(random.bounded(12)); s > 0; --s)
                c.usage.recordSelection(item.id, c.now.addSecs(-qint64(random.bounded(60 * 86400))));
    }
    c.index = std::make_unique<VeskSearchIndex>();
    c.index->rebuild(c.items, c.tags, c.people);

    // The same texts in an FTS5 table.
    sqlite3_open(":memory:", &c.db);
    sqlite3_exec(c.db, "CREATE VIRTUAL TABLE docs USING fts5(title, note, body);", nullptr, nullptr, nullptr);
    // One transaction around all inserts; otherwise each insert would be a transaction of its own.
    sqlite3_exec(c.db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(c.db, "INSERT INTO docs(rowid, title, note, body) VALUES (?, ?, ?, ?);", -1, &insert, nullptr);
    for (int i = 0; i < c.items.size(); ++i) {
        const VeskItem &item = c.items[i];
        const QByteArray title = item.title.toUtf8(), note = item.note.toUtf8();
        // Everything that is neither title nor note goes into one column, tags included. File
        // paths and the names in `people` are not put into the table.
        const QByteArray body = (item.searchableText + ' ' + item.text.value_or(QString()) + ' '
                                 + item.urlString.value_or(QString()) + ' '
                                 + c.tags.value(item.id).values().join(' '))
                                    .toUtf8();
        sqlite3_bind_int64(insert, 1, i + 1);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which the arrays of this pass do not
        // outlive.
        sqlite3_bind_text(insert, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, note.constData(), int(note.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, body.constData(), int(body.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(c.db, "COMMIT;", nullptr, nullptr, nullptr);
    return c;
}

// `text` is what our search receives and `fts` the same request in FTS5's query language. There,
// bare words must all match, so alternatives are joined with OR, and a trailing * asks for a
// prefix.
struct Query
{
    const char *name;
    const char *text;
    const char *fts;
};
// A query's position here is the benchmark's second argument. sizesAndQueries takes the length
// from the array, so a new row is registered by itself.
const Query kQueries[] = {
    {"typical", "harbour", "harbour"},
    {"typical_two_terms", "lisbon receipt", "lisbon OR receipt"},
    {"prefix", "photogr", "photogr*"},
    {"expanded", "dog", "dog OR dogs OR puppy OR puppies OR canine OR pet"},
    {"one_letter", "a", "a*"},
    {"very_common", "the", "the"},
    // A long term no memory holds whole: only its first 8 characters start words, so the token index
    // cannot narrow the search.
    {"long_term", "photographers", "photographers"},
    // A sentence: its short words and stop words count only whole and list nothing; FTS5 is given its other words.
    {"sentence", "a place to stay near the harbour", "place OR stay OR near OR harbour"},
    // A name typed with an accent the library does not write (FTS5's tokenizer drops accents as well).
    {"accent", "lisb\u00f3n", "lisb\u00f3n"},
    // A typo: the term matches nothing and the words one edit away are found instead; FTS5, which knows no typos,
    // is given the word meant.
    {"typo", "harbuor", "harbour"},
};

// The statement is prepared on each call, so parsing the query is part of the measured time.
// bm25() gives better matches smaller values, hence the ascending order. `match` may be bound as
// SQLITE_STATIC because it outlives the statement.
int ftsSearch(sqlite3 *db, const char *match)
{
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM docs WHERE docs MATCH ? ORDER BY bm25(docs) LIMIT 50;", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, match, -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        ++rows;
    sqlite3_finalize(stmt);
    return rows;
}

// Takes a copy, so sorting leaves the caller's samples in order, and needs at least one sample.
// For 200 samples and p = 0.95 the index is 190, with nine larger samples behind it; the min()
// keeps p = 1 inside the vector.
double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(p * double(samples.size())))];
}

void BM_Rebuild(benchmark::State &state)
{
    Corpus &c = corpus(int(state.range(0)));
    // Where the heap size is not available both readings are 0, and the counter then shows 0.
    auto allocated = [] { return double(heapBytesInUse().value_or(0)); };
    double bytes = 0;
    for (auto _ : state) {
        VeskSearchIndex index;
        const double before = allocated();
        index.rebuild(c.items, c.tags, c.people);
        // Must be read while the index is alive, since it is destroyed at the end of each pass.
        // The counter reports the last pass.
        bytes = allocated() - before; // what the built index holds
        benchmark::DoNotOptimize(index.count());
    }
    state.counters["memories"] = double(c.items.size());
    state.counters["index_bytes_per_memory"] = bytes / double(c.items.size());
}

void BM_Lexical(benchmark::State &state)
{
    Corpus &c = corpus(int(state.range(0)));
    const Query &q = kQueries[state.range(1)];
    state.SetLabel(q.name);
    std::vector<double> samples;
    size_t results = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = VeskLexicalSearch::perform(*c.index, q.text, c.usage, c.now, {});
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        results = size_t(result.ids.size());
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["results"] = double(results);
}

void BM_Fts5(benchmark::State &state)
{
    Corpus &c = corpus(int(state.range(0)));
    const Query &q = kQueries[state.range(1)];
    state.SetLabel(q.name);
    std::vector<double> samples;
    int rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rows = ftsSearch(c.db, q.fts);
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["p95_ms"] = percentile(samples, 0.95);
    state.counters["rows"] = rows;
}

// One new memory, or one edited memory, in the library, then the current search again.
void BM_ChangeAndRerun(benchmark::State &state)
{
    Corpus &c = corpus(int(state.range(0)));
    const bool insert = state.range(1) == 0;
    // The second search is for a topic, for nothing at all or for the most ordinary word, so the
    // cost of a change is seen under three different result lists.
    const char *current = state.range(2) == 0 ? "harbour" : state.range(2) == 1 ? "" : "the";
    state.SetLabel(std::string(insert ? "insert" : "edit") + " + rerun '" + current + "'");
    QRandomGenerator random(7);
    std::vector<double> samples;
    QVector<QUuid> added;
    for (auto _ : state) {
        VeskItem item;
        QSet<QString> tags;
        if (insert) {
            item.id = QUuid::createUuid();
            item.title = sentence(random, c.vocabulary, 2, 6);
            // The added word makes each new memory a match for the "harbour" search that follows.
            item.note = sentence(random, c.vocabulary, 3, 20) + " harbour";
            item.createdAt = c.now;
            added.append(item.id);
        } else {
            // Works on a copy, so the edit reaches the index but not c.items.
            item = c.items[int(random.bounded(c.items.size()))];
            item.title = sentence(random, c.vocabulary, 2, 6);
            tags = c.tags.value(item.id);
            tags.insert("edited");
        }
        // The sample starts once the memory is made up, so p95 covers the index change and the
        // search only. The library's own mean includes the generation too.
        const auto start = std::chrono::steady_clock::now();
        c.index->upsert(item, tags, c.people.value(item.id));
        const auto result = VeskLexicalSearch::perform(*c.index, current, c.usage, c.now, {});
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(result.ids.size());
    }
    // The loop is over: restore the library untimed.
    for (const QUuid &id : added)
        c.index->remove(id);
    // Edited memories may have been changed several times, and c.items still has their first
    // state, so a rebuild brings all of them back.
    if (!insert)
        c.index->rebuild(c.items, c.tags, c.people);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}

void BM_Delete(benchmark::State &state)
{
    Corpus &c = corpus(int(state.range(0)));
    QRandomGenerator random(11);
    std::vector<double> samples;
    for (auto _ : state) {
        // This refers into c.items, which the removal from the index does not touch, so the same
        // memory can be put back below.
        const VeskItem &item = c.items[int(random.bounded(c.items.size()))];
        const auto start = std::chrono::steady_clock::now();
        c.index->remove(item.id);
        const auto result = VeskLexicalSearch::perform(*c.index, "harbour", c.usage, c.now, {});
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(result.ids.size());
        // Putting the memory back keeps the library at full size and lets a later draw pick the
        // same memory again. The sample has already been taken, so the pause matters only for the
        // library's mean.
        state.PauseTiming();
        c.index->upsert(item, c.tags.value(item.id), c.people.value(item.id));
        state.ResumeTiming();
    }
    c.index->rebuild(c.items, c.tags, c.people);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int size : {1000, 10000, 100000})
        b->Arg(size);
}
void sizesAndQueries(benchmark::internal::Benchmark *b)
{
    for (int size : {1000, 10000, 100000})
        for (int q = 0; q < int(std::size(kQueries)); ++q)
            b->Args({size, q});
}
// Here 0 stands for inserting and 1 for editing, as BM_ChangeAndRerun reads its second argument.
void changes(benchmark::internal::Benchmark *b)
{
    for (int size : {1000, 10000, 100000})
        for (int insert : {0, 1})
            for (int current : {0, 1, 2})
                b->Args({size, insert, current});
}

} // namespace

BENCHMARK(BM_Rebuild)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lexical)->Apply(sizesAndQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fts5)->Apply(sizesAndQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeAndRerun)->Apply(changes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Apply(sizes)->Unit(benchmark::kMillisecond);

// Enough that a p95 rests on ten samples of the tail rather than three, which one stray interrupt moves
// when a search takes microseconds.
constexpr int kSideBySideSamples = 200;

// The closing table uses the libraries the benchmarks have worked on, which is one more reason for
// those to restore the index. If a filter left a size out, corpus() builds it here.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // Side by side: p95 of the lexical stage against FTS5 bm25 top 50 on the same corpus and queries.
    std::printf("\n%-8s %-18s %10s %10s %10s %10s %8s\n", "library", "query", "ours_p50", "ours_p95", "fts5_p50",
                "fts5_p95", "ratio95");
    for (int size : {1000, 10000, 100000}) {
        Corpus &c = corpus(size);
        for (const Query &q : kQueries) {
            std::vector<double> ours, fts;
            // The two searches take turns within one pass, so a slow spell of the machine falls on
            // both.
            for (int i = 0; i < kSideBySideSamples; ++i) {
                auto start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(VeskLexicalSearch::perform(*c.index, q.text, c.usage, c.now, {}).ids.size());
                ours.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                start = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(ftsSearch(c.db, q.fts));
                fts.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            // The last column divides FTS5's p95 by ours, so 4 ms against 2 ms prints 2.00 and
            // values above 1 mean that ours is faster.
            std::printf("%-8d %-18s %10.4f %10.4f %10.4f %10.4f %8.2f\n", size, q.name, percentile(ours, 0.5),
                        percentile(ours, 0.95), percentile(fts, 0.5), percentile(fts, 0.95),
                        percentile(fts, 0.95) / percentile(ours, 0.95));
        }
    }
    benchmark::Shutdown();
    return 0;
}
