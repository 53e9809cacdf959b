#pragma once
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/SentenceEmbedder.h"
#include "platform/models/TextRecognizer.h"

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <atomic>
#include <memory>

// A sentence embedder that answers from a table (texts it does not know give none) and remembers what
// it was asked.
class TableEmbedder final : public SentenceEmbedder
{
public:
    explicit TableEmbedder(QString model = QStringLiteral("fake-sentences-1"), int dimensions = 2)
        : m_model(std::move(model)), m_dimensions(dimensions)
    {
    }
    QString modelIdentifier() const override { return m_model; }
    bool isAvailable() const override { return available; }
    int dimensions() const override { return m_dimensions; }
    bool available = true; // false: a model that failed to load
    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        if (gate)
            gate->acquire();
        QMutexLocker lock(&m_mutex);
        m_asked << text;
        const auto found = m_table.constFind(text);
        if (found == m_table.cend())
            return std::nullopt;
        return *found;
    }

    void answer(const QString &text, std::vector<double> vector)
    {
        QMutexLocker lock(&m_mutex);
        m_table.insert(text, std::move(vector));
    }
    QStringList asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_asked.clear();
    }
    // When set, each text waits for one release.
    QSemaphore *gate = nullptr;

private:
    QString m_model;
    int m_dimensions;
    mutable QMutex m_mutex;
    mutable QStringList m_asked;
    QHash<QString, std::vector<double>> m_table;
};

// Reads fixed lines from any picture.
class FixedTextRecognizer final : public TextRecognizer
{
public:
    explicit FixedTextRecognizer(QStringList lines = {}) : lines(std::move(lines)) {}
    bool isAvailable() const override { return true; }
    std::vector<RecognizedTextLine> recognize(const QImage &) const override
    {
        std::vector<RecognizedTextLine> out;
        for (const QString &line : lines)
            out.push_back({line, QRectF(0, 0, 1, 1), 0.9});
        return out;
    }
    QStringList lines;
};

// Names fixed labels in any picture.
class FixedLabeler final : public ImageLabeler
{
public:
    explicit FixedLabeler(std::vector<ImageLabel> labels = {}) : labels(std::move(labels)) {}
    bool isAvailable() const override { return true; }
    std::vector<ImageLabel> classify(const QImage &) const override { return labels; }
    std::vector<ImageLabel> labels;
};

// Finds fixed faces in any picture and counts the pictures it looked at.
class FixedFaceDetector final : public FaceDetector
{
public:
    explicit FixedFaceDetector(std::vector<DetectedFace> faces = {}) : faces(std::move(faces)) {}
    bool isAvailable() const override { return true; }
    std::vector<DetectedFace> detect(const QImage &) const override
    {
        ++calls;
        if (gate)
            gate->acquire();
        return faces;
    }
    std::vector<DetectedFace> faces;
    // When set, each detection waits for one release.
    QSemaphore *gate = nullptr;
    mutable std::atomic<int> calls{0};
};

// Prints the crop's size, so tests see which rectangle was cut.
class CropSizePrinter final : public FacePrinter
{
public:
    bool isAvailable() const override { return true; }
    std::optional<FacePrint> print(const QImage &crop) const override
    {
        if (crop.isNull())
            return std::nullopt;
        return FacePrint{QStringLiteral("vision-image-featureprint-r1"), {double(crop.width()), double(crop.height())}};
    }
};

inline DetectedFace faceAt(double x, double y, double w, double h, float confidence = 0.9f)
{
    DetectedFace face;
    face.box = QRectF(x, y, w, h);
    face.confidence = confidence;
    return face;
}
