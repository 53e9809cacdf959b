/*
 * Turns text into unit-length vectors with a model file, choosing the loader by the file's first
 * bytes and falling back to an embedder that answers nothing. SifSentenceEmbedder keeps its file
 * mapped: load checks the layout and builds an offset list and a hash table, while words and
 * numbers stay in the mapping and are read in place. A text is split into tokens, these become
 * word indices, and the words' weighted values are averaged, corrected and normalised. The
 * entries, slots and mapping must agree with each other, so they are filled only during load.
 */
#include "platform/SentenceEmbedder.h"

#include "platform/MappedModelFile.h"
#include "platform/ModelFiles.h"
#include "platform/TransformerSentenceEmbedder.h"
#include "platform/VeskLog.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Stands in when no model loads, so shared and fromFile return an object in every case and callers
// test isAvailable instead of a null pointer.
class UnavailableSentenceEmbedder : public SentenceEmbedder
{
public:
    QString modelIdentifier() const override { return QStringLiteral("none"); }
    bool isAvailable() const override { return false; }
    std::optional<std::vector<double>> vector(const QString &) const override { return std::nullopt; }
};

// Matches runs of letters and digits, joined by single apostrophes or hyphens: "don't" and
// "well-known" are one token each, while "snake_case" gives two because the underscore is
// excluded. Each thread compiles the pattern once for itself.
const QRegularExpression &tokenPattern()
{
    thread_local const QRegularExpression pattern(QStringLiteral("[^\\W_]+(?:['\\-][^\\W_]+)*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Bytes read between giving pages back.
constexpr qsizetype kReleaseStep = 1 << 20;

// With pages of 4096 bytes, 5000 becomes 8192 and 4096 stays 4096.
size_t roundUpToPage(size_t bytes)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Gives back the whole pages from `from` (page aligned) up to `to`; answers where the next release starts.
const char *releasePages(const char *from, const char *to)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // A page read only in part is kept back, and the returned pointer stays page aligned, as
    // madvise requires of its start address.
    const size_t length = size_t(to - from) / page * page;
    if (length)
        madvise(const_cast<char *>(from), length, MADV_DONTNEED);
    return from + length;
}

// Folds the upper half of the library's hash into the lower. std::hash may differ between library
// implementations, so these values serve only the table built in memory and must not be written to
// a file.
uint32_t wordHash(std::string_view word)
{
    const size_t hash = std::hash<std::string_view>{}(word);
    return uint32_t(hash ^ (hash >> 32));
}

} // namespace

std::shared_ptr<SentenceEmbedder> SentenceEmbedder::shared()
{
    // The model is looked up and loaded once, at the first call, and threads arriving meanwhile
    // wait. A model file added later is not noticed until the program starts again.
    static const std::shared_ptr<SentenceEmbedder> instance =
        fromFile(ModelFiles::locate(QString::fromLatin1(TransformerSentenceEmbedder::fileName)));
    return instance;
}

std::shared_ptr<SentenceEmbedder> SentenceEmbedder::fromFile(const QString &path)
{
    if (!path.isEmpty()) {
        // The file's first four bytes name its kind.
        QFile file(path);
        // A file that cannot be opened gives an empty magic and goes to the second loader, like
        // any unknown kind.
        const QByteArray magic = file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
        file.close();
        std::shared_ptr<SentenceEmbedder> loaded;
        if (magic == "NSEN")
            loaded = TransformerSentenceEmbedder::load(path);
        else
            loaded = SifSentenceEmbedder::load(path);
        if (loaded)
            return loaded;
        VeskLog(QStringLiteral("Analysis model unreadable: ") + path);
    }
    return std::make_shared<UnavailableSentenceEmbedder>();
}

// Layout (little-endian): "NSIF", version, dimensions, word count (u32 each), a (f32), the common component
// (dimensions f32), then per word: byte length, UTF-8 word, weight and scale (f32), dimensions int8 values.
std::shared_ptr<SifSentenceEmbedder> SifSentenceEmbedder::load(const QString &path)
{
    auto file = std::make_unique<MappedModelFile>(path, 4);
    if (!file->isMapped())
        return nullptr;
    auto model = std::make_shared<SifSentenceEmbedder>();
    model->m_bytes = file->begin();
    model->m_mappedLength = file->length();
    // The model takes over the mapping that m_bytes points into, so the pointer stays valid for as
    // long as the model lives.
    model->m_file = std::move(file);
    const char *const begin = model->m_bytes;
    const char *cursor = begin;
    const char *const end = cursor + model->m_mappedLength;
    if (std::memcmp(cursor, "NSIF", 4) != 0)
        return nullptr;
    cursor += 4;
    quint32 version = 0, dimensions = 0, count = 0;
    float a = 0;
    if (!readLittleEndian(cursor, end, version) || version != 1 || !readLittleEndian(cursor, end, dimensions)
        || !readLittleEndian(cursor, end, count) || !readLittleEndian(cursor, end, a) || dimensions == 0 || dimensions > 4096)
        return nullptr;
    // Every size the header claims must fit in the file before anything is reserved for it: a word takes at
    // least its length byte, weight, scale and values.
    const quint64 remaining = quint64(end - cursor);
    const quint64 componentBytes = quint64(dimensions) * sizeof(float);
    const quint64 smallestWord = 1 + 2 * sizeof(float) + quint64(dimensions);
    // The first test keeps the subtraction from wrapping below zero. With 300 dimensions the
    // component takes 1200 bytes and a word at least 309, so 10,000 remaining bytes allow at most
    // 28 words.
    if (componentBytes > remaining || quint64(count) > (remaining - componentBytes) / smallestWord)
        return nullptr;
    model->m_dimensions = int(dimensions);
    model->m_component.resize(dimensions);
    for (quint32 i = 0; i < dimensions; ++i) {
        float value = 0;
        // The result needs no test, since the size check has shown that the whole component is
        // there.
        readLittleEndian(cursor, end, value);
        model->m_component[i] = value;
    }
    // The size is a power of two, so slotOf can wrap with a mask, and at least twice the word
    // count, so there is always an empty slot to end a search. Five words get 16 slots.
    size_t slots = 2;
    while (slots < 2 * size_t(count))
        slots *= 2;
    model->m_slots.assign(slots, 0);
    model->m_entries.reserve(count);
    // The pages already read are given back as the reading goes on; they stay cached and come back on use.
    const char *released = begin;
    for (quint32 i = 0; i < count; ++i) {
        const char *const entry = cursor;
        quint8 length = 0;
        if (!readLittleEndian(cursor, end, length) || end - cursor < length)
            return nullptr;
        const std::string_view word(cursor, length);
        cursor += length;
        if (end - cursor < qsizetype(2 * sizeof(float) + dimensions))
            return nullptr;
        cursor += 2 * sizeof(float) + dimensions;
        // The offset points at the length byte, from which wordAt can rebuild the word. It is
        // pushed for duplicates too, which keeps the positions in m_entries equal to the word
        // numbers of the file.
        model->m_entries.push_back(uint32_t(entry - begin));
        model->insert(word, i);
        if (cursor - released >= kReleaseStep)
            released = releasePages(released, cursor);
    }
    // Bytes beyond the last word mean the count does not describe the file.
    if (cursor != end)
        return nullptr;
    // The mapping reaches to the end of its last page, so rounding up lets that partly filled page
    // go as well.
    releasePages(released, begin + roundUpToPage(model->m_mappedLength));
    return model;
}

SifSentenceEmbedder::~SifSentenceEmbedder() = default;

std::string_view SifSentenceEmbedder::wordAt(uint32_t index) const
{
    const char *entry = m_bytes + m_entries[index];
    return std::string_view(entry + 1, quint8(entry[0]));
}

size_t SifSentenceEmbedder::slotOf(std::string_view word, uint32_t hash) const
{
    // The slot holding the word, or the empty one where it would go.
    const size_t mask = m_slots.size() - 1;
    // Probes one slot after another, wrapping at the end. Comparing the stored hash first avoids
    // reading the word from the mapped file, and perhaps from disk, for nearly every other word
    // met on the way.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = m_slots[at];
        if (!slot || (uint32_t(slot >> 32) == hash && wordAt(uint32_t(slot) - 1) == word))
            return at;
    }
}

