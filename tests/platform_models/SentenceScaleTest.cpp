/*
 * Measures whether the sentence model's cosines suit the thresholds of the deep search.
 * SmallLibrary builds a word index and a vector table from a few memories, then answers queries
 * either through the full search or by cosine alone. Two tests use it with hand-written memories;
 * the third skips the search and takes statistics over pairs and titles read from evaluation
 * files. Each test first requires the model file, because the engine gets its model from the
 * shared embedder and not from the path.
 */
#include "ModelTestSupport.h"

#include "platform/SentenceEmbedder.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskUsageSignals.h"
#include "store/AnalysisScheduler.h"

#include <algorithm>
#include <iostream>

namespace {
// Converts to the vector type of the shared helper, which answers 0 when either vector is empty or
// zero.
double vectorCosine(const QVector<double> &a, const QVector<double> &b)
{
    return cosine(std::vector<double>(a.begin(), a.end()), std::vector<double>(b.begin(), b.end()));
}

// The rows of a file of the search evaluation (tests/data/search-evaluation), split at tabs.
QList<QStringList> evaluationRows(const QString &name)
{
    QList<QStringList> rows;
    // Lines starting with # and blank lines are left out. Empty fields between tabs are kept, so a
    // row has a fixed number of columns even where one has no content.
    for (const QString &line : linesOf(QStringLiteral(NOLVARIS_TEST_DATA "/search-evaluation/") + name))
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            rows.append(line.split(QLatin1Char('\t')));
    return rows;
}

// The shipped sentence model's deep-stage answer to a query over a small library: the titles found, with whether
// each was found by its words.
struct Searched
{
    // Each title found goes into exactly one of these two lists: `byWords` when the word search
    // also ranked it, `byMeaning` when only the deep stage brought it up.
    QStringList byMeaning, byWords;
    // Every title found, best first.
    QStringList ranked;
};

class SmallLibrary
{
public:
    explicit SmallLibrary(const QList<std::pair<QString, QString>> &memories)
    {
        for (const auto &[title, text] : memories) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.kind = VeskKind::text;
            item.title = title;
            item.text = text;
            item.searchableText = text;
            // All memories have the same age, 300 days before the fixed clock, so their dates
            // cannot favour one over another.
            item.createdAt = now().addDays(-300);
            m_items.append(item);
        }
        m_index.rebuild(m_items, {}, {});
        for (const VeskItem &item : std::as_const(m_items))
            if (const auto vector = m_engine.vectorNow(AnalysisScheduler::embeddingText(item))) {
                // The vector is kept twice: the table feeds the deep search, the hash lets
                // `nearest` compare without it. An item without a vector enters neither, which
                // `ready` then detects.
                m_table.set(item.id, *vector);
                m_vectors.insert(item.id, *vector);
            }
    }
    // Must be asserted before any query: with a model or a vector missing, a search that finds
    // nothing would look like a correct refusal.
    bool ready() const { return m_engine.isAvailable() && m_table.size() == m_items.size(); }

    Searched search(const QString &text) const
    {
        const VeskLexicalSnapshot snapshot = VeskLexicalSearch::snapshot(m_index, text);
        // The vector is made from the snapshot's form of the query, so the word and meaning stages
        // work on the same text.
        const auto vector = m_engine.vectorNow(snapshot.query);
        const VeskDeepSearch::Input input{m_index, snapshot, vector, m_table, m_usage, now(), {}, std::nullopt};
        QSet<QUuid> lexical;
        // The word ranking speaks of index slots and the deep result of ids, so the slots are
        // translated through the index the snapshot was taken from.
        for (const auto &entry : snapshot.ranked)
            lexical.insert(m_index.idOf(entry.slot));
        Searched found;
        const std::optional<VeskDeepResult> result = VeskDeepSearch::rank(input);
        for (const QUuid &id : result->ids) {
            const auto item = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &i) { return i.id == id; });
            (lexical.contains(id) ? found.byWords : found.byMeaning).append(item->title);
            found.ranked.append(item->title);
        }
        return found;
    }

    // The memory nearest the query by meaning alone, with its cosine.
    std::pair<QString, double> nearest(const QString &text) const
    {
        // The query is lowercased here because this path bypasses the snapshot.
        const auto query = m_engine.vectorNow(VeskSearchText::lowercased(text));
        // -2 is below any cosine. If the query has no vector, each score is also -2, nothing is
        // greater, and the answer keeps its empty title. On a tie the earlier memory wins.
        std::pair<QString, double> best{QString(), -2.0};
        for (const VeskItem &item : std::as_const(m_items)) {
            const double cosine = query ? vectorCosine(*query, m_vectors.value(item.id)) : -2.0;
            if (cosine > best.second)
                best = {item.title, cosine};
        }
        return best;
    }

