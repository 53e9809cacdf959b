// What search surfaces, side by side for each sentence model: the evaluation in tests/data/search-evaluation (a
// library of 319 memories and 165 queries with the memories a person would call related, and a held-out library of
// 120 memories and 140 queries that nothing is tuned on) searched through both stages as the store runs them, with
// each model's vectors; beside it what each model costs: the vector of one
// memory on one core, the launch backfill of 100k memories, the deep stage over 100k memories (p95 of the
// whole-library path) and the resident memory 100k vectors and the model take. The models:
//   today   the word-vector model as shipped before (sentence-sif-v1.bin)
//   A       the same with the map fitted to the search's scale (sentence-sif-v1.map)
//   B       the sentence encoder with its fitted map (sentence-encoder-v1.bin), multiplying in 8 bits where it can
//   B32     the same multiplying in 32 bits
//   words   no sentence model: what the lexical stage surfaces alone
// Goals, on the held-out part: queries with no related memory surface nothing >= 95 %, the first related memory
// among the first 3 >= 90 %, of the first 10 results shown >= 60 % related; <= 2 ms per memory, deep stage p95 at
// 100k <= 25 ms, <= 30 MB over today.
#include "platform/ModelFiles.h"
#include "platform/SentenceEmbedder.h"
#include "platform/TransformerSentenceEmbedder.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskUsageSignals.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QtConcurrent>
#include <QtEndian>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>

