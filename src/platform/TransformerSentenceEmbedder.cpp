/*
 * Reads a sentence-encoder file and turns text into a vector of about unit length whose elements
 * lie on 8-bit steps. load checks the header and sizes, indexes the pieces and points the tensors
 * into the mapped file, packing the layers' matrices as 8-bit codes where asked for and possible.
 * vector cuts the text with tokenIds, adds positions to the embeddings, runs both layers, averages
 * the tokens and projects the result. Within a layer, multiply picks the float or the 8-bit kernel
 * by how the matrix is held. Passes share no buffers between threads, as each thread has its own
 * Workspace.
 */
#include "platform/TransformerSentenceEmbedder.h"

#include "platform/MappedModelFile.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sentenceencoder {
// The working memory of forward passes, kept per thread: a pass reuses what the one before reserved.
struct Workspace
{
    // room only grows these, so they hold leftovers of earlier passes and must be written before
    // they are read. x carries the token rows from layer to layer; carried serves twice within a
    // layer, for the residual and then for the inner block's result.
    std::vector<float> x, normed, qkv, attended, y, carried, hidden, query, keys, weights, values, heads, rowSteps;
    std::vector<uint8_t> codes;
};
} // namespace sentenceencoder

namespace {

using sentenceencoder::Workspace;

// Put before each word, so a piece spelled with it matches at a word's start and the same letters
// inside a word need another piece.
constexpr char32_t kWordStart = U'\u2581';
// Also a row of the embeddings: unknown characters are embedded as row 0.
constexpr int kUnknownPiece = 0;

// y = x w + bias for `rows` rows: x is rows x in, w is in x out, both row-major; out is a multiple of 16. No bias
// adds nothing.
void affinePlain(const float *x, int rows, int in, const float *w, int out, const float *bias, float *y)
{
    // Row r of y gathers the rows of w, each weighted by one element of x, so the innermost loop
    // runs along contiguous memory in both w and y.
    for (int r = 0; r < rows; ++r) {
        float *yr = y + size_t(r) * size_t(out);
        if (bias)
            std::copy(bias, bias + out, yr);
        else
            std::fill(yr, yr + out, 0.f);
        const float *xr = x + size_t(r) * size_t(in);
        for (int i = 0; i < in; ++i) {
            const float xv = xr[i];
            const float *wi = w + size_t(i) * size_t(out);
            for (int j = 0; j < out; ++j)
                yr[j] += xv * wi[j];
        }
    }
}

#if defined(__x86_64__)
// The same, sixteen columns by four rows at a time, so a 16-column strip of w is read from the cache once per
// four rows.
__attribute__((target("avx2,fma"))) void affineWide(const float *x, int rows, int in, const float *w, int out,
                                                    const float *bias, float *y)
{
    // Two registers of eight floats cover a strip of 16 columns. If out were not a multiple of 16,
    // the last strip would read and write beyond the row.
    for (int j = 0; j < out; j += 16) {
        const __m256 b0 = bias ? _mm256_loadu_ps(bias + j) : _mm256_setzero_ps();
        const __m256 b1 = bias ? _mm256_loadu_ps(bias + j + 8) : _mm256_setzero_ps();
        int r = 0;
        for (; r + 4 <= rows; r += 4) {
            // Eight running sums, two registers of weights and one broadcast element fit together
            // in the 16 AVX registers.
            __m256 a[4][2];
            for (auto &row : a) {
                row[0] = b0;
                row[1] = b1;
            }
            const float *x0 = x + size_t(r) * size_t(in);
            for (int i = 0; i < in; ++i) {
                const float *wi = w + size_t(i) * size_t(out) + j;
                const __m256 w0 = _mm256_loadu_ps(wi), w1 = _mm256_loadu_ps(wi + 8);
                for (int k = 0; k < 4; ++k) {
                    const __m256 xv = _mm256_broadcast_ss(x0 + size_t(k) * size_t(in) + i);
                    a[k][0] = _mm256_fmadd_ps(xv, w0, a[k][0]);
                    a[k][1] = _mm256_fmadd_ps(xv, w1, a[k][1]);
                }
            }
            for (int k = 0; k < 4; ++k) {
                float *yr = y + size_t(r + k) * size_t(out) + j;
                _mm256_storeu_ps(yr, a[k][0]);
                _mm256_storeu_ps(yr + 8, a[k][1]);
            }
        }
        // The rows left over from the groups of four go singly: 7 rows are one group and three
        // single ones.
        for (; r < rows; ++r) {
            __m256 a0 = b0, a1 = b1;
            const float *xr = x + size_t(r) * size_t(in);
            for (int i = 0; i < in; ++i) {
                const float *wi = w + size_t(i) * size_t(out) + j;
                const __m256 xv = _mm256_broadcast_ss(xr + i);
                a0 = _mm256_fmadd_ps(xv, _mm256_loadu_ps(wi), a0);
                a1 = _mm256_fmadd_ps(xv, _mm256_loadu_ps(wi + 8), a1);
            }
            float *yr = y + size_t(r) * size_t(out) + j;
            _mm256_storeu_ps(yr, a0);
            _mm256_storeu_ps(yr + 8, a1);
        }
    }
}

#endif

void affine(const float *x, int rows, int in, const float *w, int out, const float *bias, float *y)
{
#if defined(__x86_64__)
    // The processor is asked once, on the first call. Fused multiply-add rounds once where the
    // plain loop may round twice, so the two kernels can differ in the last bits.
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide) {
        affineWide(x, rows, in, w, out, bias, y);
        return;
    }
#endif
    affinePlain(x, rows, in, w, out, bias, y);
}

