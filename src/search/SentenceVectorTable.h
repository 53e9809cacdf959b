#pragma once
#include <QHash>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <vector>

// The sentence vectors of one length as contiguous float32 rows with their inverse norms, for scans that
// compare one vector with many. Vectors of another length than the first one kept are left out.
class SentenceVectorTable
{
public:
    void set(const QUuid &id, const QVector<double> &vector);
    void remove(const QUuid &id);
    void clear();

    int dimensions() const { return m_dimensions; }
    int rowCount() const { return int(m_ids.size()); }
    // -1 when the memory has no row.
    int rowOf(const QUuid &id) const { return m_rowOf.value(id, -1); }
    const QUuid &idOf(int row) const { return m_ids[size_t(row)]; }
    const float *row(int row) const { return m_values.data() + size_t(row) * size_t(m_dimensions); }
    // 0 for a zero vector.
    float inverseNorm(int row) const { return m_inverseNorms[size_t(row)]; }

    // The approximate cosine of a unit query (float32, of this table's length) with one row.
    float approximateCosine(const float *unitQuery, int row) const;
    // The query scaled to unit length as float32; empty when it has another length or is zero.
    std::vector<float> unitQuery(const QVector<double> &query) const;

private:
    int m_dimensions = 0;
    std::vector<float> m_values;
    std::vector<float> m_inverseNorms;
    std::vector<QUuid> m_ids;
    QHash<QUuid, int> m_rowOf;
};