namespace {

// Reads the evaluation's memories and queries from tab-separated files, turns the memories into
// library items and ranks every query for one model, counting which results belong to the query.
// evaluation() keeps both parts after the first read, so all models are judged on the same data.
// measureQuality builds its index and vector table anew for each model and part, so nothing
// carries over between them. measureCosts loads its own copy of the model and works mostly on
// generated texts and vectors. BM_SearchQuality chooses model and part, runs these two and hands
// the numbers to the counters and the printed report.
struct EvalMemory
{
    QString id, kind, title, text;
    QSet<QString> subjects;
};

// `related` holds ids of EvalMemory. An empty set is meaningful: the right answer to such a query
// is no result at all.
struct EvalQuery
{
    QString text, kind;
    QSet<QString> related;
};

struct Evaluation
{
    std::vector<EvalMemory> memories;
    std::vector<EvalQuery> queries;
};

// Blank lines and lines that begin with '#' are dropped. A file that cannot be opened gives an
// empty list, which BM_SearchQuality later notices as a part without queries.
QStringList dataLines(const QString &name)
{
    QFile file(QStringLiteral(NOLVARIS_SOURCE_DIR "/tests/data/search-evaluation/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            lines.append(line);
    return lines;
}

// The two parts of the evaluation: the one search is developed on, and the held-out one nothing is tuned on.
enum class Part { development, heldOut };

// A memory line has five fields (id, kind, subjects, title, text) and a query line four (text,
// kind, subjects, corrections). A line with another number of fields is passed over without a
// message, so a missing tab makes a memory or query disappear from the counts.
Evaluation readEvaluation(const QString &memoriesFile, const QString &queriesFile)
{
    Evaluation out;
    for (const QString &line : dataLines(memoriesFile)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 5)
            continue;
        const QStringList subjects = f[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The struct's order differs from the file's: title and text come before the subjects. A
        // text keeps to one line in the file, so its written \n is turned into a real line break
        // here.
        out.memories.push_back({f[0], f[1], f[3], QString(f[4]).replace(QStringLiteral("\\n"), QStringLiteral("\n")),
                                QSet<QString>(subjects.begin(), subjects.end())});
    }
    for (const QString &line : dataLines(queriesFile)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() != 4)
            continue;
        EvalQuery q{f[0], f[1], {}};
        const QStringList wanted = f[2].split(QLatin1Char(','), Qt::SkipEmptyParts);
        // One shared subject is enough to relate a memory to the query. With the subjects field
        // empty nothing matches, and the query expects silence unless a correction adds a memory.
        for (const EvalMemory &m : out.memories)
            for (const QString &s : wanted)
                if (m.subjects.contains(s))
                    q.related.insert(m.id);
        // Corrections come after the subjects and so override them: an entry that starts with '+'
        // adds the id behind it, and one with any other first character removes it.
        for (const QString &extra : f[3].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (extra.startsWith(QLatin1Char('+')))
                q.related.insert(extra.mid(1));
            else
                q.related.remove(extra.mid(1));
        }
        out.queries.push_back(q);
    }
    return out;
}

// Both parts are read on the first call, whichever one is asked for.
const Evaluation &evaluation(Part part = Part::development)
{
    static const Evaluation development = readEvaluation(QStringLiteral("memories.tsv"), QStringLiteral("queries.tsv"));
    static const Evaluation heldOut =
        readEvaluation(QStringLiteral("heldout-memories.tsv"), QStringLiteral("heldout-queries.tsv"));
    return part == Part::heldOut ? heldOut : development;
}

// A memory as the library holds it: a note's text, a picture's or document's read text, a link's address.
VeskItem itemOf(const EvalMemory &m, const QDateTime &now, int position)
{
    VeskItem item;
    // A name-based UUID gives a memory the same id on every run and for every model.
    item.id = QUuid::createUuidV5(QUuid(), m.id);
    item.title = m.title;
    // Memories lie a day apart when the caller passes their index: position 0 is 200 days old and
    // position 318 is 518 days old.
    item.createdAt = now.addDays(-200 - position);
    if (m.kind == QLatin1String("note")) {
        item.kind = VeskKind::text;
        item.text = m.text;
        item.searchableText = m.text;
    } else if (m.kind == QLatin1String("link")) {
        item.kind = VeskKind::url;
        // The first line of a link's text is its address; the whole text, address included, stays
        // searchable.
        item.urlString = m.text.section(QLatin1Char('\n'), 0, 0);
        item.searchableText = m.text;
    } else {
        // Any kind other than note, link and picture becomes a file.
        item.kind = m.kind == QLatin1String("picture") ? VeskKind::image : VeskKind::file;
        item.filePath = QStringLiteral("/library/Items/%1/%2.%3")
                            .arg(m.id, m.id, item.kind == VeskKind::image ? QStringLiteral("jpg") : QStringLiteral("pdf"));
        item.searchableText = m.text;
    }
    return item;
}

// The word-vector model with a fitted map: each vector centred, multiplied by the map and kept on 8-bit steps.
class MappedSentenceEmbedder : public SentenceEmbedder
{
public:
    // The file starts with "NMAP"; bytes 8 to 11 hold the input length and 12 to 15 the output
    // length, both little-endian. After these 16 bytes come one mean per input and then the map,
    // as 4-byte floats. A missing inner model, an unreadable file or a mismatch gives null, so the
    // caller must check.
    static std::shared_ptr<MappedSentenceEmbedder> load(std::shared_ptr<const SentenceEmbedder> inner, const QString &path)
    {
        QFile file(path);
        if (!inner || !file.open(QIODevice::ReadOnly))
            return nullptr;
        const QByteArray bytes = file.readAll();
        if (bytes.size() < 16 || !bytes.startsWith("NMAP"))
            return nullptr;
        const quint32 in = qFromLittleEndian<quint32>(bytes.constData() + 8);
        const quint32 out = qFromLittleEndian<quint32>(bytes.constData() + 12);
        // The input length must be that of the inner model's vectors, and the file must have
        // exactly the size its header implies: for 2 inputs and 3 outputs 16 + 4 * (2 + 6) = 48
        // bytes. The loop below relies on this to stay within the bytes.
        if (in != quint32(inner->dimensions()) || qsizetype(16 + 4 * (in + in * out)) != bytes.size())
            return nullptr;
        auto mapped = std::make_shared<MappedSentenceEmbedder>();
        mapped->m_inner = std::move(inner);
        mapped->m_in = int(in);
        mapped->m_out = int(out);
        // The first `in` floats are the means; all that follow belong to the map.
        for (quint32 i = 0; i < in + in * out; ++i)
            (i < in ? mapped->m_mean : mapped->m_map).push_back(qFromLittleEndian<float>(bytes.constData() + 16 + 4 * i));
        return mapped;
    }
    // A name of its own keeps these vectors apart from the inner model's, which lie in another
    // space and may have another length.
    QString modelIdentifier() const override { return m_inner->modelIdentifier() + QStringLiteral("-mapped"); }
    bool isAvailable() const override { return true; }
    int dimensions() const override { return m_out; }
    // Gives nothing when the inner model has no vector for the text, or when the mapped vector has
    // no length to divide by.
    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        const auto v = m_inner->vector(text);
        if (!v)
            return std::nullopt;
        std::vector<double> y(size_t(m_out), 0.0);
        // The map is stored input by input: the weight from input i to output j is at i * m_out +
        // j, so with 3 outputs input 1 reaches output 2 at index 5.
        for (int i = 0; i < m_in; ++i)
            for (int j = 0; j < m_out; ++j)
                y[size_t(j)] += ((*v)[size_t(i)] - m_mean[size_t(i)]) * m_map[size_t(i) * size_t(m_out) + size_t(j)];
        double largest = 0, length = 0;
        for (const double x : y)
            length += x * x;
        length = std::sqrt(length);
        // Written as a negation so that NaN is turned away along with zero.
        if (!(length > 0))
            return std::nullopt;
        for (double &x : y) {
            // Scaling to unit length comes first, so that the largest value, and with it the step,
            // is taken from the scaled vector.
            x /= length;
            largest = std::max(largest, std::fabs(x));
        }
        // Each value moves to the nearest multiple of the step: with a step of 0.005, 0.0123
        // becomes 2 * 0.005 = 0.010. The length may then differ slightly from 1.
        const double step = eightBitStep(largest);
        for (double &x : y)
            x = double(std::lround(x / step)) * step;
        return y;
    }

private:
    std::shared_ptr<const SentenceEmbedder> m_inner;
    int m_in = 0, m_out = 0;
    std::vector<double> m_mean, m_map;
};

// `load` may return null. For "words" that is the intended result; for the others it means that
// the model could not be loaded.
struct Candidate
{
    const char *name;
    // Loads a fresh copy of the model, so what it takes in memory is measured from nothing.
    std::function<std::shared_ptr<const SentenceEmbedder>()> load;
};

std::shared_ptr<const SentenceEmbedder> wordVectors()
{
    return SifSentenceEmbedder::load(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)));
}