// Asks for the same instruction sets that NOLVARIS_EIGHT_BIT compiles for. load checks this before
// it packs a matrix, so elsewhere multiply stays with the floats.
bool hasEightBitProducts()
{
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

// Each row of x (rows x in) as 8-bit codes plus 128 (unsigned, as the products want them) and its step.
void eightBitRows(const float *x, int rows, int in, uint8_t *codes, float *steps)
{
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + size_t(r) * size_t(in);
        float largest = 0;
        for (int i = 0; i < in; ++i)
            largest = std::max(largest, std::fabs(xr[i]));
        // Example: a largest magnitude of 2.54 gives a step of 0.02, so 1.0 becomes 50 and is
        // stored as 178, while -2.54 is stored as 1 and 2.54 as 255. A row of zeros gets step 0
        // and codes of 128, and its product comes out as the bias alone.
        const float step = largest > 0 ? largest / 127.f : 0.f;
        const float inverse = step > 0 ? 1.f / step : 0.f;
        uint8_t *out = codes + size_t(r) * size_t(in);
        for (int i = 0; i < in; ++i)
            out[i] = uint8_t(int(std::lrint(xr[i] * inverse)) + 128);
        steps[r] = step;
    }
}

#if defined(__x86_64__)
// Compiles one function for these instructions while the rest keeps the ordinary target; such a
// function may run only where hasEightBitProducts is true.
#define NOLVARIS_EIGHT_BIT __attribute__((target("avx512f,avx512bw,avx512vnni")))
// The compiler's own headers start some of these registers undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// eightBitRows for a row width that is a multiple of 16.
NOLVARIS_EIGHT_BIT void eightBitRowsWide(const float *x, int rows, int in, uint8_t *codes, float *steps)
{
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + size_t(r) * size_t(in);
        __m512 largest = _mm512_setzero_ps();
        for (int i = 0; i < in; i += 16)
            largest = _mm512_max_ps(largest, _mm512_abs_ps(_mm512_loadu_ps(xr + i)));
        const float top = _mm512_reduce_max_ps(largest);
        const float step = top > 0 ? top / 127.f : 0.f;
        const __m512 inverse = _mm512_set1_ps(step > 0 ? 1.f / step : 0.f);
        const __m512i offset = _mm512_set1_epi32(128);
        uint8_t *out = codes + size_t(r) * size_t(in);
        for (int i = 0; i < in; i += 16) {
            const __m512i rounded = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(xr + i), inverse));
            // Narrowing keeps the low byte of each number, which loses nothing here: for finite
            // input the shifted codes lie between 1 and 255.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm512_cvtepi32_epi8(_mm512_add_epi32(rounded, offset)));
        }
        steps[r] = step;
    }
}

// Four codes of a row, in every lane.
NOLVARIS_EIGHT_BIT inline __m512i fourCodes(const uint8_t *at)
{
    // memcpy reads the four bytes without asking for an aligned address or breaking the aliasing
    // rules.
    int32_t word;
    std::memcpy(&word, at, 4);
    return _mm512_set1_epi32(word);
}

// Sixteen sums of one row into y: less what the 128 added to each code brought in, scaled by both steps, plus bias.
NOLVARIS_EIGHT_BIT inline void storeSums(__m512i sum, float rowStep, const float *wSteps, const int32_t *sums,
                                         const float *bias, float *y, __mmask16 lanes)
{
    // The shift by 7 multiplies the column's sum of codes by 128. Example for one product: code 50
    // is stored as 178, and with a weight code of 3 it gives 534; less 128 x 3 = 384 that leaves
    // 150 = 50 x 3.
    const __m512i offset = _mm512_slli_epi32(_mm512_maskz_loadu_epi32(lanes, sums), 7);
    // A code product stands for its value divided by both steps, so one multiplication by rowStep
    // x wSteps brings the whole sum back to floats.
    const __m512 scale = _mm512_mul_ps(_mm512_set1_ps(rowStep), _mm512_maskz_loadu_ps(lanes, wSteps));
    const __m512 added = bias ? _mm512_maskz_loadu_ps(lanes, bias) : _mm512_setzero_ps();
    _mm512_mask_storeu_ps(y, lanes, _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(sum, offset)), scale, added));
}

