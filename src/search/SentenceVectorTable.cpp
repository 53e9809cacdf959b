#include "search/SentenceVectorTable.h"

#include <cmath>
#include <cstring>

void SentenceVectorTable::set(const QUuid &id, const QVector<double> &vector)
{
    if (vector.isEmpty())
        return;
    if (m_ids.empty() && m_rowOf.isEmpty())
        m_dimensions = int(vector.size());
    if (vector.size() != m_dimensions) {
        remove(id);
        return;
    }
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
        out[i] = float(vector[i]);
        squares += vector[i] * vector[i];
    }
    m_inverseNorms[size_t(row)] = squares > 0 ? float(1.0 / std::sqrt(squares)) : 0.f;
}

void SentenceVectorTable::remove(const QUuid &id)
{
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
    m_dimensions = 0;
    m_values.clear();
    m_inverseNorms.clear();
    m_ids.clear();
    m_rowOf.clear();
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

std::vector<float> SentenceVectorTable::unitQuery(const QVector<double> &query) const
{
    if (m_dimensions == 0 || query.size() != m_dimensions)
        return {};
    double squares = 0;
    for (double v : query)
        squares += v * v;
    if (!(squares > 0))
        return {};
    const double scale = 1.0 / std::sqrt(squares);
    std::vector<float> unit(static_cast<size_t>(m_dimensions));
    for (int i = 0; i < m_dimensions; ++i)
        unit[size_t(i)] = float(query[i] * scale);
    return unit;
}
