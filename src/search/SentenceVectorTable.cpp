/*
 * Stores sentence vectors as rows of flat arrays, as floats or, when compact, as 8-bit codes with
 * one step per row, beside each row's inverse norm. The first vector in a table without rows sets
 * the row length; vectors of another length are kept apart in m_others. A row number indexes the
 * arrays alike, so they must grow, move and shrink together. For ranking, unitQuery prepares the
 * query once and approximateCosine compares it with a row; cosine compares two views directly.
 */
#include "search/SentenceVectorTable.h"

#include "platform/MemoryRelease.h"
#include "platform/SentenceEmbedder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The step of a row: that of its largest magnitude.
template <typename Value>
float rowStep(const Value *values, int size)
{
    double largest = 0;
    for (int i = 0; i < size; ++i)
        largest = std::max(largest, std::fabs(double(values[i])));
    return float(eightBitStep(largest));
}

// The dot product of a float query with 8-bit codes, in eight running sums.
float dotWithCodesPlain(const float *query, const int8_t *codes, int size)
{
    // Separate sums let the compiler use vector instructions without reordering one float sum.
    // With 20 elements, 16 go through the lanes and 4 through the loop after them.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= size; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += query[i + k] * float(codes[i + k]);
    float dot = 0;
    for (; i < size; ++i)
        dot += query[i] * float(codes[i]);
    for (float lane : lanes)
        dot += lane;
    return dot;
}

#if defined(__x86_64__)
// The same sixteen codes at a time, widened to floats in two registers.
__attribute__((target("avx2,fma"))) float dotWithCodesWide(const float *query, const int8_t *codes, int size)
{
    // The low register sums codes 0 to 7 of each block and the high one codes 8 to 15. Fused steps
    // and another order of adding can make the last bits differ from the plain version.
    __m256 low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
    int i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(codes + i));
        low = _mm256_fmadd_ps(_mm256_loadu_ps(query + i), _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(bytes)), low);
        high = _mm256_fmadd_ps(_mm256_loadu_ps(query + i + 8),
                               _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(bytes, 8))), high);
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, _mm256_add_ps(low, high));
    float dot = 0;
    for (; i < size; ++i)
        dot += query[i] * float(codes[i]);
    for (const float lane : lanes)
        dot += lane;
    return dot;
}
#endif

float dotWithCodes(const float *query, const int8_t *codes, int size)
{
#if defined(__x86_64__)
    // Asked once and kept. Without the check, a processor lacking these instructions would stop
    // the program at the wide version.
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide)
        return dotWithCodesWide(query, codes, size);
#endif
    return dotWithCodesPlain(query, codes, size);
}

// Two rows of codes: whole numbers, summed exactly.
__attribute__((target_clones("avx2", "default"))) int64_t dotOfCodes(const int8_t *a, const int8_t *b, size_t size)
{
    // Codes from setValues lie within -127 to 127, so a product is at most 16129 and a 32-bit lane
    // holds 133144 of them: enough for rows of about two million codes.
    int32_t lanes[16] = {};
    size_t i = 0;
    for (; i + 16 <= size; i += 16)
        for (int k = 0; k < 16; ++k)
            lanes[k] += int32_t(a[i + size_t(k)]) * int32_t(b[i + size_t(k)]);
    int64_t dot = 0;
    for (; i < size; ++i)
        dot += int32_t(a[i]) * int32_t(b[i]);
    for (int32_t lane : lanes)
        dot += lane;
    return dot;
}

} // namespace