void SifSentenceEmbedder::insert(std::string_view word, uint32_t index)
{
    // A word written twice reads as its last entry.
    const uint32_t hash = wordHash(word);
    // The hash fills the upper 32 bits and the index plus one the lower, so a used slot is never
    // zero, even for word 0 with hash 0.
    m_slots[slotOf(word, hash)] = (uint64_t(hash) << 32) | (uint64_t(index) + 1);
}

int SifSentenceEmbedder::lookup(const QString &word) const
{
    // The file's words are at most 255 bytes long; most are ASCII and are spelt here without allocating.
    char ascii[255];
    QByteArray utf8;
    std::string_view wanted;
    if (word.size() <= qsizetype(sizeof ascii)
        && std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        for (qsizetype i = 0; i < word.size(); ++i)
            ascii[i] = char(word[i].unicode());
        wanted = std::string_view(ascii, size_t(word.size()));
    } else {
        utf8 = word.toUtf8();
        wanted = std::string_view(utf8.constData(), size_t(utf8.size()));
    }
    // The file stores a word's length in one byte, so nothing longer can match.
    if (wanted.size() > 255)
        return -1;
    const uint64_t slot = m_slots[slotOf(wanted, wordHash(wanted))];
    return slot ? int(uint32_t(slot) - 1) : -1;
}