std::shared_ptr<const SentenceEmbedder> encoder(TransformerSentenceEmbedder::Precision precision)
{
    return TransformerSentenceEmbedder::load(ModelFiles::locate(QString::fromLatin1(TransformerSentenceEmbedder::fileName)),
                                            precision);
}

// The position in this list is the benchmark's first argument, so the registered range must change
// with it. BM_SearchQuality recognises "words" by its name.
const std::vector<Candidate> &candidates()
{
    static const std::vector<Candidate> all{
        {"today", wordVectors},
        {"A", [] { return MappedSentenceEmbedder::load(wordVectors(), ModelFiles::locate(QStringLiteral("sentence-sif-v1.map"))); }},
        {"B", [] { return encoder(TransformerSentenceEmbedder::Precision::fastest); }},
        {"B32", [] { return encoder(TransformerSentenceEmbedder::Precision::exact); }},
        {"words", [] { return std::shared_ptr<const SentenceEmbedder>(); }},
    };
    return all;
}

// Counts the processor time of the calling thread alone. Waiting and other programs do not add to
// it, but neither does work done on other threads, so it cannot time the run over eight threads.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The kernel gives the value in kB, so a line with 204800 kB returns 200. Without /proc the result
// is 0, and the differences taken from it are 0 as well.
double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Texts of a generated library of the launch benchmark's kind: mostly short notes and titles, some long documents.
QStringList generatedTexts(int count)
{
    static const char *words[] = {"the", "and", "of", "to", "in", "for", "with", "on", "at", "from", "is", "was",
                                  "this", "that", "we", "our", "my", "new", "day", "after", "before", "meeting",
                                  "notes", "plan", "lisbon", "harbour", "receipt", "invoice", "budget", "recipe",
                                  "garden", "concert", "birthday", "mountain", "beach", "sunset", "dog", "kitten",
                                  "wedding", "project", "report", "photography", "museum", "train", "airport"};
    static const char *syllables[] = {"ka", "lo", "ren", "ti", "mar", "sel", "vo", "dan", "pri", "es", "tor", "na",
                                      "gu", "bel", "sha", "fen", "mo", "ril", "cas", "ut", "ber", "qui", "zo", "lan"};
    // The fixed seed gives every model the same texts, so their times can be compared.
    QRandomGenerator random(20260101);
    const auto word = [&]() -> QString {
        if (random.generateDouble() < 0.4)
            return QLatin1String(words[random.bounded(int(std::size(words)))]);
        QString w;
        for (int p = 2 + int(random.bounded(3)); p > 0; --p)
            w += QLatin1String(syllables[random.bounded(int(std::size(syllables)))]);
        return w;
    };
    // Three draws less 1.5 give a value between -1.5 and 1.5 that gathers around 0, and the
    // exponential turns it into a factor between about 0.12 and 8.2. Half of the lengths thus fall
    // on each side of the median: for 20 they run from 2 to 163 words.
    const auto length = [&](int median, int most) {
        const double u = random.generateDouble() + random.generateDouble() + random.generateDouble() - 1.5;
        return std::clamp(int(double(median) * std::exp(u * 1.4)), 1, most);
    };
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        const quint32 kind = random.bounded(20);
        // Of twenty draws, 0 to 8 are notes around 20 words, 9 to 11 titles of 2 to 9 words, and
        // 12 to 19 longer texts around 30 words.
        const int n = kind < 9 ? length(20, 1500) : kind < 12 ? 2 + int(random.bounded(8)) : length(30, 3000);
        QStringList parts;
        for (int w = 0; w < n; ++w)
            parts.append(word());
        texts.append(parts.join(QLatin1Char(' ')));
    }
    return texts;
}

