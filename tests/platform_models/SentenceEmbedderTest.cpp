/*
 * Checks the sentence embedder in two ways: against the real model file, for vectors, tokens and
 * paraphrase scores, and against tiny files built in memory, where the position of each byte is
 * known and damage can be placed exactly. Tests on the real file share one loaded instance and
 * need that file to run. The model folder variable and the address-space limit belong to the whole
 * process, so scope guards put them back for the tests that follow.
 */
#include "ModelTestSupport.h"

#include "platform/SentenceEmbedder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QtEndian>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// A small well-formed model of three words in four dimensions: "NSIF", version, dimensions, word count, a, the
// common component, then each word (length, UTF-8, weight, scale, values).
QByteArray tinyModel(const QStringList &words = {"garden", "flower", "tree"})
{
    // With four dimensions the header takes 20 bytes and the component 16, so the first word
    // starts at offset 36. A word takes 1 + length + 4 + 4 + 4 bytes: 19 for "garden" and
    // "flower", 17 for "tree", which makes 91 bytes in all. The damaged cases below rely on these
    // offsets.
    const quint32 dimensions = 4;
    QByteArray out("NSIF");
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto f32 = [&u32](float v) {
        quint32 bits;
        // The float's bits are copied into an integer so that it goes through the same
        // little-endian writer as the other fields.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    };
    u32(1);
    u32(dimensions);
    u32(quint32(words.size()));
    f32(1e-3f);
    // The common component is the unit vector along the first dimension, so removing it from a
    // vector simply zeroes element 0.
    for (quint32 d = 0; d < dimensions; ++d)
        f32(d == 0 ? 1.f : 0.f);
    for (int w = 0; w < words.size(); ++w) {
        const QByteArray word = words[w].toUtf8();
        // The length is a single byte and counts UTF-8 bytes, not characters: "café" is written as
        // 5.
        out.append(char(word.size()));
        out.append(word);
        f32(0.5f);
        f32(0.01f);
        // Each word gets its own values, all within a signed byte: word 0 has -50, -37, -24, -11
        // and word 3 has -29, -16, -3, 10.
        for (quint32 d = 0; d < dimensions; ++d)
            out.append(char((w * 7 + int(d) * 13) % 100 - 50));
    }
    return out;
}

// The highest address-space size this process may reach: what it maps now plus `extra` bytes.
rlim_t addressSpaceWith(rlim_t extra)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    // Without /proc the answer is "no limit", which the caller then clips to the hard limit.
    if (!statm.open(QIODevice::ReadOnly))
        return RLIM_INFINITY;
    // The first field of statm is the total mapped size in pages, hence the multiplication by the
    // page size.
    const rlim_t pages = statm.readAll().split(' ').value(0).toULongLong();
    return pages * rlim_t(sysconf(_SC_PAGESIZE)) + extra;
}

std::shared_ptr<SifSentenceEmbedder> loadedEmbedder(const QString &path)
{
    // The static is set on the first call only: later calls get the same instance, or the same
    // null, whatever path they pass. Use it for one model file only.
    static std::shared_ptr<SifSentenceEmbedder> model = SifSentenceEmbedder::load(path);
    return model;
}
} // namespace

TEST(SentenceEmbedder, MatchesTheConverterGoldenVector)
{
    REQUIRE_MODEL_FILE(path, "sentence-sif-v1.bin");
    REQUIRE_MODEL_FILE(goldenPath, "sentence-sif-v1.golden");
    auto model = loadedEmbedder(path);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->dimensions(), 100);
    EXPECT_EQ(model->wordCount(), 100000);

    // The golden file holds the sentence on its first line and the expected vector on its second.
    const QStringList golden = linesOf(goldenPath);
    ASSERT_EQ(golden.size(), 2);
    const auto expected = numbersOf(golden[1]);
    const auto actual = model->vector(golden[0]);
    ASSERT_TRUE(actual);
    ASSERT_EQ(actual->size(), expected.size());
    // The file keeps 8-bit values; the golden vector comes from the original floats.
    EXPECT_GT(cosine(*actual, expected), 0.999);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR((*actual)[i], expected[i], 0.01) << "element " << i;
}

TEST(SentenceEmbedder, AnswersNoneForBlankOrUnknownText)
{
    REQUIRE_MODEL_FILE(path, "sentence-sif-v1.bin");
    auto model = loadedEmbedder(path);
    ASSERT_TRUE(model);
    for (const QString text : {QString(), QStringLiteral("   \n\t "), QStringLiteral("!!! ... ???"),
                               QStringLiteral("qzxqvwkj blorptastic")})
        EXPECT_FALSE(model->vector(text)) << text.toStdString();
    // The cosine of a vector with itself is 1 unless the vector is zero, for which `cosine`
    // answers 0; this shows that a capitalised known word gives a real vector.
    const auto single = model->vector(QStringLiteral("Garden"));
    ASSERT_TRUE(single);
    EXPECT_NEAR(cosine(*single, *single), 1.0, 1e-9);
    // Contractions must give the same tokens as their spelled-out form, while a possessive or
    // contracted "'s" is dropped, also after a typographic apostrophe.
    EXPECT_EQ(model->tokenIndices(QStringLiteral("Don't stop")), model->tokenIndices(QStringLiteral("do not stop")));
    EXPECT_EQ(model->tokenIndices(QStringLiteral("can't")), model->tokenIndices(QStringLiteral("can not")));
    EXPECT_EQ(model->tokenIndices(QStringLiteral("It\u2019s the dog's bowl")), model->tokenIndices(QStringLiteral("it the dog bowl")));
}