// y = x w + bias with 8-bit x (codes plus 128, a step per row) and 8-bit w (packed four rows at a time, a step and a
// sum of codes per column): 32 columns by four rows at a time, the last 16 columns masked when out is not a multiple
// of 32.
NOLVARIS_EIGHT_BIT void affineEightBit(const uint8_t *x, const float *xSteps, int rows, int in, const int8_t *packed,
                                       const float *wSteps, const int32_t *sums, int out, const float *bias, float *y)
{
    for (int j = 0; j < out; j += 32) {
        // As out is a multiple of 16, the second half of a strip is either whole or absent. With
        // out = 48, the strip at 0 has both halves; at 32, 32 + 32 exceeds 48, so the mask is 0
        // and the masked loads and stores leave the memory there alone.
        const __mmask16 second = j + 32 <= out ? 0xffff : 0;
        int r = 0;
        for (; r + 4 <= rows; r += 4) {
            __m512i a[4][2];
            for (auto &row : a)
                row[0] = row[1] = _mm512_setzero_si512();
            for (int i = 0; i < in; i += 4) {
                // pack puts four rows of w together, so a group takes out x 4 bytes and a column 4
                // of them; wi + 64 is therefore 16 columns further on.
                const int8_t *wi = packed + (size_t(i / 4) * size_t(out) + size_t(j)) * 4;
                const __m512i w0 = _mm512_loadu_si512(wi), w1 = _mm512_maskz_loadu_epi32(second, wi + 64);
                for (int k = 0; k < 4; ++k) {
                    const __m512i xv = fourCodes(x + size_t(r + k) * size_t(in) + size_t(i));
                    // Each 32-bit lane gains four products of an unsigned code and a signed weight
                    // code. A product is at most 255 x 127 = 32385 in magnitude, and load allows
                    // at most 16384 rows of w, so a sum stays below about 531 million and fits.
                    a[k][0] = _mm512_dpbusd_epi32(a[k][0], xv, w0);
                    a[k][1] = _mm512_dpbusd_epi32(a[k][1], xv, w1);
                }
            }
            for (int k = 0; k < 4; ++k) {
                float *yr = y + size_t(r + k) * size_t(out) + j;
                storeSums(a[k][0], xSteps[r + k], wSteps + j, sums + j, bias ? bias + j : nullptr, yr, 0xffff);
                storeSums(a[k][1], xSteps[r + k], wSteps + j + 16, sums + j + 16, bias ? bias + j + 16 : nullptr,
                          yr + 16, second);
            }
        }
        // Leftover rows take the same steps one at a time, with two sums instead of eight.
        for (; r < rows; ++r) {
            __m512i a0 = _mm512_setzero_si512(), a1 = _mm512_setzero_si512();
            for (int i = 0; i < in; i += 4) {
                const int8_t *wi = packed + (size_t(i / 4) * size_t(out) + size_t(j)) * 4;
                const __m512i xv = fourCodes(x + size_t(r) * size_t(in) + size_t(i));
                a0 = _mm512_dpbusd_epi32(a0, xv, _mm512_loadu_si512(wi));
                a1 = _mm512_dpbusd_epi32(a1, xv, _mm512_maskz_loadu_epi32(second, wi + 64));
            }
            float *yr = y + size_t(r) * size_t(out) + j;
            storeSums(a0, xSteps[r], wSteps + j, sums + j, bias ? bias + j : nullptr, yr, 0xffff);
            storeSums(a1, xSteps[r], wSteps + j + 16, sums + j + 16, bias ? bias + j + 16 : nullptr, yr + 16, second);
        }
    }
}
#pragma GCC diagnostic pop
#endif

// Each row scaled to zero mean and unit variance, then by `scale` and shifted by `bias`.
void layerNorm(const float *x, int rows, int width, const float *scale, const float *bias, float *y)
{
    for (int r = 0; r < rows; ++r) {
        const float *xr = x + size_t(r) * size_t(width);
        float *yr = y + size_t(r) * size_t(width);
        // Summed in double, so that rounding does not pile up over a wide row.
        double sum = 0;
        for (int i = 0; i < width; ++i)
            sum += xr[i];
        const float mean = float(sum / width);
        double squares = 0;
        for (int i = 0; i < width; ++i)
            squares += double(xr[i] - mean) * double(xr[i] - mean);
        // The small term keeps the root above zero: a row of equal values has variance 0 and comes
        // out as `bias` instead of being divided by zero.
        const float inverse = float(1.0 / std::sqrt(squares / width + 1e-6));
        for (int i = 0; i < width; ++i)
            yr[i] = (xr[i] - mean) * inverse * scale[i] + bias[i];
    }
}

