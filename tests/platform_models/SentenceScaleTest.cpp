#include "ModelTestSupport.h"

#include "platform/SentenceEmbedder.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskUsageSignals.h"
#include "store/AnalysisScheduler.h"

namespace {
// The shipped sentence model's deep-stage answer to a query over a small library: the titles found, with whether
// each was found by its words.
struct Searched
{
    QStringList byMeaning, byWords;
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
            item.createdAt = now().addDays(-300);
            m_items.append(item);
        }
        m_index.rebuild(m_items, {}, {});
        for (const VeskItem &item : std::as_const(m_items))
            if (const auto vector = m_engine.vectorNow(AnalysisScheduler::embeddingText(item)))
                m_table.set(item.id, *vector);
    }
    bool ready() const { return m_engine.isAvailable() && m_table.size() == m_items.size(); }

    Searched search(const QString &text) const
    {
        const VeskLexicalSnapshot snapshot = VeskLexicalSearch::snapshot(m_index, text);
        const auto vector = m_engine.vectorNow(snapshot.query);
        const VeskDeepSearch::Input input{m_index, snapshot, vector, m_table, m_usage, now(), {}, std::nullopt};
        QSet<QUuid> lexical;
        for (const auto &entry : snapshot.ranked)
            lexical.insert(m_index.idOf(entry.slot));
        Searched found;
        const std::optional<VeskDeepResult> result = VeskDeepSearch::rank(input);
        for (const QUuid &id : result->ids) {
            const auto item = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &i) { return i.id == id; });
            (lexical.contains(id) ? found.byWords : found.byMeaning).append(item->title);
        }
        return found;
    }

private:
    static QDateTime now() { return QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC); }
    SemanticEmbeddingEngine m_engine{SentenceEmbedder::shared()};
    QVector<VeskItem> m_items;
    VeskSearchIndex m_index;
    SentenceVectorTable m_table;
    VeskUsageSignals m_usage;
};
} // namespace

// The deep stage weighs a memory by meaning from a cosine of 0.24: unrelated text must stay below it. A word no
// memory is about surfaces nothing; a memory said in other words still surfaces by meaning.
TEST(SentenceScale, UnrelatedMemoriesStayBelowTheDeepStagesThreshold)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v1.bin");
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
    for (const auto &p : paraphrases) {
        const Searched found = library.search(QString::fromLatin1(p.query));
        EXPECT_EQ(found.byMeaning.value(0, found.byWords.value(0)), QLatin1String(p.title))
            << p.query << ": " << found.byMeaning.join(", ").toStdString() << " | " << found.byWords.join(", ").toStdString();
    }
}