struct Quality
{
    // Shares from 0 to 1 with different bases: `silent` over the queries that expect nothing,
    // `firstThree` over those with related memories, and `relatedShare` over all results surfaced.
    double silent = 0, firstThree = 0, relatedShare = 0;
    // Of the first 10 results shown (fewer when fewer are shown), over every query, how many are related.
    double firstTenRelated = 0;
    // These counts are the bases of the shares, kept so that the report can show how much each
    // share rests on.
    int surfaced = 0, noneQueries = 0, relatedQueries = 0, firstTenShown = 0;
    // Per kind of query: queries, and those answered well (silent for none, a related memory among the first 3 else).
    std::map<QString, std::pair<int, int>> byKind;
    // Results with no lexical score, surfaced by meaning alone, and how many of them are related.
    int byMeaning = 0, relatedByMeaning = 0;
    QStringList noisiest, unsilent, missed;
};

// With a null model no memory and no query gets a vector, so the ranking has only the lexical
// snapshot to go by. The caller must make sure that the part has been read; an empty one would
// give shares that mean nothing.
Quality measureQuality(const SentenceEmbedder *model, Part part)
{
    const Evaluation &e = evaluation(part);
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    QVector<VeskItem> items;
    // The ranking returns the items' UUIDs while the queries name evaluation ids, so each result
    // is translated through this map before it is judged.
    QHash<QUuid, QString> evalIds;
    for (size_t i = 0; i < e.memories.size(); ++i) {
        items.append(itemOf(e.memories[i], now, int(i)));
        evalIds.insert(items.last().id, e.memories[i].id);
    }
    VeskSearchIndex index;
    index.rebuild(items, {}, {});
    SentenceVectorTable table;
    // A memory without prepared text, or one the model gives no vector for, is left out of the
    // table and can then be found by its words only.
    for (const VeskItem &item : std::as_const(items))
        if (const auto prepared = SemanticEmbeddingEngine::preparedText(VeskStore::embeddingText(item)))
            if (const auto v = model ? model->vector(*prepared) : std::nullopt)
                table.set(item.id, QVector<double>(v->begin(), v->end()));
    VeskUsageSignals usage;
    Quality q;
    int silent = 0, firstThree = 0, related = 0, firstTenRelated = 0;
    std::vector<std::pair<int, QString>> noise;
    for (const EvalQuery &query : e.queries) {
        // The text embedded below is the snapshot's own query, so both stages work from the same
        // wording.
        const VeskLexicalSnapshot snapshot = VeskLexicalSearch::snapshot(index, query.text);
        std::optional<QVector<double>> vector;
        if (const auto prepared = SemanticEmbeddingEngine::preparedText(snapshot.query))
            if (const auto v = model ? model->vector(*prepared) : std::nullopt)
                vector = QVector<double>(v->begin(), v->end());
        // No selections are recorded in `usage`, so past choices cannot favour a memory and the
        // outcome depends on texts, vectors and dates.
        const VeskDeepSearch::Input input{index, snapshot, vector, table, usage, now, {}, std::nullopt};
        const VeskDeepResult result = *VeskDeepSearch::rank(input);
        // The memories the lexical stage ranked. A result outside this set was brought in by its
        // vector alone, which is how byMeaning is counted.
        QSet<QUuid> lexical;
        for (const auto &entry : snapshot.ranked)
            lexical.insert(index.idOf(entry.slot));
        int relatedHere = 0, meaningHere = 0;
        for (const QUuid &id : result.ids) {
            const bool isRelated = query.related.contains(evalIds.value(id));
            relatedHere += isRelated;
            if (!lexical.contains(id)) {
                ++meaningHere;
                ++q.byMeaning;
                q.relatedByMeaning += isRelated;
            }
        }
        q.surfaced += int(result.ids.size());
        related += relatedHere;
        // Results are pooled over all queries, not averaged per query: one that shows 4 results
        // with 3 related adds 4 to the base and 3 to the hits, and one that shows none adds
        // nothing.
        for (qsizetype i = 0; i < std::min<qsizetype>(10, result.ids.size()); ++i) {
            ++q.firstTenShown;
            firstTenRelated += query.related.contains(evalIds.value(result.ids[i]));
        }
        auto &kind = q.byKind[query.kind];
        ++kind.first;
        // A query that expects nothing is answered well only by an empty list; a single result
        // already counts against it.
        if (query.related.isEmpty()) {
            ++q.noneQueries;
            silent += result.ids.isEmpty();
            kind.second += result.ids.isEmpty();
            if (!result.ids.isEmpty())
                q.unsilent.append(QStringLiteral("%1 (%2 by words, %3 by meaning)")
                                      .arg(query.text)
                                      .arg(result.ids.size() - meaningHere)
                                      .arg(meaningHere));
        } else {
            ++q.relatedQueries;
            // One related memory among the first three is enough, and further ones add nothing. If
            // fewer than three are shown, only those are looked at.
            bool found = false;
            for (qsizetype i = 0; i < std::min<qsizetype>(3, result.ids.size()); ++i)
                found = found || query.related.contains(evalIds.value(result.ids[i]));
            firstThree += found;
            kind.second += found;
            if (!found)
                q.missed.append(query.text);
        }
        // Noise is the number of unrelated results. For a query that expects nothing, that is all
        // of them.
        noise.emplace_back(int(result.ids.size()) - relatedHere, query.text);
        // NOLVARIS_QUALITY_DETAIL=1: each query's first ten results, related ones marked with '*'.
        if (qEnvironmentVariableIsSet("NOLVARIS_QUALITY_DETAIL")) {
            QStringList shown;
            for (qsizetype i = 0; i < std::min<qsizetype>(10, result.ids.size()); ++i) {
                const QString id = evalIds.value(result.ids[i]);
                // Results carry only ids, so the title is looked up for the printed line; an id
                // that is not found prints without one.
                const auto memory = std::find_if(e.memories.cbegin(), e.memories.cend(),
                                                 [&](const EvalMemory &m) { return m.id == id; });
                shown.append(QStringLiteral("%1%2 %3 (%4%5)")
                                 .arg(query.related.contains(id) ? QStringLiteral("*") : QString(), id,
                                      memory == e.memories.cend() ? QString() : memory->title)
                                 .arg(result.scores.value(i), 0, 'f', 1)
                                 .arg(lexical.contains(result.ids[i]) ? QString() : QStringLiteral(" meaning")));
            }
            std::printf("  [%s] %s: %lld shown: %s\n", qPrintable(query.kind), qPrintable(query.text),
                        qlonglong(result.ids.size()), qPrintable(shown.join(QStringLiteral(" | "))));
        }
    }
    // The max() keeps a part without such queries from dividing by zero; the share is then 0.
    q.silent = double(silent) / std::max(1, q.noneQueries);
    q.firstThree = double(firstThree) / std::max(1, q.relatedQueries);
    // With nothing surfaced no result is wrong, so the share is 1. A model that never shows
    // anything would score full marks here, and only firstThree reveals it, so read the shares
    // together.
    q.relatedShare = q.surfaced ? double(related) / q.surfaced : 1.0;
    q.firstTenRelated = q.firstTenShown ? double(firstTenRelated) / q.firstTenShown : 1.0;
    // Sorted with the most unrelated results first. Five queries are listed whenever there are
    // that many, so a good model's list may end with zeros.
    std::sort(noise.begin(), noise.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; i < std::min<size_t>(5, noise.size()); ++i)
        q.noisiest.append(QStringLiteral("%1 (%2)").arg(noise[i].second).arg(noise[i].first));
    return q;
}