private:
    // A fixed noon in UTC keeps the ages, and so the ranking, independent of the day the test
    // runs.
    static QDateTime now() { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }
    SemanticEmbeddingEngine m_engine{SentenceEmbedder::shared()};
    QVector<VeskItem> m_items;
    VeskSearchIndex m_index;
    SentenceVectorTable m_table;
    QHash<QUuid, QVector<double>> m_vectors;
    VeskUsageSignals m_usage;
};
} // namespace

// The deep stage weighs a memory by meaning from a cosine of 0.24: unrelated text must stay below it. A word no
// memory is about surfaces nothing; a memory said in other words is the nearest by meaning, at 0.24 or more (it is
// listed with no word of the query only from VeskDeepSearch::meaningAloneMinimum).
TEST(SentenceScale, UnrelatedMemoriesStayBelowTheDeepStagesThreshold)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v2.bin");
    const SmallLibrary library({
        {"Madrid museum", "Long queue at the Prado at ten; free entry after six in the evening."},
        {"Wifi password guest", "Guest network: Hale-Guest, password sunflower42."},
        {"Sourdough starter", "Feed it every morning with flour and water; it doubles in six hours."},
        {"Boiler service", "The gas engineer comes on Thursday morning for the yearly service."},
        {"Tomato seedlings", "Sow indoors in March and plant out after the last frost."},
        {"Dentist", "Check-up and hygienist with Dr Patel on 3 April at half past ten."},
        {"Car insurance", "Comprehensive cover, excess 250, renews on 3 November."},
        {"Half marathon", "Long run on Sundays, tempo run on Wednesdays, rest on Fridays."},
        {"Book club", "We meet on the first Monday; this month the novel about a lighthouse keeper."},
        {"School term dates", "Autumn term starts on 4 September; half term at the end of October."},
    });
    ASSERT_TRUE(library.ready());
    // These queries must come up empty in both lists, so a chance match by letters fails the test
    // just as a chance match by meaning does.
    for (const QString query : {"xylophone", "bridge", "submarine", "origami", "volcano eruption", "horse riding"}) {
        const Searched found = library.search(query);
        EXPECT_TRUE(found.byMeaning.isEmpty() && found.byWords.isEmpty())
            << query.toStdString() << " surfaced " << found.byMeaning.join(", ").toStdString()
            << found.byWords.join(", ").toStdString();
    }
    // "passport" is no "password".
    EXPECT_TRUE(library.search("passport").byMeaning.isEmpty()) << library.search("passport").byMeaning.join(", ").toStdString();
    const struct
    {
        const char *query, *title;
    } paraphrases[] = {
        {"when is my teeth appointment", "Dentist"},
        {"jogging schedule", "Half marathon"},
        {"the gas heater needs checking", "Boiler service"},
    };
    // The demands rise with the score. The right memory must be the nearest and reach 0.24; the
    // full search may still list nothing, but if it lists something the right title must lead.
    for (const auto &p : paraphrases) {
        const auto [title, cosine] = library.nearest(QString::fromLatin1(p.query));
        EXPECT_EQ(title, QLatin1String(p.title)) << p.query;
        EXPECT_GE(cosine, 0.24) << p.query;
        const Searched found = library.search(QString::fromLatin1(p.query));
        EXPECT_TRUE(found.ranked.isEmpty() || found.ranked.first() == QLatin1String(p.title))
            << p.query << ": " << found.ranked.join(", ").toStdString();
        // From this score on meaning suffices by itself, so an empty result is no longer accepted:
        // `value(0)` then gives an empty string, which differs from the title.
        if (cosine >= VeskDeepSearch::meaningAloneMinimum)
            EXPECT_EQ(found.ranked.value(0), QLatin1String(p.title)) << p.query;
    }
}