// Grows the buffer when needed and never shrinks or clears it. Growing can move the storage, so a
// pointer from an earlier call on the same buffer must not be used afterwards.
template <typename T>
T *room(std::vector<T> &buffer, size_t count)
{
    if (buffer.size() < count)
        buffer.resize(count);
    return buffer.data();
}

// Self-attention of every token over all of them, head by head: qkv holds each token's query, key and value
// (rows of 3 x width); the heads' results go side by side into `out` (rows of width). Both products run through
// the affine kernel, with the token count made up to a multiple of 16 by tokens that weigh nothing.
void attend(Workspace &work, const float *qkv, int tokens, int width, int heads, float *out)
{
    const int size = width / heads;
    // Rounds up to a multiple of 16, which the kernel needs for its column count: 20 tokens become
    // 35 / 16 x 16 = 32. The other product has `size` columns, which load's check on the head
    // count makes a multiple of 16.
    const int padded = (tokens + 15) / 16 * 16;
    // Applied to the queries as they are copied, which scales the scores just as dividing them
    // afterwards would.
    const float scale = 1.0f / std::sqrt(float(size));
    const size_t stride = size_t(3) * size_t(width);
    float *query = room(work.query, size_t(tokens) * size_t(size));
    float *keys = room(work.keys, size_t(size) * size_t(padded));
    float *weights = room(work.weights, size_t(tokens) * size_t(padded));
    float *values = room(work.values, size_t(padded) * size_t(size));
    float *result = room(work.heads, size_t(tokens) * size_t(size));
    // The loop over heads writes the real tokens' places only, so the padding has to be cleared
    // here, once, of what earlier passes left; it then stays zero for every head.
    std::fill(keys, keys + size_t(size) * size_t(padded), 0.f);
    std::fill(values, values + size_t(padded) * size_t(size), 0.f);
    for (int h = 0; h < heads; ++h) {
        const size_t offset = size_t(h) * size_t(size);
        for (int t = 0; t < tokens; ++t) {
            const float *row = qkv + size_t(t) * stride + offset;
            for (int i = 0; i < size; ++i) {
                query[size_t(t) * size_t(size) + size_t(i)] = row[i] * scale;
                // The keys are stored turned, one token per column, so that query times keys gives
                // a row of scores for each token.
                keys[size_t(i) * size_t(padded) + size_t(t)] = row[width + i];
                values[size_t(t) * size_t(size) + size_t(i)] = row[2 * width + i];
            }
        }
        affine(query, tokens, size, keys, padded, nullptr, weights);
        for (int t = 0; t < tokens; ++t) {
            float *row = weights + size_t(t) * size_t(padded);
            // Taking off the highest score makes the largest exponential 1, so it cannot overflow
            // and the total is at least 1. Scores of 100 and 99 become 1 and 0.368, then weights
            // of 0.731 and 0.269; exp(100) itself would not fit in a float.
            const float highest = *std::max_element(row, row + tokens);
            float total = 0;
            for (int u = 0; u < tokens; ++u) {
                row[u] = std::exp(row[u] - highest);
                total += row[u];
            }
            for (int u = 0; u < tokens; ++u)
                row[u] /= total;
            // The weights were shared out among the real tokens alone; the padding columns take
            // part in the next product with weight 0.
            std::fill(row + tokens, row + padded, 0.f);
        }
        affine(weights, tokens, padded, values, size, nullptr, result);
        for (int t = 0; t < tokens; ++t)
            std::copy(result + size_t(t) * size_t(size), result + size_t(t + 1) * size_t(size),
                      out + size_t(t) * size_t(width) + offset);
    }
}

// Each element a whole multiple of the smallest power of two that keeps them all within 127 of it.
std::optional<std::vector<double>> onEightBitSteps(std::vector<double> values)
{
    double largest = 0;
    for (const double v : values)
        largest = std::max(largest, std::fabs(v));
    // Example: a largest magnitude of 0.5 gives 0.5 / 127 = 0.00394, just above 1/256, so the step
    // is 1/128; 0.3 is then 38.4 steps and becomes 38/128 = 0.296875.
    const double step = eightBitStep(largest);
    // Step 0 means the vector is zero or its largest magnitude is not finite; there is no
    // direction to keep, so no vector is given.
    if (!(step > 0))
        return std::nullopt;
    for (double &v : values)
        v = double(std::clamp(std::lround(v / step), -127L, 127L)) * step;
    return values;
}

} // namespace

