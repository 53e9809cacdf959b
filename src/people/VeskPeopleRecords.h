#pragma once
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

// What the People queries answer. Plain values: equal when all fields are equal, hashed over all
// fields in declaration order; views identify list elements by `id`.

// One pool seen as a cluster of faces; `name` exactly as stored.
struct VeskFaceClusterSummary
{
    QUuid id;
    std::optional<QString> name;
    int faceCount = 0;
    int veskCount = 0;

    bool operator==(const VeskFaceClusterSummary &other) const = default;
};

// One named person; `name` trimmed and never empty.
struct VeskPersonPoolSummary
{
    QUuid id;
    QString name;
    int faceCount = 0;
    int veskCount = 0;
    std::optional<QUuid> representativeFaceID;

    bool operator==(const VeskPersonPoolSummary &other) const = default;
};

// One face proposed for one pool; `id` is the pool's and the face's canonical ids joined by a hyphen.
struct VeskFaceSuggestion
{
    QString id;
    QUuid faceID;
    QUuid poolID;
    QString poolName;
    std::optional<QUuid> representativeFaceID;
    double similarity = 0;

    bool operator==(const VeskFaceSuggestion &other) const = default;
};

// Two faces with their similarity, for a diagnostics list that nothing fills yet.
struct VeskFaceSimilarityPair
{
    QString id;
    QUuid leftFaceID;
    QUuid rightFaceID;
    int leftFaceIndex = 0;
    int rightFaceIndex = 0;
    QUuid leftVeskID;
    QUuid rightVeskID;
    double similarity = 0;

    bool operator==(const VeskFaceSimilarityPair &other) const = default;
};

// The People sheet's counts and the clusters of pools that have faces.
struct VeskFaceSummary
{
    int totalFaceCount = 0;
    int confirmedFaceCount = 0;
    int unassignedFaceCount = 0;
    QVector<VeskFaceClusterSummary> clusters;
    QVector<VeskFaceSimilarityPair> similarityPairs;

    bool operator==(const VeskFaceSummary &other) const = default;
};

size_t qHash(const VeskFaceClusterSummary &summary, size_t seed = 0);
size_t qHash(const VeskPersonPoolSummary &summary, size_t seed = 0);
size_t qHash(const VeskFaceSuggestion &suggestion, size_t seed = 0);
size_t qHash(const VeskFaceSimilarityPair &pair, size_t seed = 0);
size_t qHash(const VeskFaceSummary &summary, size_t seed = 0);