// Both backfill times are scaled up from a sample, and the two sizes in MB are differences of the
// process's resident memory, so they also take in whatever else the process allocated in between.
struct Costs
{
    double msPerMemory = 0, msLongMemory = 0, backfillSerialSeconds = 0, backfillEightThreadsSeconds = 0;
    double deepP95Ms = 0, vectorsMB = 0, modelMB = 0;
};

// The order of steps carries the memory figures: a reading before the model is loaded, one after
// it has embedded on a single thread, and only then the thread pool and the large table. The
// loaded model is used without a check, so the caller must know that it loads.
Costs measureCosts(const Candidate &candidate)
{
    Costs c;
    const double rssBefore = residentMB();
    const std::shared_ptr<const SentenceEmbedder> loaded = candidate.load();
    const SentenceEmbedder &model = *loaded;
    const Evaluation &e = evaluation();
    QStringList texts;
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // Texts are prepared ahead of the timing, so msPerMemory is the model's work alone, whereas
    // the backfill below includes the preparation.
    for (size_t i = 0; i < e.memories.size(); ++i)
        if (const auto prepared = SemanticEmbeddingEngine::preparedText(VeskStore::embeddingText(itemOf(e.memories[i], now, 0))))
            texts.append(*prepared);
    // The best of three rounds counts, because the first also pays for touching the model's pages
    // and any round may be disturbed.
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const double started = threadSeconds();
        for (const QString &text : std::as_const(texts))
            benchmark::DoNotOptimize(model.vector(text));
        best = std::min(best, (threadSeconds() - started) / texts.size());
    }
    c.msPerMemory = best * 1000;
    // Seven words repeated 40 times make 280 words, given to the model without preparation.
    const QString longText = QStringLiteral("the quarterly report on the harbour project ").repeated(40);
    const double started = threadSeconds();
    for (int i = 0; i < 5; ++i)
        benchmark::DoNotOptimize(model.vector(longText));
    c.msLongMemory = (threadSeconds() - started) / 5 * 1000;

    // The launch backfill of 100k memories, from a sample of 2,000 of the launch benchmark's kind: one after another
    // on the engine's thread, as the store does it, and spread over eight threads.
    const QStringList sample = generatedTexts(2000);
    double serial = 0;
    {
        const double t0 = threadSeconds();
        for (const QString &text : sample)
            benchmark::DoNotOptimize(model.vector(*SemanticEmbeddingEngine::preparedText(text)));
        serial = threadSeconds() - t0;
    }
    // 100,000 memories are 50 samples of 2,000, so 0.8 seconds for the sample is reported as 40.
    c.backfillSerialSeconds = serial * 50;
    // What the model holds once it has embedded on one thread: its pages in use and its working memory.
    c.modelMB = residentMB() - rssBefore;
    // All eight threads call the same model object, so its vector() must allow calls at the same
    // time.
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // Wall time is needed here because threadSeconds() would see only the calling thread.
    // blockingMap returns when the last text is done, so the reading covers the whole sample.
    QElapsedTimer wall;
    wall.start();
    QtConcurrent::blockingMap(&pool, sample, [&model](const QString &text) {
        benchmark::DoNotOptimize(model.vector(*SemanticEmbeddingEngine::preparedText(text)));
    });
    c.backfillEightThreadsSeconds = double(wall.nsecsElapsed()) / 1e9 * 50;

    // 100k memories' vectors of this model's length, near 24 topic directions, as the deep benchmark makes them.
    const int dims = model.dimensions();
    // Seeded with the vector length, so models with vectors of equal length are measured on
    // identical tables.
    QRandomGenerator random{quint32(dims)};
    std::vector<QVector<double>> topics(24);
    for (auto &t : topics) {
        t.resize(dims);
        for (double &x : t)
            x = random.generateDouble() * 2 - 1;
    }
    QVector<VeskItem> items;
    std::vector<QUuid> ids(100000);
    for (QUuid &id : ids)
        id = QUuid::createUuid();
    QVector<double> v(dims);
    // Read after the ids are allocated, so that their memory is not counted as the table's.
    const double rssTable = residentMB();
    auto table = std::make_unique<SentenceVectorTable>();
    // As the launch reads them: room for every row first.
    table->reserveRows(100000, dims);
    for (const QUuid &id : ids) {
        const auto &topic = topics[size_t(random.bounded(24))];
        // Each coordinate lies within 0.55 of the topic's: around 0.2 it falls between -0.35 and
        // 0.75. The memories therefore form 24 loose groups rather than an even cloud.
        for (int d = 0; d < dims; ++d)
            v[d] = (random.generateDouble() * 2 - 1) * 0.55 + topic[d];
        table->set(id, v);
    }
    // Read before the items and the index are built, which take memory of their own.
    c.vectorsMB = residentMB() - rssTable;
    for (const QUuid &id : ids) {
        VeskItem item;
        item.id = id;
        item.title = QStringLiteral("note %1").arg(items.size());
        item.createdAt = now.addSecs(-qint64(random.bounded(400 * 86400)));
        items.append(item);
    }
    VeskSearchIndex index;
    index.rebuild(items, {}, {});
    VeskUsageSignals usage;
    // All titles read "note" and a number, so this word occurs in none of them and the vectors
    // decide what is found.
    const VeskLexicalSnapshot snapshot = VeskLexicalSearch::snapshot(index, QStringLiteral("quayside"));
    // The query is itself a topic direction, so about 100,000 / 24, or some 4,200, memories were
    // made around it.
    const std::optional<QVector<double>> query = topics[1];
    std::vector<double> runs;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer timer;
        timer.start();
        const VeskDeepSearch::Input input{index, snapshot, query, *table, usage, now, {}, std::nullopt};
        benchmark::DoNotOptimize(VeskDeepSearch::rank(input));
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    // With 40 runs the index is 38, the second slowest, so a single stray run does not set the
    // figure.
    c.deepP95Ms = runs[size_t(double(runs.size()) * 0.95)];
    return c;
}