// The deep stage's scale on pairs no fit has seen (heldout-pairs.tsv): a search said in other words reaches the
// threshold of 0.24 for at least 70 % of the paraphrase pairs, an unrelated text for at most 2 % of the unrelated
// pairs, and a memory's own title, searched for, lies well above it (the held-out library's memories).
TEST(SentenceScale, HeldOutPairsFallOnTheirSidesOfTheThreshold)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v2.bin");
    const SemanticEmbeddingEngine engine{SentenceEmbedder::shared()};
    ASSERT_TRUE(engine.isAvailable());
    // The query side is lowercased and the memory side goes in as written. A text without a vector
    // scores 0, so its pair counts as below the threshold instead of being dropped from the
    // totals.
    const auto cosineOf = [&](const QString &query, const QString &text) {
        const auto a = engine.vectorNow(VeskSearchText::lowercased(query));
        const auto b = engine.vectorNow(text);
        return a && b ? vectorCosine(*a, *b) : 0.0;
    };
    int paraphrases = 0, paraphrasesThrough = 0, unrelated = 0, unrelatedThrough = 0;
    for (const QStringList &row : evaluationRows(QStringLiteral("heldout-pairs.tsv"))) {
        ASSERT_EQ(row.size(), 3);
        // A row holds the label, the query and the text. Any label other than "paraphrase" counts
        // as unrelated.
        const bool through = cosineOf(row[1], row[2]) >= 0.24;
        if (row[0] == QLatin1String("paraphrase")) {
            ++paraphrases;
            paraphrasesThrough += through;
        } else {
            ++unrelated;
            unrelatedThrough += through;
        }
    }
    std::vector<double> titles;
    for (const QStringList &row : evaluationRows(QStringLiteral("heldout-memories.tsv"))) {
        ASSERT_EQ(row.size(), 5);
        if (row[4].isEmpty())
            continue; // a title alone is its memory's whole text
        VeskItem item;
        item.title = row[3];
        // The file keeps a memory on one line, with its line breaks written as a backslash and an
        // n; they are turned back into real ones before the text is embedded.
        item.searchableText = QString(row[4]).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        // Only notes carry their content in `text`; for other kinds it is in `searchableText`
        // alone, and the embedding text is built from the item as filled in here.
        if (row[1] == QLatin1String("note"))
            item.text = item.searchableText;
        titles.push_back(cosineOf(row[3], AnalysisScheduler::embeddingText(item)));
    }
    // Stops before the median is read from a list that may be empty or too short to mean anything.
    ASSERT_GE(titles.size(), 50u);
    std::sort(titles.begin(), titles.end());
    // For an even count this is the upper of the two middle values: of 50 titles, the 26th
    // smallest.
    const double median = titles[titles.size() / 2];
    const double titlesThrough = double(std::count_if(titles.cbegin(), titles.cend(), [](double c) { return c >= 0.24; }));
    // Printed before the checks on the pairs, so the measured figures are there when one of them
    // fails.
    std::cout << "paraphrase pairs at 0.24 or more: " << paraphrasesThrough << " of " << paraphrases
              << "; unrelated pairs: " << unrelatedThrough << " of " << unrelated << "; own titles: median " << median
              << ", " << titlesThrough << " of " << titles.size() << " at 0.24 or more\n";
    ASSERT_GE(paraphrases, 50);
    ASSERT_GE(unrelated, 50);
    // With 50 pairs of each sort, at least 35 paraphrases must pass and at most 1 unrelated pair
    // may. For 120 unrelated pairs the limit is 2.4, which allows 2.
    EXPECT_GE(paraphrasesThrough, 0.70 * paraphrases);
    EXPECT_LE(unrelatedThrough, 0.02 * unrelated);
    EXPECT_GE(median, 0.40);
    EXPECT_GE(titlesThrough, 0.90 * double(titles.size()));
}