template <typename Value>
void SentenceVectorTable::setValues(const QUuid &id, const Value *values, qsizetype size)
{
    // This also applies once the last row has been removed: the next vector that is not empty may
    // then bring a new length.
    if (size > 0 && m_ids.empty())
        m_dimensions = int(size);
    // The id's old row goes first, so that an id is never both a row and an entry in m_others. An
    // empty vector is kept too, and keys() lists it.
    if (size == 0 || size != m_dimensions) {
        remove(id);
        m_others.insert(id, std::vector<float>(values, values + size));
        return;
    }
    m_others.remove(id);
    int row = rowOf(id);
    const size_t dims = size_t(m_dimensions);
    // A new id gets a row at the end of the arrays; a known one is overwritten in place and keeps
    // its row number.
    if (row < 0) {
        row = int(m_ids.size());
        m_ids.push_back(id);
        m_rowOf.insert(id, row);
        if (compact()) {
            m_codes.resize(m_codes.size() + dims);
            m_steps.push_back(0);
        } else {
            m_values.resize(m_values.size() + dims);
        }
        m_inverseNorms.push_back(0);
    }
    double squares = 0;
    if (compact()) {
        const float step = rowStep(values, m_dimensions);
        int8_t *out = m_codes.data() + size_t(row) * dims;
        for (size_t i = 0; i < dims; ++i) {
            // With a step of 0.01, the value 0.256 becomes code 26 and stands for 0.26. The clamp
            // keeps the range symmetric, and a step of 0 gives zero codes instead of a division by
            // zero.
            out[i] = step > 0 ? int8_t(std::clamp(std::lround(double(values[i]) / double(step)), -127L, 127L)) : 0;
            squares += double(out[i]) * double(out[i]);
        }
        m_steps[size_t(row)] = step;
        // The norm is that of the rounded row, not of the values given, so it fits what
        // approximateCosine reads. Codes 3 and 4 with step 0.5 give 25 * 0.25 = 6.25, hence an
        // inverse norm of 0.4.
        squares *= double(step) * double(step);
    } else {
        float *out = m_values.data() + size_t(row) * dims;
        for (size_t i = 0; i < dims; ++i) {
            out[i] = float(values[i]);
            squares += double(out[i]) * double(out[i]);
        }
    }
    // A zero row gets 0 here, which makes its approximate cosine 0.
    m_inverseNorms[size_t(row)] = squares > 0 ? float(1.0 / std::sqrt(squares)) : 0.f;
}

void SentenceVectorTable::set(const QUuid &id, const QVector<double> &vector)
{
    setValues(id, vector.constData(), vector.size());
}

void SentenceVectorTable::set(const QUuid &id, std::span<const float> vector)
{
    setValues(id, vector.data(), qsizetype(vector.size()));
}

void SentenceVectorTable::remove(const QUuid &id)
{
    m_others.remove(id);
    const int row = rowOf(id);
    if (row < 0)
        return;
    const int last = int(m_ids.size()) - 1;
    const size_t dims = size_t(m_dimensions);
    // The last row fills the gap, so removal costs one row's copy: removing A from A, B, C leaves
    // C, B. Row numbers taken earlier may therefore name another memory afterwards. If the row is
    // itself the last, there is nothing to move.
    if (row != last) {
        if (compact()) {
            std::memcpy(m_codes.data() + size_t(row) * dims, m_codes.data() + size_t(last) * dims, dims);
            m_steps[size_t(row)] = m_steps[size_t(last)];
        } else {
            std::memcpy(m_values.data() + size_t(row) * dims, m_values.data() + size_t(last) * dims,
                        dims * sizeof(float));
        }
        m_inverseNorms[size_t(row)] = m_inverseNorms[size_t(last)];
        m_ids[size_t(row)] = m_ids[size_t(last)];
        // The moved memory must be found at its new row, since its old one is cut off below.
        m_rowOf.insert(m_ids[size_t(row)], row);
    }
    m_ids.pop_back();
    m_inverseNorms.pop_back();
    if (compact()) {
        m_codes.resize(m_codes.size() - dims);
        m_steps.pop_back();
    } else {
        m_values.resize(m_values.size() - dims);
    }
    m_rowOf.remove(id);
}

void SentenceVectorTable::clear()
{
    // Given back: the rows take tens of megabytes in a large library.
    m_dimensions = 0;
    giveBack(m_values);
    giveBack(m_codes);
    giveBack(m_steps);
    giveBack(m_inverseNorms);
    giveBack(m_ids);
    // The map goes along with the rows, or ids would still lead to rows that no longer exist.
    giveBack(m_rowOf);
    giveBack(m_others);
}

void SentenceVectorTable::reserveRows(int rows, int dimensions)
{
    // Once there are rows, room for another length would be of no use, as such vectors go to
    // m_others.
    if (rows <= 0 || dimensions <= 0 || (!m_ids.empty() && dimensions != m_dimensions))
        return;
    // Decided by the length passed in, because an empty table has no row length of its own yet.
    // Reserving does not set one either.
    if (dimensions >= compactLength) {
        m_codes.reserve(size_t(rows) * size_t(dimensions));
        m_steps.reserve(size_t(rows));
    } else {
        m_values.reserve(size_t(rows) * size_t(dimensions));
    }
    m_inverseNorms.reserve(size_t(rows));
    m_ids.reserve(size_t(rows));
    m_rowOf.reserve(rows);
}

SentenceVectorView SentenceVectorTable::row(int row) const
{
    const size_t dims = size_t(m_dimensions);
    // The view points into the table's arrays, so adding, removing or clearing vectors can leave
    // it dangling. The row number is not checked.
    if (compact())
        return {nullptr, m_codes.data() + size_t(row) * dims, m_steps[size_t(row)], dims};
    return {m_values.data() + size_t(row) * dims, nullptr, 0, dims};
}