TEST(SentenceEmbedder, ParaphrasesScoreAboveEveryUnrelatedPair)
{
    REQUIRE_MODEL_FILE(path, "sentence-sif-v1.bin");
    auto model = loadedEmbedder(path);
    ASSERT_TRUE(model);
    const std::vector<std::pair<QString, QString>> pairs = {
        {"The cat slept on the rug all afternoon.", "A kitten was napping on the carpet."},
        {"Our flight to Paris was cancelled because of the storm.", "The airline called off the plane to France due to bad weather."},
        {"I paid the electricity bill online.", "The power invoice was settled through the website."},
        {"The children played football in the park.", "Kids were kicking a soccer ball on the grass."},
        {"The doctor prescribed antibiotics for the infection.", "The physician gave me medicine to treat the illness."},
        {"We bought fresh vegetables at the farmers market.", "They purchased tomatoes and carrots from local growers."},
        {"The stock market fell sharply on Monday.", "Share prices dropped steeply at the start of the week."},
        {"He is learning to play the guitar.", "He takes music lessons to master the instrument."},
    };
    std::vector<std::vector<double>> left, right;
    for (const auto &[a, b] : pairs) {
        // `value()` throws when a sentence has no vector, so such a sentence fails the test
        // instead of being left out of the comparison.
        left.push_back(model->vector(a).value());
        right.push_back(model->vector(b).value());
    }
    // Both starting values lie outside the cosine range of -1 to 1, so the first score of each
    // sort replaces them.
    double lowestParaphrase = 2, highestUnrelated = -2;
    QString worstParaphrase, worstUnrelated;
    for (size_t i = 0; i < pairs.size(); ++i) {
        for (size_t j = 0; j < pairs.size(); ++j) {
            for (const auto *other : {&left, &right}) {
                const double score = cosine(left[i], (*other)[j]);
                // Only the two halves of one pair count as a paraphrase. The first half compared
                // with itself, i == j within `left`, would score 1 and belongs to neither group,
                // so it falls through both branches.
                if (other == &right && i == j) {
                    if (score < lowestParaphrase) {
                        lowestParaphrase = score;
                        worstParaphrase = pairs[i].first;
                    }
                } else if (i != j && score > highestUnrelated) {
                    highestUnrelated = score;
                    worstUnrelated = pairs[i].first + " / " + (other == &left ? pairs[j].first : pairs[j].second);
                }
            }
        }
    }
    EXPECT_GT(lowestParaphrase, highestUnrelated)
        << "weakest paraphrase " << worstParaphrase.toStdString() << " " << lowestParaphrase << ", closest unrelated "
        << worstUnrelated.toStdString() << " " << highestUnrelated;
    std::cout << "paraphrases >= " << lowestParaphrase << ", unrelated <= " << highestUnrelated << "\n";
}

TEST(SentenceEmbedder, MissingModelAnswersNoneAndLogsOnce)
{
    const QString empty = TestEnvironment::tempDir() + "/no-models";
    QDir().mkpath(empty);
    qputenv("NOLVARIS_MODEL_DIR", empty.toUtf8());
    // The missing-file message is logged once per file, so an earlier test may have used it up;
    // the record is cleared here, and again on exit so that later tests start afresh.
    ModelFiles::resetMissingLog();
    const auto restore = qScopeGuard([] {
        qunsetenv("NOLVARIS_MODEL_DIR");
        ModelFiles::resetMissingLog();
    });
    // With the variable set, its folder is the only one searched, so a model in a cache cannot be
    // found by accident.
    EXPECT_EQ(ModelFiles::searchFolders(), QStringList{empty});
    LogCapture log;
    EXPECT_TRUE(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)).isEmpty());
    EXPECT_TRUE(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)).isEmpty());
    EXPECT_EQ(log.lines(), QStringList{"Analysis model missing: sentence-sif-v1.bin"});
    // The two entry points differ on failure: `load` returns null, while `fromFile` returns an
    // embedder that reports itself unavailable.
    EXPECT_FALSE(SifSentenceEmbedder::load(empty + "/sentence-sif-v1.bin"));
    EXPECT_FALSE(SentenceEmbedder::fromFile(QString())->isAvailable());
}

