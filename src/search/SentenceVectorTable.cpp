#include "search/SentenceVectorTable.h"

#include "platform/MemoryRelease.h"

#include <algorithm>
#include <cmath>
#include <cstring>

template <typename Value>
void SentenceVectorTable::setValues(const QUuid &id, const Value *values, qsizetype size)
{
    if (size > 0 && m_ids.empty())
        m_dimensions = int(size);
    if (size == 0 || size != m_dimensions) {
        remove(id);
        m_others.insert(id, std::vector<float>(values, values + size));
        return;
    }
    m_others.remove(id);
    int row = rowOf(id);
    if (row < 0) {
        row = int(m_ids.size());
        m_ids.push_back(id);
        m_rowOf.insert(id, row);
        m_values.resize(m_values.size() + size_t(m_dimensions));
        m_inverseNorms.push_back(0);
    }
    float *out = m_values.data() + size_t(row) * size_t(m_dimensions);
    double squares = 0;
    for (int i = 0; i < m_dimensions; ++i) {
        out[i] = float(values[i]);
        squares += double(out[i]) * double(out[i]);
    }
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
    if (row != last) {
        std::memcpy(m_values.data() + size_t(row) * size_t(m_dimensions),
                    m_values.data() + size_t(last) * size_t(m_dimensions), size_t(m_dimensions) * sizeof(float));
        m_inverseNorms[size_t(row)] = m_inverseNorms[size_t(last)];
        m_ids[size_t(row)] = m_ids[size_t(last)];
        m_rowOf.insert(m_ids[size_t(row)], row);
    }
    m_ids.pop_back();
    m_inverseNorms.pop_back();
    m_values.resize(m_values.size() - size_t(m_dimensions));
    m_rowOf.remove(id);
}

void SentenceVectorTable::clear()
{
    // Given back: the rows take tens of megabytes in a large library.
    m_dimensions = 0;
    giveBack(m_values);
    giveBack(m_inverseNorms);
    giveBack(m_ids);
    giveBack(m_rowOf);
    giveBack(m_others);
}

void SentenceVectorTable::reserveRows(int rows, int dimensions)
{
    if (rows <= 0 || dimensions <= 0 || (!m_ids.empty() && dimensions != m_dimensions))
        return;
    m_values.reserve(size_t(rows) * size_t(dimensions));
    m_inverseNorms.reserve(size_t(rows));
    m_ids.reserve(size_t(rows));
    m_rowOf.reserve(rows);
}

std::span<const float> SentenceVectorTable::vector(const QUuid &id) const
{
    const int at = rowOf(id);
    if (at >= 0)
        return {row(at), size_t(m_dimensions)};
    const auto other = m_others.constFind(id);
    if (other == m_others.cend())
        return {};
    return *other;
}

QVector<double> SentenceVectorTable::value(const QUuid &id) const
{
    const std::span<const float> values = vector(id);
    return QVector<double>(values.begin(), values.end());
}

QList<QUuid> SentenceVectorTable::keys() const
{
    QList<QUuid> ids(m_ids.cbegin(), m_ids.cend());
    for (auto it = m_others.cbegin(); it != m_others.cend(); ++it)
        ids.append(it.key());
    return ids;
}

float SentenceVectorTable::approximateCosine(const float *unitQuery, int row) const
{
    const float *values = this->row(row);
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

namespace {

template <typename Value>
std::vector<float> unitOf(const Value *query, qsizetype size, int dimensions)
{
    if (dimensions == 0 || size != dimensions)
        return {};
    double squares = 0;
    for (qsizetype i = 0; i < size; ++i)
        squares += double(query[i]) * double(query[i]);
    if (!(squares > 0))
        return {};
    const double scale = 1.0 / std::sqrt(squares);
    std::vector<float> unit(static_cast<size_t>(dimensions));
    for (int i = 0; i < dimensions; ++i)
        unit[size_t(i)] = float(double(query[i]) * scale);
    return unit;
}

} // namespace

std::vector<float> SentenceVectorTable::unitQuery(const QVector<double> &query) const
{
    return unitOf(query.constData(), query.size(), m_dimensions);
}

std::vector<float> SentenceVectorTable::unitQuery(std::span<const float> query) const
{
    return unitOf(query.data(), qsizetype(query.size()), m_dimensions);
}