// Layout (little-endian): "NSEN", version, piece count, control pieces, unknown score (f32), most tokens,
// embedding rows, embedding width, model width, inner width, heads, output width; per piece its byte length,
// UTF-8 spelling and score (f32); zero bytes to a multiple of 4; then the float32 tensors (see the converter).
std::shared_ptr<TransformerSentenceEmbedder> TransformerSentenceEmbedder::load(const QString &path, Precision precision)
{
    auto file = std::make_unique<MappedModelFile>(path, 48);
    if (!file->isMapped())
        return nullptr;
    auto model = std::make_shared<TransformerSentenceEmbedder>();
    model->m_bytes = file->begin();
    model->m_mappedLength = file->length();
    // The model has to own the file, since its tensor pointers lead into the mapped bytes.
    model->m_file = std::move(file);
    const char *const begin = model->m_bytes;
    const char *const end = begin + model->m_mappedLength;
    const char *cursor = begin;
    if (std::memcmp(cursor, "NSEN", 4) != 0)
        return nullptr;
    cursor += 4;
    Shape &s = model->m_shape;
    quint32 version = 0;
    // The chain reads the fields in file order and stops at the first one that fails; changing the
    // order would change what each field means.
    if (!readLittleEndian(cursor, end, version) || version != 1 || !readLittleEndian(cursor, end, s.pieces)
        || !readLittleEndian(cursor, end, s.controls) || !readLittleEndian(cursor, end, s.unknownScore)
        || !readLittleEndian(cursor, end, s.mostTokens) || !readLittleEndian(cursor, end, s.rows)
        || !readLittleEndian(cursor, end, s.width) || !readLittleEndian(cursor, end, s.model) || !readLittleEndian(cursor, end, s.inner)
        || !readLittleEndian(cursor, end, s.heads) || !readLittleEndian(cursor, end, s.output))
        return nullptr;
    // Sizes are bounded before anything is reserved: a piece takes at least its length byte and score.
    const auto within = [](quint32 v, quint32 most) { return v > 0 && v <= most; };
    // With 1000 bytes left, at most 200 pieces are believed. Piece numbers index the embeddings,
    // hence rows of at least pieces. Heads are checked above zero before they divide. The widths
    // must split into heads of a multiple of 16: a width of 192 passes with 4 heads (48 each) and
    // fails with 8 (24 each).
    if (!within(s.pieces, quint32((end - cursor) / 5)) || s.controls >= s.pieces || s.rows < s.pieces
        || !within(s.mostTokens, 1024) || !within(s.width, 4096) || !within(s.model, 4096) || !within(s.inner, 16384)
        || !within(s.heads, 64) || !within(s.output, s.model) || s.width % 16 || s.model % 16 || s.inner % 16
        || s.width % (16 * s.heads) || s.model % (16 * s.heads) || !std::isfinite(s.unknownScore))
        return nullptr;
    model->m_scores.reserve(s.pieces);
    std::vector<std::pair<size_t, size_t>> spans;
    spans.reserve(s.pieces);
    for (quint32 i = 0; i < s.pieces; ++i) {
        quint8 length = 0;
        // Covers the spelling and its score together, so the score read below needs no check of
        // its own.
        if (!readLittleEndian(cursor, end, length) || end - cursor < qsizetype(length) + 4)
            return nullptr;
        const QString piece = QString::fromUtf8(cursor, length);
        cursor += length;
        float score = 0;
        readLittleEndian(cursor, end, score);
        if (!std::isfinite(score))
            return nullptr;
        model->m_scores.push_back(score);
        const std::u32string codes = piece.toStdU32String();
        // Kept as offsets because m_spellings can move while it grows; views into it are taken
        // once it is complete.
        spans.emplace_back(model->m_spellings.size(), codes.size());
        model->m_spellings += codes;
    }
    // Text is never read as a control piece; a spelling written twice reads as its first piece.
    model->m_pieces.reserve(s.pieces);
    // Control pieces have the first numbers, so starting after them keeps them out of the lookup,
    // though their scores and embedding rows stay in place.
    for (quint32 i = s.controls; i < s.pieces; ++i) {
        const auto [at, length] = spans[i];
        if (length == 0)
            continue;
        model->m_pieces.emplace(std::u32string_view(model->m_spellings).substr(at, length), int(i));
        // Limits how far appendWordPieces looks ahead from each start.
        model->m_longestPiece = std::max(model->m_longestPiece, length);
    }
    // From offset 50 this skips 2 bytes to 52, and from 52 none. It can step past the end of a
    // short file, which the next check catches before the remaining length is used.
    cursor += (4 - (cursor - begin) % 4) % 4;
    const quint64 w = s.width, m = s.model, n = s.inner;
    // The terms follow the takes below: embeddings, timescales, the first layer's attention with
    // its residual, the inner block of both layers, the second layer's attention, then the final
    // map, the mean and the output map. A tensor added to one must be added to the other. 64-bit
    // arithmetic holds the largest sizes let through above.
    const quint64 floats = quint64(s.rows) * w + w / 2 + (2 * w + 3 * w * w + 3 * w + w * m + m + w * m + m)
        + (2 * m + 2 * m * n + n + m) * 2 + (2 * m + 3 * m * m + 3 * m + m * m + m) + (m * m + m) + m
        + m * quint64(s.output);
    if (cursor > end || quint64(end - cursor) != floats * sizeof(float))
        return nullptr;
    const float *next = reinterpret_cast<const float *>(cursor);
    // Advances without a check, since the exact total was compared above; the order of the calls
    // is the layout of the file.
    const auto take = [&next](quint64 count) {
        const float *at = next;
        next += count;
        return at;
    };
    model->m_embeddings = take(quint64(s.rows) * w);
    model->m_timescales = take(w / 2);
    const auto matrix = [&take](Matrix &into, quint64 rows, quint64 columns) {
        into.floats = take(rows * columns);
        into.rows = int(rows);
        into.columns = int(columns);
    };
    // The first layer goes from the embedding width to the model width and so needs a matrix to
    // carry its input across; the second keeps its width, and its residual stays without floats.
    for (int l = 0; l < 2; ++l) {
        Layer &layer = model->m_layers[l];
        const quint64 in = l == 0 ? w : m;
        layer.width = quint32(in);
        layer.norm = take(in);
        layer.normBias = take(in);
        matrix(layer.qkv, in, 3 * in);
        layer.qkvBias = take(3 * in);
        matrix(layer.out, in, m);
        layer.outBias = take(m);
        if (l == 0) {
            matrix(layer.residual, w, m);
            layer.residualBias = take(m);
        }
        layer.innerNorm = take(m);
        layer.innerNormBias = take(m);
        matrix(layer.inner, m, n);
        layer.innerBias = take(n);
        matrix(layer.back, n, m);
        layer.backBias = take(m);
    }
    model->m_final = take(m * m);
    model->m_finalBias = take(m);
    model->m_mapMean = take(m);
    model->m_map = take(m * s.output);
    if (precision == Precision::fastest && hasEightBitProducts()) {
        // The packed codes take the place of the floats, whose pages are given back (they stay cached).
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        for (Layer &layer : model->m_layers)
            for (Matrix *each : {&layer.qkv, &layer.out, &layer.residual, &layer.inner, &layer.back}) {
                // The second layer has no residual matrix to pack.
                if (!each->floats)
                    continue;
                each->pack();
                // The start is rounded up and the end down, because the pages at the edges also
                // hold neighbouring tensors that are still read. With pages of 4096, a matrix at
                // bytes 5000 to 20000 gives back 8192 to 16384.
                const auto first = (reinterpret_cast<uintptr_t>(each->floats) + page - 1) / page * page;
                const auto last = (reinterpret_cast<uintptr_t>(each->floats + size_t(each->rows) * size_t(each->columns)))
                    / page * page;
                // A matrix without a whole page of its own would give an end at or before the
                // start, and the unsigned difference would wrap.
                if (last > first)
                    madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
            }
    }
    return model;
}