// One line per part and model: the shares, then what went wrong by name.
void printQuality(const char *name, const QString &model, Part part, const Quality &q)
{
    QStringList kinds;
    for (const auto &[kind, counts] : q.byKind)
        kinds.append(QStringLiteral("%1 %2/%3").arg(kind).arg(counts.second).arg(counts.first));
    // Each qPrintable() points into a temporary string that lasts until the end of this call, so
    // the pointers must not be stored and printed later.
    std::printf("%-6s %-9s %-24s silent %5.1f %% | first 3 %5.1f %% | first 10 related %5.1f %% of %d | related %5.1f %% "
                "of %d (by meaning alone %5.1f %% of %d)\n  by kind: %s\n  noisiest: %s\n  not silent: %s\n"
                "  no related memory among the first 3: %s\n",
                name, part == Part::heldOut ? "held-out" : "dev", qPrintable(model), 100 * q.silent, 100 * q.firstThree,
                100 * q.firstTenRelated, q.firstTenShown, 100 * q.relatedShare, q.surfaced,
                100.0 * q.relatedByMeaning / std::max(1, q.byMeaning), q.byMeaning, qPrintable(kinds.join(", ")),
                qPrintable(q.noisiest.join(", ")), qPrintable(q.unsilent.join(", ")), qPrintable(q.missed.join(", ")));
}

