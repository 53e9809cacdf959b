#pragma once
#include <QString>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The step of a vector kept as 8-bit numbers: the smallest power of two of which `largest` (the vector's largest
// magnitude) is at most 127 times; 0 for a zero or non-finite magnitude.
inline double eightBitStep(double largest)
{
    if (!(largest > 0) || !std::isfinite(largest))
        return 0;
    int exponent = 0;
    const double fraction = std::frexp(largest / 127.0, &exponent);
    return std::ldexp(1.0, fraction == 0.5 ? exponent - 1 : exponent);
}

class MappedModelFile;

// Turns an English text into a fixed-length vector; texts of similar meaning lie close by cosine similarity.
class SentenceEmbedder
{
public:
    virtual ~SentenceEmbedder() = default;
    // Names the method and its revision; stored beside each vector.
    virtual QString modelIdentifier() const = 0;
    virtual bool isAvailable() const = 0;
    // The length of every vector it gives; 0 when no model is available.
    virtual int dimensions() const { return 0; }
    // None for blank text, text without a known word, or when no model is available. Thread-safe.
    virtual std::optional<std::vector<double>> vector(const QString &text) const = 0;

    // The process-wide embedder (the sentence encoder), loaded once on first use; one that answers none when its
    // file is missing.
    static std::shared_ptr<SentenceEmbedder> shared();
    // The embedder of a model file (the sentence encoder's or the word-vector model's, told apart by the file's
    // first bytes); one that answers none when the path is empty or the file is malformed (the latter logged as
    // "Analysis model unreadable: <path>").
    static std::shared_ptr<SentenceEmbedder> fromFile(const QString &path);
};

// Smooth-inverse-frequency averages of GloVe word vectors with the common component removed, L2-normalised. The
// search's former model: its scale does not fit the deep stage's thresholds (unrelated texts reach 0.3), so it is
// kept only to be measured beside the sentence encoder.
class SifSentenceEmbedder : public SentenceEmbedder
{
public:
    static constexpr const char *fileName = "sentence-sif-v1.bin";
    // Null when the file is missing or malformed; memory is only reserved for what the file holds.
    static std::shared_ptr<SifSentenceEmbedder> load(const QString &path);
    ~SifSentenceEmbedder() override;

    QString modelIdentifier() const override { return QStringLiteral("glove-sif-100d-1"); }
    bool isAvailable() const override { return true; }
    std::optional<std::vector<double>> vector(const QString &text) const override;

    int dimensions() const override { return m_dimensions; }
    int wordCount() const { return int(m_entries.size()); }
    // The vocabulary entries the text is read as, in order (unknown words dropped).
    std::vector<int> tokenIndices(const QString &text) const;

private:
    void appendPieces(const QString &token, std::vector<int> &out) const;
    int lookup(const QString &word) const;
    std::string_view wordAt(uint32_t index) const;
    size_t slotOf(std::string_view word, uint32_t hash) const;
    void insert(std::string_view word, uint32_t index);

    int m_dimensions = 0;
    std::vector<double> m_component;
    // The file stays mapped: each word's weight, scale and values are read where they lie.
    std::unique_ptr<MappedModelFile> m_file;
    const char *m_bytes = nullptr;
    size_t m_mappedLength = 0;
    // Where each word's entry starts (its length byte).
    std::vector<uint32_t> m_entries;
    // Open addressing over the words: the word's hash in the high half, its index + 1 in the low (0: empty).
    std::vector<uint64_t> m_slots;
};