TransformerSentenceEmbedder::~TransformerSentenceEmbedder() = default;

// Tells models apart by output width and mapRevision; the precision is not part of it, so float
// and 8-bit vectors carry the same name.
QString TransformerSentenceEmbedder::modelIdentifier() const
{
    return QStringLiteral("sentence-transformer-%1-%2").arg(m_shape.output).arg(mapRevision);
}

// Appends to out, and joining unknown pieces looks at its last entry, so a run can continue from
// the word before.
void TransformerSentenceEmbedder::appendWordPieces(std::u32string_view word, std::vector<int> &out) const
{
    // The cut of highest total score; a character no piece begins with costs the unknown score.
    const size_t n = word.size();
    // best[i] is the highest score of a cut of the first i characters, back[i] the start and
    // number of its last piece. Example: for a word "xyz" with "xy" at -4, "z" at -3, "x" at -2
    // and "yz" at -6, "xy" + "z" scores -7 and beats "x" + "yz" at -8.
    std::vector<double> best(n + 1, -std::numeric_limits<double>::infinity());
    std::vector<std::pair<size_t, int>> back(n + 1, {0, kUnknownPiece});
    best[0] = 0;
    for (size_t start = 0; start < n; ++start) {
        bool single = false;
        const size_t last = std::min(n, start + m_longestPiece);
        for (size_t stop = start + 1; stop <= last; ++stop) {
            const auto found = m_pieces.find(word.substr(start, stop - start));
            if (found == m_pieces.end())
                continue;
            single = single || stop == start + 1;
            const double score = best[start] + double(m_scores[size_t(found->second)]);
            // On equal scores the earlier start stays, which means the longer last piece.
            if (score > best[stop]) {
                best[stop] = score;
                back[stop] = {start, found->second};
            }
        }
        // Without a one-character piece at this start, the unknown step takes its place. Each
        // position can thus be reached from the one before, and the way back through `back` ends
        // at 0.
        if (!single) {
            const double score = best[start] + double(m_shape.unknownScore);
            if (score > best[start + 1]) {
                best[start + 1] = score;
                back[start + 1] = {start, kUnknownPiece};
            }
        }
    }
    std::vector<int> pieces;
    // Follows the cut from the word's end, so the pieces come out in reverse and are appended
    // backwards below.
    for (size_t at = n; at > 0; at = back[at].first)
        pieces.push_back(back[at].second);
    // A run of unknown characters reads as one unknown piece.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
        if (!(*it == kUnknownPiece && !out.empty() && out.back() == kUnknownPiece))
            out.push_back(*it);
}