// The shares become percentages here; Quality itself keeps them between 0 and 1.
void setQualityCounters(benchmark::State &state, const Quality &q)
{
    state.counters["none_silent_pct"] = 100 * q.silent;
    state.counters["first3_pct"] = 100 * q.firstThree;
    state.counters["first10_related_pct"] = 100 * q.firstTenRelated;
    state.counters["related_pct"] = 100 * q.relatedShare;
    state.counters["surfaced"] = q.surfaced;
}

// Arguments: the model, and the part (0 development, 1 held-out). The costs are measured with the development part.
void BM_SearchQuality(benchmark::State &state)
{
    const Candidate &candidate = candidates()[size_t(state.range(0))];
    const Part part = state.range(1) ? Part::heldOut : Part::development;
    const std::shared_ptr<const SentenceEmbedder> model = candidate.load();
    // A missing model is expected for this entry only. It is handled before the check below, which
    // would otherwise report it as an error.
    if (!model && QLatin1String(candidate.name) == QLatin1String("words")) {
        // The lexical stage alone: what no model surfaces.
        Quality q;
        for (auto _ : state)
            q = measureQuality(nullptr, part);
        state.SetLabel("the lexical stage alone");
        setQualityCounters(state, q);
        printQuality(candidate.name, QStringLiteral("(no sentence vectors)"), part, q);
        return;
    }
    // Stops before the timed loop. An evaluation that could not be read ends here too, instead of
    // producing shares over no queries.
    if (!model || !model->isAvailable() || evaluation(part).queries.empty()) {
        state.SkipWithError("model files or the evaluation missing: run scripts/fetch-models");
        return;
    }
    Quality q;
    // Stays empty for the held-out part, and the cost counters and the cost line are then left
    // out.
    std::optional<Costs> c;
    for (auto _ : state) {
        // The costs belong to the model and not to the part, so they are measured once. They run
        // inside the timed loop, which makes the time shown for a development row that of both
        // measurements.
        if (part == Part::development)
            c = measureCosts(candidate);
        q = measureQuality(model.get(), part);
    }
    state.SetLabel(QStringLiteral("%1 %2").arg(QLatin1String(candidate.name), model->modelIdentifier()).toStdString());
    setQualityCounters(state, q);
    state.counters["by_meaning_related_pct"] = 100.0 * q.relatedByMeaning / std::max(1, q.byMeaning);
    printQuality(candidate.name, model->modelIdentifier(), part, q);
    if (!c)
        return;
    state.counters["ms_per_memory"] = c->msPerMemory;
    state.counters["ms_128_pieces"] = c->msLongMemory;
    state.counters["backfill_100k_s"] = c->backfillSerialSeconds;
    state.counters["backfill_100k_8threads_s"] = c->backfillEightThreadsSeconds;
    state.counters["deep_100k_p95_ms"] = c->deepP95Ms;
    state.counters["vectors_100k_MB"] = c->vectorsMB;
    state.counters["model_MB"] = c->modelMB;
    std::printf("  costs: %.2f ms/memory (%.1f ms at 128 pieces) | backfill 100k %.0f s serial, %.0f s on 8 threads | "
                "deep p95 %.1f ms | vectors %.1f MB + model %.1f MB\n",
                c->msPerMemory, c->msLongMemory, c->backfillSerialSeconds, c->backfillEightThreadsSeconds, c->deepP95Ms,
                c->vectorsMB, c->modelMB);
}
// Five models by two parts make ten rows. The range 0 to 4 must fit candidates(), since an index
// past its end is not caught. One iteration is enough because the measurements repeat what they
// need to repeat themselves.
BENCHMARK(BM_SearchQuality)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
