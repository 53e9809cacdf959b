/*
 * Turns a text into a unit-length vector by averaging word vectors read from one model file.
 * load() checks the file against its own header and fills parallel arrays, where a word's index in
 * m_index is also its position in the weights, the scales and the blocks of values. vector() then
 * cuts the text into words, maps them to those indices, sums the rows, takes out the common
 * component and normalises. shared() settles once per process which embedder callers get; when no
 * model can be loaded it is one that answers nothing, so the factories do not return null.
 */
#include "platform/models/SentenceEmbedder.h"

#include "platform/models/ModelFiles.h"
#include "platform/VeskLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <cmath>
#include <cstring>

namespace {
class UnavailableSentenceEmbedder : public SentenceEmbedder
{
public:
    QString modelIdentifier() const override { return QStringLiteral("none"); }
    bool isAvailable() const override { return false; }
    std::optional<std::vector<double>> vector(const QString &) const override { return std::nullopt; }
};

const QRegularExpression &tokenPattern()
{
    // Letters and digits, with single apostrophes or hyphens allowed inside: "well-known_fact"
    // gives "well-known" and "fact", as the underscore is excluded. Without the Unicode option an
    // accented letter would end the word. Each thread builds its own pattern once and keeps it.
    thread_local const QRegularExpression pattern(QStringLiteral("[^\\W_]+(?:['\\-][^\\W_]+)*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

template <typename T>
bool readValue(const char *&cursor, const char *end, T &value)
{
    // Checked before reading, so the cursor cannot pass the end; on failure both cursor and value
    // stay as they were.
    if (end - cursor < qsizetype(sizeof(T)))
        return false;
    // Words differ in length, so a field may start at an odd address; qFromLittleEndian reads
    // unaligned bytes, where a plain pointer cast would not be valid.
    value = qFromLittleEndian<T>(cursor);
    cursor += sizeof(T);
    return true;
}
} // namespace

std::shared_ptr<SentenceEmbedder> SentenceEmbedder::shared()
{
    // Chosen on the first call and kept, even when that is the unavailable embedder: a model file
    // put in place later is not noticed until the process restarts.
    static const std::shared_ptr<SentenceEmbedder> instance =
        fromFile(ModelFiles::locate(QString::fromLatin1(SifSentenceEmbedder::fileName)));
    return instance;
}

std::shared_ptr<SentenceEmbedder> SentenceEmbedder::fromFile(const QString &path)
{
    // An empty path goes straight to the unavailable embedder; the log line is for a file that was
    // named but could not be loaded.
    if (!path.isEmpty()) {
        if (auto loaded = SifSentenceEmbedder::load(path))
            return loaded;
        VeskLog(QStringLiteral("Analysis model unreadable: ") + path);
    }
    return std::make_shared<UnavailableSentenceEmbedder>();
}

// Layout (little-endian): "NSIF", version, dimensions, word count (u32 each), a (f32), the common component
// (dimensions f32), then per word: byte length, UTF-8 word, weight and scale (f32), dimensions int8 values.
std::shared_ptr<SifSentenceEmbedder> SifSentenceEmbedder::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    const char *cursor = bytes.constData();
    const char *end = cursor + bytes.size();
    // The size test comes first, since memcmp would otherwise read past the end of a shorter file.
    if (bytes.size() < 4 || std::memcmp(cursor, "NSIF", 4) != 0)
        return nullptr;
    cursor += 4;
    quint32 version = 0, dimensions = 0, count = 0;
    float a = 0;
    if (!readValue(cursor, end, version) || version != 1 || !readValue(cursor, end, dimensions)
        || !readValue(cursor, end, count) || !readValue(cursor, end, a) || dimensions == 0 || dimensions > 4096)
        return nullptr;
    // Every size the header claims must fit in the file before anything is reserved for it: a word takes at
    // least its length byte, weight, scale and values.
    const quint64 remaining = quint64(end - cursor);
    // With 300 dimensions the component takes 1200 bytes and a word at least 309, so 10000
    // remaining bytes allow 8800 / 309 = 28 words. The first test below keeps the unsigned
    // subtraction from wrapping, and dividing avoids a product of header values.
    const quint64 componentBytes = quint64(dimensions) * sizeof(float);
    const quint64 smallestWord = 1 + 2 * sizeof(float) + quint64(dimensions);
    if (componentBytes > remaining || quint64(count) > (remaining - componentBytes) / smallestWord)
        return nullptr;
    auto model = std::make_shared<SifSentenceEmbedder>();
    model->m_dimensions = int(dimensions);
    model->m_component.resize(dimensions);
    for (quint32 i = 0; i < dimensions; ++i) {
        float value = 0;
        // The result needs no check: componentBytes was compared with the remaining bytes above.
        readValue(cursor, end, value);
        model->m_component[i] = value;
    }
    model->m_index.reserve(count);
    model->m_weights.reserve(count);
    model->m_scales.reserve(count);
    model->m_values.resize(size_t(count) * dimensions);
    for (quint32 i = 0; i < count; ++i) {
        quint8 length = 0;
        // The size check above assumed empty words, so the real length still has to be tested for
        // each one.
        if (!readValue(cursor, end, length) || end - cursor < length)
            return nullptr;
        const QString word = QString::fromUtf8(cursor, length);
        cursor += length;
        float weight = 0, scale = 0;
        if (!readValue(cursor, end, weight) || !readValue(cursor, end, scale) || end - cursor < qsizetype(dimensions))
            return nullptr;
        // Row i starts at i * dimensions, the same offset vector() computes from the index.
        std::memcpy(model->m_values.data() + size_t(i) * dimensions, cursor, dimensions);
        cursor += dimensions;
        // A word listed twice ends up pointing at its last row. The earlier row stays in the
        // arrays, which keeps the index and the array positions in step.
        model->m_index.insert(word, int(i));
        model->m_weights.push_back(weight);
        model->m_scales.push_back(scale);
    }
    // Bytes beyond the last word mean the count does not describe the file.
    if (cursor != end)
        return nullptr;
    return model;
}

int SifSentenceEmbedder::lookup(const QString &word) const
{
    // -1 marks an unknown word; real indices start at 0, hence the ">= 0" tests of the callers.
    return m_index.value(word, -1);
}

void SifSentenceEmbedder::appendPieces(const QString &token, std::vector<int> &out) const
{
    // A compound the model knows as a whole counts as one word and is not split.
    if (const int whole = lookup(token); whole >= 0) {
        out.push_back(whole);
        return;
    }
    // Unknown compounds fall back to their parts; "n't" reads as "not" and other clitics are dropped.
    for (const QString &part : token.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        if (const int index = lookup(part); index >= 0) {
            out.push_back(index);
            continue;
        }
        QStringList candidates;
        // The size test keeps a bare "n't" out of this branch, where its base would be empty.
        if (part.endsWith(QLatin1String("n't")) && part.size() > 3) {
            static const QHash<QString, QString> bases{{QStringLiteral("ca"), QStringLiteral("can")},
                                                       {QStringLiteral("wo"), QStringLiteral("will")},
                                                       {QStringLiteral("sha"), QStringLiteral("shall")}};
            // "can't" leaves "ca", which the table turns into "can"; "don't" leaves "do", which is
            // not in the table and stands for itself.
            const QString base = part.left(part.size() - 3);
            candidates = {bases.value(base, base), QStringLiteral("not")};
        } else if (const qsizetype apostrophe = part.indexOf(QLatin1Char('\'')); apostrophe >= 0) {
            // "dog's" gives "dog"; a part without an apostrophe leaves no candidates and adds
            // nothing.
            candidates = {part.left(apostrophe)};
        }
        for (const QString &piece : candidates)
            if (const int index = lookup(piece); index >= 0)
                out.push_back(index);
    }
}

std::vector<int> SifSentenceEmbedder::tokenIndices(const QString &text) const
{
    QString lowered = text.toLower();
    // The typographic apostrophe becomes the plain one, the only one the pattern and the "n't"
    // test know; otherwise "don’t" would fall apart into "don" and "t".
    lowered.replace(QChar(0x2019), QLatin1Char('\''));
    std::vector<int> out;
    auto matches = tokenPattern().globalMatch(lowered);
    while (matches.hasNext())
        appendPieces(matches.next().captured(0), out);
    return out;
}

std::optional<std::vector<double>> SifSentenceEmbedder::vector(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::vector<int> tokens = tokenIndices(text);
    // Text made only of unknown words ends here, which also keeps the average below from dividing
    // by zero.
    if (tokens.empty())
        return std::nullopt;
    const size_t dims = size_t(m_dimensions);
    std::vector<double> sum(dims, 0.0);
    for (const int index : tokens) {
        // The scale brings the stored int8 values back to their size and the weight sets the
        // word's share: weight 0.5, scale 0.01 and a stored 100 add 0.5. A repeated word is added
        // each time it occurs.
        const double factor = double(m_weights[size_t(index)]) * double(m_scales[size_t(index)]);
        const qint8 *values = m_values.data() + size_t(index) * dims;
        for (size_t d = 0; d < dims; ++d)
            sum[d] += factor * values[d];
    }
    double projection = 0;
    for (size_t d = 0; d < dims; ++d) {
        sum[d] /= double(tokens.size());
        projection += sum[d] * m_component[d];
    }
    double norm = 0;
    for (size_t d = 0; d < dims; ++d) {
        // Needs the complete projection, hence the separate loop. With component (1, 0) and
        // average (3, 4) the projection is 3, which leaves (0, 4), norm 4 and the result (0, 1).
        sum[d] -= projection * m_component[d];
        norm += sum[d] * sum[d];
    }
    norm = std::sqrt(norm);
    // Written as a negation so that NaN is refused along with zero; zero means nothing was left
    // once the common component was removed.
    if (!(norm > 0))
        return std::nullopt;
    for (double &value : sum)
        value /= norm;
    return sum;
}
