#pragma once
#include <QHash>
#include <QList>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <span>
#include <vector>

// One stored vector: 32-bit floats, or 8-bit whole numbers of one step.
struct SentenceVectorView
{
    const float *floats = nullptr;
    const int8_t *codes = nullptr;
    float step = 0;
    size_t size = 0;

    bool empty() const { return size == 0; }
    double at(size_t i) const { return floats ? double(floats[i]) : double(step) * double(codes[i]); }
};

// The sentence vectors, held once: as float32 (as the library stores them), or, when they are long (the sentence
// encoder's), as 8-bit whole multiples of a power of two per vector, which holds every digit of the vectors the
// encoder makes and rounds any other to its nearest step. Those of one length (the first one kept) are contiguous
// rows with their inverse norms, for scans that compare one vector with many; the few of another length are kept
// aside, reachable by id only.
class SentenceVectorTable
{
public:
    // Rows of at least this many numbers are held as 8-bit numbers.
    static constexpr int compactLength = 256;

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
    SentenceVectorView vector(const QUuid &id) const;
    // The same widened to doubles.
    QVector<double> value(const QUuid &id) const;
    QList<QUuid> keys() const;

    int dimensions() const { return m_dimensions; }
    int rowCount() const { return int(m_ids.size()); }
    // -1 when the memory has no row.
    int rowOf(const QUuid &id) const { return m_rowOf.value(id, -1); }
    const QUuid &idOf(int row) const { return m_ids[size_t(row)]; }
    SentenceVectorView row(int row) const;
    // 0 for a zero vector.
    float inverseNorm(int row) const { return m_inverseNorms[size_t(row)]; }

    // The approximate cosine of a unit query (float32, of this table's length) with one row.
    float approximateCosine(const float *unitQuery, int row) const;
    // The query scaled to unit length as float32; empty when it has another length or is zero.
    std::vector<float> unitQuery(const QVector<double> &query) const;
    std::vector<float> unitQuery(const SentenceVectorView &query) const;

    // The cosine of two vectors in double precision; 0 when either is empty or zero or their lengths differ.
    static double cosine(const SentenceVectorView &a, const SentenceVectorView &b);

private:
    template <typename Value>
    void setValues(const QUuid &id, const Value *values, qsizetype size);
    bool compact() const { return m_dimensions >= compactLength; }

    int m_dimensions = 0;
    // Float rows, or 8-bit rows with each row's step.
    std::vector<float> m_values;
    std::vector<int8_t> m_codes;
    std::vector<float> m_steps;
    std::vector<float> m_inverseNorms;
    std::vector<QUuid> m_ids;
    QHash<QUuid, int> m_rowOf;
    QHash<QUuid, std::vector<float>> m_others;
};
