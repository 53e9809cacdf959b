#include "ModelTestSupport.h"

#include "platform/TransformerSentenceEmbedder.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QtEndian>

namespace {
std::shared_ptr<TransformerSentenceEmbedder> loadedEncoder(const QString &path)
{
    static std::shared_ptr<TransformerSentenceEmbedder> model = TransformerSentenceEmbedder::load(path);
    return model;
}

// The smallest power of two that every element is a whole multiple of, or 0 when there is none within 127 steps.
double stepOf(const std::vector<double> &values)
{
    double largest = 0;
    for (const double v : values)
        largest = std::max(largest, std::fabs(v));
    const double step = ::eightBitStep(largest);
    for (const double v : values) {
        const double steps = v / step;
        if (steps != std::round(steps) || std::fabs(steps) > 127)
            return 0;
    }
    return step;
}

// A well-formed encoder of 8 pieces, widths of 32, 2 heads and 32 output numbers; every weight 0.01 but the map,
// which is the identity.
QByteArray tinyEncoder()
{
    QByteArray out("NSEN");
    const auto u32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    const auto f32 = [&u32](float v) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    };
    const QStringList pieces{"\xef\xbf\xbd", "<s>", "\u2581", "\u2581garden", "\u2581tree", "s", "a", "\u2581gard"};
    const quint32 width = 32, model = 32, inner = 32, heads = 2, output = 32, rows = 10;
    for (const quint32 v : {1u, quint32(pieces.size()), 2u})
        u32(v);
    f32(-20.f);
    for (const quint32 v : {128u, rows, width, model, inner, heads, output})
        u32(v);
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray spelling = pieces[i].toUtf8();
        out.append(char(spelling.size()));
        out.append(spelling);
        f32(i < 2 ? 0.f : -float(i));
    }
    out.append(QByteArray((4 - out.size() % 4) % 4, '\0'));
    const quint64 w = width, m = model, n = inner;
    const quint64 floats = rows * w + w / 2 + (2 * w + 3 * w * w + 3 * w + w * m + m + w * m + m)
        + (2 * m + 2 * m * n + n + m) * 2 + (2 * m + 3 * m * m + 3 * m + m * m + m) + (m * m + m) + m + m * output;
    for (quint64 i = 0; i < floats - m * output; ++i)
        f32(0.01f * float(i % 7 + 1));
    for (quint64 i = 0; i < m; ++i)
        for (quint64 j = 0; j < output; ++j)
            f32(i == j ? 1.f : 0.f);
    return out;
}
} // namespace

// The converter ran the shipped graph on each golden sentence: the same pieces, and the same vector, to within the
// 8-bit steps the encoder gives its numbers when it multiplies exactly, and to a cosine of 0.995 when it multiplies
// with 8-bit numbers.
TEST(TransformerSentenceEmbedder, MatchesTheShippedGraphOnTheGoldenSentences)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v2.bin");
    REQUIRE_MODEL_FILE(goldenPath, "sentence-encoder-v2.golden");
    const QStringList golden = linesOf(goldenPath);
    ASSERT_EQ(golden.size() % 3, 0);
    ASSERT_GE(golden.size(), 18);
    for (const auto precision : {TransformerSentenceEmbedder::Precision::exact, TransformerSentenceEmbedder::Precision::fastest}) {
        const auto model = TransformerSentenceEmbedder::load(path, precision);
        ASSERT_TRUE(model);
        const bool exact = !model->multipliesEightBit();
        if (precision == TransformerSentenceEmbedder::Precision::exact)
            EXPECT_TRUE(exact);
        SCOPED_TRACE(exact ? "32-bit products" : "8-bit products");
        EXPECT_EQ(model->pieceCount(), 8000);
        EXPECT_EQ(model->dimensions(), 384);
        EXPECT_EQ(model->modelIdentifier(), QStringLiteral("sentence-transformer-384-2"));
        for (qsizetype at = 0; at < golden.size(); at += 3) {
            const QString sentence =
                QJsonDocument::fromJson("[" + golden[at].toUtf8() + "]").toVariant().toList().value(0).toString();
            SCOPED_TRACE(sentence.left(60).toStdString());
            std::vector<int> ids;
            for (const double id : numbersOf(golden[at + 1]))
                ids.push_back(int(id));
            EXPECT_EQ(model->tokenIds(sentence), ids);
            const std::vector<double> expected = numbersOf(golden[at + 2]);
            const auto actual = model->vector(sentence);
            ASSERT_TRUE(actual);
            ASSERT_EQ(actual->size(), expected.size());
            EXPECT_GT(cosine(*actual, expected), exact ? 0.9995 : 0.995);
            const double step = stepOf(*actual);
            EXPECT_GT(step, 0) << "every number a whole multiple of one power of two, at most 127 of them";
            if (exact)
                for (size_t i = 0; i < expected.size(); ++i)
                    ASSERT_NEAR((*actual)[i], expected[i], step) << "element " << i;
        }
    }
}

