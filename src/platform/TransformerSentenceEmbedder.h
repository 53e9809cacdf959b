#pragma once
#include "platform/SentenceEmbedder.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace sentenceencoder {
struct Workspace;
}

// A small Transformer sentence encoder over word pieces, read from a mapped file: text is cut into the pieces of
// highest likelihood, encoded by two attention layers, averaged, and mapped onto the search's scale (unrelated
// texts below a cosine of 0.24). Each number of a vector is a whole multiple of one power of two, at most 127 of
// them, so a vector keeps every digit when it is held as 8-bit numbers.
class TransformerSentenceEmbedder : public SentenceEmbedder
{
public:
    static constexpr const char *fileName = "sentence-encoder-v2.bin";
    // The revision of the map onto the search's scale, named in the model identifier so that vectors of an earlier
    // map are made again.
    static constexpr int mapRevision = 2;
    // How the layers multiply: with the file's 32-bit weights, or, where the processor has 8-bit dot products, with
    // the weights rounded to 8 bits per column and each row of numbers to 8 bits (about four times as fast; the
    // vectors stay within a cosine of 0.995 of the exact ones).
    enum class Precision { exact, fastest };
    // Null when the file is missing or malformed.
    static std::shared_ptr<TransformerSentenceEmbedder> load(const QString &path, Precision precision = Precision::fastest);
    ~TransformerSentenceEmbedder() override;

    QString modelIdentifier() const override;
    bool isAvailable() const override { return true; }
    int dimensions() const override { return int(m_shape.output); }
    std::optional<std::vector<double>> vector(const QString &text) const override;

    // The piece ids the text is read as (lower-cased), at most the encoder's 128.
    std::vector<int> tokenIds(const QString &text) const;
    int pieceCount() const { return int(m_scores.size()); }
    // Whether the layers multiply with 8-bit numbers.
    bool multipliesEightBit() const { return m_layers[0].qkv.eightBit(); }

    struct Shape
    {
        uint32_t pieces = 0, controls = 0, mostTokens = 0, rows = 0, width = 0, model = 0, inner = 0, heads = 0,
                 output = 0;
        float unknownScore = 0;
    };

private:
    // A weight matrix (rows x columns, row-major) as the file holds it and, for 8-bit products, rounded to 8 bits
    // per column (each column's step in `steps`, its sum of codes in `sums`) and packed four rows at a time.
    struct Matrix
    {
        const float *floats = nullptr;
        int rows = 0, columns = 0;
        std::vector<int8_t> packed;
        std::vector<float> steps;
        std::vector<int32_t> sums;
        bool eightBit() const { return !packed.empty(); }
        void pack();
    };
    struct Layer
    {
        const float *norm = nullptr, *normBias = nullptr, *qkvBias = nullptr, *outBias = nullptr,
                    *residualBias = nullptr, *innerNorm = nullptr, *innerNormBias = nullptr, *innerBias = nullptr,
                    *backBias = nullptr;
        Matrix qkv, out, residual, inner, back;
        uint32_t width = 0;
    };

    void appendWordPieces(std::u32string_view word, std::vector<int> &out) const;
    void runLayer(const Layer &layer, sentenceencoder::Workspace &work, int tokens) const;
    // y = x w + bias over `rows` rows of x.
    void multiply(const Matrix &w, const float *x, int rows, const float *bias, float *y,
                  sentenceencoder::Workspace &work) const;

    Shape m_shape;
    std::unique_ptr<MappedModelFile> m_file;
    const char *m_bytes = nullptr;
    size_t m_mappedLength = 0;
    std::vector<float> m_scores;
    // Every piece's spelling (code points), one after another; the lookup's keys point into it.
    std::u32string m_spellings;
    std::unordered_map<std::u32string_view, int> m_pieces;
    size_t m_longestPiece = 0;
    const float *m_embeddings = nullptr, *m_timescales = nullptr, *m_final = nullptr, *m_finalBias = nullptr,
                *m_mapMean = nullptr, *m_map = nullptr;
    Layer m_layers[2];
};
