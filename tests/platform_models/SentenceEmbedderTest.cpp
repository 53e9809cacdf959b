#include "ModelTestSupport.h"

#include "platform/models/SentenceEmbedder.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QScopeGuard>

namespace {
std::shared_ptr<SifSentenceEmbedder> loadedEmbedder(const QString &path)
{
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
    const auto single = model->vector(QStringLiteral("Garden"));
    ASSERT_TRUE(single);
    EXPECT_NEAR(cosine(*single, *single), 1.0, 1e-9);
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
        left.push_back(model->vector(a).value());
        right.push_back(model->vector(b).value());
    }
    double lowestParaphrase = 2, highestUnrelated = -2;
    QString worstParaphrase, worstUnrelated;
    for (size_t i = 0; i < pairs.size(); ++i) {
        for (size_t j = 0; j < pairs.size(); ++j) {
            for (const auto *other : {&left, &right}) {
                const double score = cosine(left[i], (*other)[j]);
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
    ModelFiles::resetMissingLog();
    const auto restore = qScopeGuard([] {
        qunsetenv("NOLVARIS_MODEL_DIR");
        ModelFiles::resetMissingLog();
    });
    EXPECT_EQ(ModelFiles::searchFolders(), QStringList{empty});
    LogCapture log;
    EXPECT_TRUE(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)).isEmpty());
    EXPECT_TRUE(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)).isEmpty());
    EXPECT_EQ(log.lines(), QStringList{"Analysis model missing: sentence-sif-v1.bin"});
    EXPECT_FALSE(SifSentenceEmbedder::load(empty + "/sentence-sif-v1.bin"));
    QFile bad(empty + "/sentence-sif-v1.bin");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("NSIF\x01\0\0\0\x64\0\0\0\xff\xff\xff\x7f", 16);
    bad.close();
    EXPECT_FALSE(SifSentenceEmbedder::load(bad.fileName())) << "a truncated file is refused";
}

TEST(ModelFiles, SearchTheUserCacheThenTheBuildCacheThenTheDataFolders)
{
    const QStringList folders = ModelFiles::searchFolders();
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.first(), qEnvironmentVariable("XDG_CACHE_HOME") + "/nolvaris/models");
    EXPECT_TRUE(folders.last().endsWith("/nolvaris/models"));
}