void SifSentenceEmbedder::appendPieces(const QString &token, std::vector<int> &out) const
{
    // The whole token has priority: a compound or contraction listed in the file keeps its own
    // vector and is not taken apart.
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
        // "can't" is cut to "ca" and gives "can" and "not"; "don't" needs no entry in the map and
        // gives "do" and "not"; "dog's" gives "dog". Candidates missing from the file are left out
        // without a trace.
        if (part.endsWith(QLatin1String("n't")) && part.size() > 3) {
            static const QHash<QString, QString> bases{{QStringLiteral("ca"), QStringLiteral("can")},
                                                       {QStringLiteral("wo"), QStringLiteral("will")},
                                                       {QStringLiteral("sha"), QStringLiteral("shall")}};
            const QString base = part.left(part.size() - 3);
            candidates = {bases.value(base, base), QStringLiteral("not")};
        } else if (const qsizetype apostrophe = part.indexOf(QLatin1Char('\'')); apostrophe >= 0) {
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
    // The typographic apostrophe becomes the plain one before matching, since the pattern and the
    // clitic rules know only that form.
    lowered.replace(QChar(0x2019), QLatin1Char('\''));
    std::vector<int> out;
    auto matches = tokenPattern().globalMatch(lowered);
    while (matches.hasNext())
        appendPieces(matches.next().captured(0), out);
    return out;
}

// Gives no value for blank text, for text without a known word, and when nothing is left after the
// correction. A repeated word counts each time it occurs.
std::optional<std::vector<double>> SifSentenceEmbedder::vector(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const std::vector<int> tokens = tokenIndices(text);
    if (tokens.empty())
        return std::nullopt;
    const size_t dims = size_t(m_dimensions);
    std::vector<double> sum(dims, 0.0);
    for (const int index : tokens) {
        const std::string_view word = wordAt(uint32_t(index));
        // In the mapping the word is directly followed by its weight, its scale and the int8
        // values, so its end is where the numbers start. They may be unaligned, hence
        // qFromLittleEndian and not a plain float read.
        const char *const numbers = word.data() + word.size();
        const double factor = double(qFromLittleEndian<float>(numbers)) * double(qFromLittleEndian<float>(numbers + 4));
        const auto *values = reinterpret_cast<const qint8 *>(numbers + 8);
        for (size_t d = 0; d < dims; ++d)
            sum[d] += factor * values[d];
    }
    // Averages the sum and takes its dot product with the common component. The subtraction waits
    // for the next loop because it needs the finished product over all dimensions.
    double projection = 0;
    for (size_t d = 0; d < dims; ++d) {
        sum[d] /= double(tokens.size());
        projection += sum[d] * m_component[d];
    }
    double norm = 0;
    for (size_t d = 0; d < dims; ++d) {
        sum[d] -= projection * m_component[d];
        norm += sum[d] * sum[d];
    }
    norm = std::sqrt(norm);
    // Written as a negation so that a NaN is turned away along with zero, before the division.
    if (!(norm > 0))
        return std::nullopt;
    for (double &value : sum)
        value /= norm;
    return sum;
}