std::vector<int> TransformerSentenceEmbedder::tokenIds(const QString &text) const
{
    // Compatibility normalisation turns variants such as the "fi" ligature into plain letters, and
    // UTF-32 makes a character beyond the 16-bit range count as one.
    const std::u32string codes = text.toLower().normalized(QString::NormalizationForm_KC).toStdU32String();
    std::vector<int> out;
    std::u32string word;
    const size_t most = m_shape.mostTokens;
    // Runs one past the last character and treats that as a space, so the last word is also cut.
    // Reading stops once there are enough tokens, which spares long texts the rest.
    for (size_t i = 0; i <= codes.size() && out.size() < most; ++i) {
        const bool space = i == codes.size() || QChar::isSpace(codes[i]);
        if (!space) {
            // The mark is added with a word's first character, so blank text leaves out empty and
            // vector answers none.
            if (word.empty())
                word.push_back(kWordStart);
            word.push_back(codes[i]);
            continue;
        }
        if (!word.empty()) {
            appendWordPieces(word, out);
            word.clear();
        }
    }
    // A word is appended whole and can overshoot: with a limit of 128, 127 tokens and a word of
    // four pieces make 131, cut back to 128.
    if (out.size() > most)
        out.resize(most);
    return out;
}

void TransformerSentenceEmbedder::Matrix::pack()
{
    // Codes of each column's step (its largest magnitude over 127), four rows of a column side by side.
    const size_t n = size_t(columns);
    steps.assign(n, 0.f);
    sums.assign(n, 0);
    packed.assign(size_t(rows) * n, 0);
    for (int i = 0; i < rows; ++i)
        for (size_t j = 0; j < n; ++j)
            steps[j] = std::max(steps[j], std::fabs(floats[size_t(i) * n + j]));
    // A column of zeros gets step 1, so the division below gives codes of 0 instead of dividing by
    // zero.
    for (float &step : steps)
        step = step > 0 ? step / 127.f : 1.f;
    for (int i = 0; i < rows; ++i)
        for (size_t j = 0; j < n; ++j) {
            const int code = int(std::lrint(floats[size_t(i) * n + j] / steps[j]));
            // With 32 columns, row 5 of column 3 goes to (1 x 32 + 3) x 4 + 1 = 141. The row count
            // must be a multiple of 4, or the last group would lie beyond the buffer; load asks
            // for multiples of 16.
            packed[(size_t(i / 4) * n + j) * 4 + size_t(i % 4)] = int8_t(code);
            // storeSums takes 128 times this off each result, to undo the shift that made the
            // codes of x unsigned.
            sums[j] += code;
        }
}

void TransformerSentenceEmbedder::multiply(const Matrix &w, const float *x, int rows, const float *bias, float *y,
                                           Workspace &work) const
{
#if defined(__x86_64__)
    // The weights were packed by load, while x changes with each product and is coded here, each
    // row with its own step.
    if (w.eightBit()) {
        uint8_t *codes = room(work.codes, size_t(rows) * size_t(w.rows));
        float *steps = room(work.rowSteps, size_t(rows));
        if (w.rows % 16 == 0)
            eightBitRowsWide(x, rows, w.rows, codes, steps);
        else
            eightBitRows(x, rows, w.rows, codes, steps);
        affineEightBit(codes, steps, rows, w.rows, w.packed.data(), w.steps.data(), w.sums.data(), w.columns, bias, y);
        return;
    }
#endif
    affine(x, rows, w.rows, w.floats, w.columns, bias, y);
}