// Searches as people type them, on a small library: a sentence, a paraphrase, a name without its accent, a typo;
// and a word nothing is about surfaces nothing.
TEST(SentenceScale, PeopleFindTheirMemoryTheWayTheyTypeIt)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v2.bin");
    // The tutorial and the dog memory are decoys: they contain short words such as "to", "in" and
    // "a", which also occur in the first query.
    const SmallLibrary library({
        {"Hotel booking Lisbon", "Reservation confirmed: Casa do Largo, Alfama, Lisbon, Portugal. Three nights from 12 "
                                 "June. Check-in from 15:00, breakfast included, free cancellation until 5 June."},
        {"Pension statement", "ANNUAL STATEMENT\nYour pension pot: 62,480\nContributions this year: 4,200\n"
                              "Selected retirement age: 67; estimated income: 11,300 a year"},
        {"Hotel in Krak\u00f3w", "Reservation: Hotel Pod Wawelem, Krak\u00f3w. Two nights from 8 March, double room."},
        {"Mortgage meeting", "Meet the broker on Tuesday about the fixed rate ending in March; bring three payslips."},
        {"SQL window functions tutorial", "How to rank rows in a table and keep a running total."},
        {"How to stop a dog pulling on the lead", "Stop walking when the lead goes tight; reward a loose lead."},
        {"Dentist", "Check-up and hygienist with Dr Patel on 3 April at half past ten."},
        {"Tomato seedlings", "Sow indoors in March and plant out after the last frost."},
        {"Book club", "We meet on the first Monday; this month the novel about a lighthouse keeper."},
        {"Wifi password guest", "Guest network: Hale-Guest, password sunflower42."},
    });
    ASSERT_TRUE(library.ready());
    const struct
    {
        const char *query, *title;
    } cases[] = {
        {"a place to stay in Portugal", "Hotel booking Lisbon"},
        {"money put aside for retirement", "Pension statement"},
        {"krakow", "Hotel in Krak\u00f3w"},
        {"mortage", "Mortgage meeting"},
    };
    // The first two queries share one telling word with their memory, "Portugal" and "retirement";
    // "krakow" lacks the accent and "mortage" a letter. In each case the right memory must come
    // first, not merely be listed.
    for (const auto &c : cases) {
        const Searched found = library.search(QString::fromUtf8(c.query));
        EXPECT_EQ(found.ranked.value(0), QString::fromUtf8(c.title)) << c.query << ": " << found.ranked.join(", ").toStdString();
        // The short words of a sentence ("a", "to", "in") list nothing by themselves.
        EXPECT_FALSE(found.ranked.contains(QStringLiteral("SQL window functions tutorial"))) << c.query;
        EXPECT_FALSE(found.ranked.contains(QStringLiteral("How to stop a dog pulling on the lead"))) << c.query;
    }
    // The library must also be able to answer with nothing, or the tolerance for typos and
    // paraphrases above would prove little.
    const Searched trombone = library.search(QStringLiteral("trombone"));
    EXPECT_TRUE(trombone.byWords.isEmpty() && trombone.byMeaning.isEmpty())
        << trombone.byWords.join(", ").toStdString() << " | " << trombone.byMeaning.join(", ").toStdString();
}