SentenceVectorView SentenceVectorTable::vector(const QUuid &id) const
{
    const int at = rowOf(id);
    if (at >= 0)
        return row(at);
    // Vectors of another length are floats even when the table is compact; an unknown id gives an
    // empty view.
    const auto other = m_others.constFind(id);
    if (other == m_others.cend())
        return {};
    return {other->data(), nullptr, 0, other->size()};
}

QVector<double> SentenceVectorTable::value(const QUuid &id) const
{
    const SentenceVectorView values = vector(id);
    // A copy that outlives changes to the table. From a compact table it holds the rounded values,
    // not those once set.
    QVector<double> out(qsizetype(values.size));
    for (size_t i = 0; i < values.size; ++i)
        out[qsizetype(i)] = values.at(i);
    return out;
}

QList<QUuid> SentenceVectorTable::keys() const
{
    // Rows come first, in row order, so key i is row i as long as i is below the number of rows.
    QList<QUuid> ids(m_ids.cbegin(), m_ids.cend());
    for (auto it = m_others.cbegin(); it != m_others.cend(); ++it)
        ids.append(it.key());
    return ids;
}

float SentenceVectorTable::approximateCosine(const float *unitQuery, int row) const
{
    // The query must have unit length and m_dimensions elements; neither is checked. Query (0.6,
    // 0.8) against codes 3 and 4 gives 5, and 5 * 0.5 * 0.4 = 1 with step 0.5 and inverse norm
    // 0.4.
    if (compact())
        return dotWithCodes(unitQuery, m_codes.data() + size_t(row) * size_t(m_dimensions), m_dimensions)
            * m_steps[size_t(row)] * m_inverseNorms[size_t(row)];
    const float *values = m_values.data() + size_t(row) * size_t(m_dimensions);
    // Eight running sums, so the compiler can keep them in one vector register.
    float lanes[8] = {};
    int i = 0;
    for (; i + 8 <= m_dimensions; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] += unitQuery[i + k] * values[i + k];
    float dot = 0;
    for (; i < m_dimensions; ++i)
        dot += unitQuery[i] * values[i];
    for (float lane : lanes)
        dot += lane;
    return dot * m_inverseNorms[size_t(row)];
}

double SentenceVectorTable::cosine(const SentenceVectorView &a, const SentenceVectorView &b)
{
    // Vectors of different lengths cannot be compared and count as unrelated.
    if (a.empty() || a.size != b.size)
        return 0;
    double dot = 0, na = 0, nb = 0;
    if (a.codes && b.codes) {
        // Whole numbers: the steps cancel out.
        dot = double(dotOfCodes(a.codes, b.codes, a.size));
        na = double(dotOfCodes(a.codes, a.codes, a.size));
        nb = double(dotOfCodes(b.codes, b.codes, b.size));
    } else {
        // Taken when at least one side is floats; at(i) reads either form, so the two may be
        // mixed.
        for (size_t i = 0; i < a.size; ++i) {
            const double x = a.at(i), y = b.at(i);
            dot += x * y;
            na += x * x;
            nb += y * y;
        }
    }
    // Written as a negation so that NaN gives 0 as well as a zero vector does.
    if (!(na > 0) || !(nb > 0))
        return 0;
    return dot / (std::sqrt(na) * std::sqrt(nb));
}

namespace {

// The query scaled to unit length as float32, element i read by at(i).
template <typename At>
std::vector<float> unitOf(At at, size_t size, int dimensions)
{
    // An empty result means the query cannot be compared with the rows. Callers must check for it,
    // since approximateCosine reads m_dimensions floats regardless.
    if (dimensions == 0 || size != size_t(dimensions))
        return {};
    double squares = 0;
    for (size_t i = 0; i < size; ++i)
        squares += at(i) * at(i);
    if (!(squares > 0))
        return {};
    // Scaled in double and rounded to float once per element: (3, 4) has squares 25 and scale 0.2,
    // giving (0.6, 0.8).
    const double scale = 1.0 / std::sqrt(squares);
    std::vector<float> unit(size);
    for (size_t i = 0; i < size; ++i)
        unit[i] = float(at(i) * scale);
    return unit;
}

} // namespace

std::vector<float> SentenceVectorTable::unitQuery(const QVector<double> &query) const
{
    return unitOf([&query](size_t i) { return query[qsizetype(i)]; }, size_t(query.size()), m_dimensions);
}

std::vector<float> SentenceVectorTable::unitQuery(const SentenceVectorView &query) const
{
    // Lets a stored vector serve as the query, whether it is held as codes or as floats.
    return unitOf([&query](size_t i) { return query.at(i); }, query.size, m_dimensions);
}
