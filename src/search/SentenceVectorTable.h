#pragma once
#include <QHash>
#include <QList>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <span>
#include <vector>

// The sentence vectors, held once as float32 (as the library stores them). Those of one length (the first
// one kept) are contiguous rows with their inverse norms, for scans that compare one vector with many; the
// few of another length are kept aside, reachable by id only.
class SentenceVectorTable
{
public:
    void set(const QUuid &id, const QVector<double> &vector);
    void set(const QUuid &id, std::span<const float> vector);
    void remove(const QUuid &id);
    void clear();
    // Room for this many rows of this length, when it is the table's length or the table has none yet.
    void reserveRows(int rows, int dimensions);

    // Every vector, rows and the others alike.
    int size() const { return int(m_ids.size()) + int(m_others.size()); }
    bool isEmpty() const { return size() == 0; }
    bool contains(const QUuid &id) const { return rowOf(id) >= 0 || m_others.contains(id); }
    // The vector of a memory; empty when it has none.
    std::span<const float> vector(const QUuid &id) const;
    // The same widened to doubles.
    QVector<double> value(const QUuid &id) const;
    QList<QUuid> keys() const;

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
    std::vector<float> unitQuery(std::span<const float> query) const;

private:
    template <typename Value>
    void setValues(const QUuid &id, const Value *values, qsizetype size);

    int m_dimensions = 0;
    std::vector<float> m_values;
    std::vector<float> m_inverseNorms;
    std::vector<QUuid> m_ids;
    QHash<QUuid, int> m_rowOf;
    QHash<QUuid, std::vector<float>> m_others;
};