// Takes its input from work.x and leaves its result there. Attention and then the inner block each
// work on a normalised copy, and their results are added to what went in.
void TransformerSentenceEmbedder::runLayer(const Layer &layer, sentenceencoder::Workspace &work, int tokens) const
{
    const int in = int(layer.width), model = int(m_shape.model), inner = int(m_shape.inner);
    const size_t rows = size_t(tokens);
    float *x = work.x.data();
    float *normed = room(work.normed, rows * size_t(std::max(in, model)));
    float *qkv = room(work.qkv, rows * 3 * size_t(in));
    float *attended = room(work.attended, rows * size_t(in));
    float *y = room(work.y, rows * size_t(model));
    layerNorm(x, tokens, in, layer.norm, layer.normBias, normed);
    multiply(layer.qkv, normed, tokens, layer.qkvBias, qkv, work);
    attend(work, qkv, tokens, in, int(m_shape.heads), attended);
    multiply(layer.out, attended, tokens, layer.outBias, y, work);
    // The sum needs rows of the model width. The first layer's input has another shape and passes
    // through the residual matrix, taken from x before normalisation; in the second layer x fits
    // as it is.
    if (layer.residual.floats) {
        float *carried = room(work.carried, rows * size_t(model));
        multiply(layer.residual, x, tokens, layer.residualBias, carried, work);
        for (size_t i = 0; i < rows * size_t(model); ++i)
            y[i] += carried[i];
    } else {
        for (size_t i = 0; i < rows * size_t(model); ++i)
            y[i] += x[i];
    }
    // Overwrites the first normalised rows, which are no longer needed; the buffer was sized for
    // the wider of the two.
    layerNorm(y, tokens, model, layer.innerNorm, layer.innerNormBias, normed);
    float *hidden = room(work.hidden, rows * size_t(inner));
    multiply(layer.inner, normed, tokens, layer.innerBias, hidden, work);
    for (size_t i = 0; i < rows * size_t(inner); ++i)
        hidden[i] = std::max(hidden[i], 0.f);
    // Reuses the residual's buffer, whose contents have already been added to y.
    float *back = room(work.carried, rows * size_t(model));
    multiply(layer.back, hidden, tokens, layer.backBias, back, work);
    for (size_t i = 0; i < rows * size_t(model); ++i)
        y[i] += back[i];
    // Hands the result on without copying. The local x and y still point to their old buffers, so
    // this has to come last.
    std::swap(work.x, work.y);
}

std::optional<std::vector<double>> TransformerSentenceEmbedder::vector(const QString &text) const
{
    const std::vector<int> ids = tokenIds(text);
    if (ids.empty())
        return std::nullopt;
    const int tokens = int(ids.size());
    const size_t width = m_shape.width, model = m_shape.model;
    // Each token's embedding, counted twice as the network was trained, with the position's sines and cosines.
    thread_local Workspace work;
    // The buffer must hold rows of the embedding width for the first layer; later its place is
    // taken by rows of the model width.
    float *x = room(work.x, size_t(tokens) * std::max(width, model));
    for (int t = 0; t < tokens; ++t) {
        const float *embedding = m_embeddings + size_t(ids[size_t(t)]) * width;
        float *row = x + size_t(t) * width;
        for (size_t i = 0; i < width; ++i)
            row[i] = 2 * embedding[i];
        // The first half of a row gets the sines, the second the cosines; position 0 adds 0 to the
        // first half and 1 to the second.
        for (size_t i = 0; i < width / 2; ++i) {
            const float angle = float(t) * m_timescales[i];
            row[i] += std::sin(angle);
            row[i + width / 2] += std::cos(angle);
        }
    }
    for (const Layer &layer : m_layers)
        runLayer(layer, work, tokens);
    // The layers have swapped buffers, so the result is read through work.x and not through the
    // local x. The average gives each token the same weight.
    std::vector<float> pooled(model, 0.f), encoded(model);
    for (int t = 0; t < tokens; ++t)
        for (size_t i = 0; i < model; ++i)
            pooled[i] += work.x[size_t(t) * model + i];
    for (float &v : pooled)
        v /= float(tokens);
    // The last layer's affine map wants whole groups of 16 columns; its single row is done directly.
    for (size_t j = 0; j < model; ++j)
        encoded[j] = m_finalBias[j];
    for (size_t i = 0; i < model; ++i)
        for (size_t j = 0; j < model; ++j)
            encoded[j] += pooled[i] * m_final[i * model + j];
    double squares = 0;
    for (float &v : encoded) {
        v = std::tanh(v);
        squares += double(v) * double(v);
    }
    // The floor keeps the inverse finite when every element is 0; the mapping then starts from
    // minus the mean.
    const double inverse = 1.0 / std::sqrt(std::max(squares, 1e-12));
    // Onto the search's scale: centred, turned onto the fitted axes and scaled along each.
    const size_t output = m_shape.output;
    std::vector<double> mapped(output, 0.0);
    for (size_t i = 0; i < model; ++i) {
        // The mean is taken off after scaling to unit length, so m_mapMean has to be on that scale
        // too.
        const double centred = double(encoded[i]) * inverse - double(m_mapMean[i]);
        const float *row = m_map + i * output;
        for (size_t j = 0; j < output; ++j)
            mapped[j] += centred * double(row[j]);
    }
    double length = 0;
    for (const double v : mapped)
        length += v * v;
    length = std::sqrt(length);
    // Written this way round, the test also turns away a length that is not a number.
    if (!(length > 0))
        return std::nullopt;
    for (double &v : mapped)
        v /= length;
    // Rounding comes after normalising, so the returned length is close to 1 and not exactly 1.
    return onEightBitSteps(std::move(mapped));
}