// Hostile or damaged files: the header is checked against the file's size before anything is reserved, so each
// load stays within a small memory cap, and the embedder answers none with one log line.
TEST(SentenceEmbedder, RefusesFilesWhoseHeaderDoesNotFitTheFile)
{
    const QByteArray good = tinyModel();
    // Header fields: byte offset 4 version, 8 dimensions, 12 word count.
    const struct
    {
        const char *name;
        QByteArray bytes;
        // The body must match the header exactly. A word count of 2 leaves the 17 bytes of "tree"
        // over, and 4 asks for a word that is not there. 4096 dimensions would need 16384 bytes
        // for the component alone, in a file of 91. A cut at 30 falls inside the component, and
        // 0xff at offset 36 claims a first word of 255 bytes.
        bool loads;
    } cases[] = {
        {"well formed", good, true},
        {"word count 10^8", withField(good, 12, 100000000u), false},
        {"word count 2^31-1", withField(good, 12, 0x7fffffffu), false},
        {"word count 2^32-1", withField(good, 12, 0xffffffffu), false},
        {"word count one more than written", withField(good, 12, 4), false},
        {"word count one less than written", withField(good, 12, 2), false},
        {"4096 dimensions", withField(good, 8, 4096), false},
        {"dimensions 2^32-1", withField(good, 8, 0xffffffffu), false},
        {"no dimensions", withField(good, 8, 0), false},
        {"version 2", withField(good, 4, 2), false},
        {"last word cut short", good.left(good.size() - 1), false},
        {"component cut short", good.left(30), false},
        {"header only", good.left(20), false},
        {"word length past the end", good.left(36) + QByteArray("\xff", 1) + good.mid(37), false},
        {"wrong magic", QByteArray("NSIG") + good.mid(4), false},
    };
    // Loading may take at most 256 MB of address space beyond what the process maps now (the soft limit only,
    // restored afterwards): a load that reserves by the header's word count fails with bad_alloc.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // Covers the early returns of the ASSERT macros, which could otherwise leave the cap in force
    // for later tests.
    const auto restore = qScopeGuard([&saved] { setrlimit(RLIMIT_AS, &saved); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writtenModelFile(QStringLiteral("hostile.bin"), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        LogCapture log;
        std::shared_ptr<SentenceEmbedder> embedder;
        // The cap is computed afresh for each case because the mapped size changes as the test
        // runs. It is clipped to the hard limit, since a soft limit above that is rejected.
        const rlimit cap{std::min(saved.rlim_max, addressSpaceWith(256u << 20)), saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
        EXPECT_NO_THROW(embedder = SentenceEmbedder::fromFile(path));
        // The cap is lifted before the checks, so that only the load itself runs under it.
        setrlimit(RLIMIT_AS, &saved);
        // If the load threw, the pointer is still null and the failure is already recorded; the
        // checks below would dereference it.
        if (!embedder)
            continue;
        EXPECT_EQ(embedder->isAvailable(), c.loads);
        EXPECT_EQ(embedder->vector(QStringLiteral("garden tree")).has_value(), c.loads);
        EXPECT_EQ(log.lines(), c.loads ? QStringList() : QStringList{"Analysis model unreadable: " + path});
    }
}

// Words are looked up by their exact UTF-8 spelling; one written twice reads as its last entry.
TEST(SentenceEmbedder, FindsEachWordByItsSpellingAndTheLastOfARepeatedOne)
{
    const QString path = writtenModelFile(QStringLiteral("repeated.bin"), tinyModel({"garden", "café", "tree", "garden"}));
    ASSERT_FALSE(path.isEmpty());
    const auto model = SifSentenceEmbedder::load(path);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->wordCount(), 4);
    // Words are matched whatever their case, and unknown ones leave no gap: "gardens" and "caf"
    // are near misses that must not match by prefix. "garden" gives 3, its second entry, although
    // the word count still includes both.
    EXPECT_EQ(model->tokenIndices(QStringLiteral("Garden café TREE gardens caf")), (std::vector<int>{3, 1, 2}));
    const auto repeated = model->vector(QStringLiteral("garden"));
    ASSERT_TRUE(repeated);
    // The last entry's values (3 * 7 + d * 13) % 100 - 50 with the first dimension removed, normalised.
    const double expected[] = {0, -16, -3, 10};
    // The norm is the square root of 365, about 19.1, so the vector is roughly 0, -0.84, -0.16,
    // 0.52. The word's weight and scale are positive factors and cancel out in the normalisation.
    const double norm = std::sqrt(16.0 * 16 + 3 * 3 + 10 * 10);
    for (int d = 0; d < 4; ++d)
        EXPECT_NEAR((*repeated)[size_t(d)], expected[d] / norm, 1e-6) << "element " << d;
}

TEST(ModelFiles, SearchTheUserCacheThenTheBuildCacheThenTheDataFolders)
{
    const QStringList folders = ModelFiles::searchFolders();
    // This needs the override variable to be unset, as with it the list has a single folder.
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.first(), qEnvironmentVariable("XDG_CACHE_HOME") + "/nolvaris/models");
    EXPECT_TRUE(folders.last().endsWith("/nolvaris/models"));
}
