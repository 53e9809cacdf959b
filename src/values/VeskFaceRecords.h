#pragma once
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// One detected face: a box with the origin at the lower left, as fractions of the image, and its feature print.
struct VeskFaceRecord
{
    QUuid id;
    QUuid veskID;
    std::optional<QUuid> clusterID;
    qint64 faceIndex = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double confidence = 0;
    QString featureModel;
    QVector<double> featureVector;
    QDateTime createdAt;

    bool operator==(const VeskFaceRecord &other) const = default;
};

// One person pool.
struct VeskFaceClusterRecord
{
    QUuid id;
    std::optional<QString> name;
    QDateTime createdAt;
    QDateTime modifiedAt;

    bool operator==(const VeskFaceClusterRecord &other) const = default;
};

// The mark that a face is not the person of a pool.
struct VeskFaceRejectionRecord
{
    QUuid faceID;
    QUuid clusterID;

    bool operator==(const VeskFaceRejectionRecord &other) const = default;
};

// Whether the value is there, then the value.
template <typename T>
size_t qHashOptional(const std::optional<T> &value, size_t seed)
{
    seed = qHashMulti(seed, value.has_value());
    return value ? qHash(*value, seed) : seed;
}

size_t qHash(const VeskFaceRecord &record, size_t seed = 0);
size_t qHash(const VeskFaceClusterRecord &record, size_t seed = 0);
size_t qHash(const VeskFaceRejectionRecord &record, size_t seed = 0);