TEST(TransformerSentenceEmbedder, ReadsTextAsWordPiecesLowerCasedAndAtMost128)
{
    REQUIRE_MODEL_FILE(path, "sentence-encoder-v2.bin");
    const auto model = loadedEncoder(path);
    ASSERT_TRUE(model);
    for (const QString text : {QString(), QStringLiteral("  \n\t ")}) {
        EXPECT_TRUE(model->tokenIds(text).empty());
        EXPECT_FALSE(model->vector(text));
    }
    EXPECT_EQ(model->tokenIds(QStringLiteral("Passport RENEWAL")), model->tokenIds(QStringLiteral("passport renewal")));
    EXPECT_EQ(model->tokenIds(QStringLiteral(" passport \n\t renewal ")), model->tokenIds(QStringLiteral("passport renewal")));
    // Full-width letters read as their plain forms.
    EXPECT_EQ(model->tokenIds(QStringLiteral("\uff50\uff41\uff53\uff53\uff50\uff4f\uff52\uff54")),
              model->tokenIds(QStringLiteral("passport")));
    EXPECT_EQ(model->tokenIds(QString(QStringLiteral("word ")).repeated(300)).size(), 128u);
    // A run of characters no piece spells is one unknown piece.
    const std::vector<int> unknown = model->tokenIds(QStringLiteral("\u65e5\u672c\u8a9e"));
    EXPECT_EQ(std::count(unknown.begin(), unknown.end(), 0), 1);
}

// Text no piece spells at all is still a vector (of the unknown piece); the tiny file's words are cut into its
// pieces of highest total score.
TEST(TransformerSentenceEmbedder, CutsWordsIntoThePiecesOfHighestScore)
{
    const QString path = writtenModelFile(QStringLiteral("tiny-encoder.bin"), tinyEncoder());
    ASSERT_FALSE(path.isEmpty());
    const auto model = TransformerSentenceEmbedder::load(path);
    ASSERT_TRUE(model);
    // "▁garden" (-3) beats "▁gard" + "e?" (no such piece), "gardens" ends with "s" (-5); "▁" alone (-2) then "a"
    // (-6) and an unknown run for "xyz" (-20 once).
    EXPECT_EQ(model->tokenIds(QStringLiteral("Garden gardens")), (std::vector<int>{3, 3, 5}));
    EXPECT_EQ(model->tokenIds(QStringLiteral("axyz tree")), (std::vector<int>{2, 6, 0, 4}));
    const auto vector = model->vector(QStringLiteral("garden tree"));
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->size(), 32u);
    EXPECT_GT(stepOf(*vector), 0);
}

// Damaged or hostile files are refused before anything is reserved by their header.
TEST(TransformerSentenceEmbedder, RefusesFilesWhoseHeaderDoesNotFitTheFile)
{
    const QByteArray good = tinyEncoder();
    // Header fields: byte offset 4 version, 8 pieces, 12 control pieces, 20 most tokens, 24 embedding rows, 28 width,
    // 40 heads, 44 output width.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool loads;
    } cases[] = {
        {"well formed", good, true},
        {"version 2", withField(good, 4, 2), false},
        {"piece count 2^32-1", withField(good, 8, 0xffffffffu), false},
        {"piece count one more", withField(good, 8, 9), false},
        {"every piece a control", withField(good, 12, 8), false},
        {"no tokens", withField(good, 20, 0), false},
        {"fewer embedding rows than pieces", withField(good, 24, 7), false},
        {"width 2^31", withField(good, 28, 0x80000000u), false},
        {"width 64", withField(good, 28, 64), false},
        {"heads of 8 numbers", withField(good, 40, 4), false},
        {"heads 3", withField(good, 40, 3), false},
        {"output wider than the model", withField(good, 44, 48), false},
        {"weights cut short", good.left(good.size() - 4), false},
        {"a byte too many", good + QByteArray(1, '\0'), false},
        {"wrong magic", QByteArray("NSIF") + good.mid(4), false},
        {"header only", good.left(52), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writtenModelFile(QStringLiteral("hostile-encoder.bin"), c.bytes);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(bool(TransformerSentenceEmbedder::load(path)), c.loads);
    }
}
