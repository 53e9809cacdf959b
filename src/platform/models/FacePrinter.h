#pragma once
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class OnnxNetPool;

// A feature print of one face: faces of the same person give vectors of high cosine similarity.
struct FacePrint
{
    QString model;
    std::vector<double> vector;
};

class FacePrinter
{
public:
    virtual ~FacePrinter() = default;
    virtual bool isAvailable() const = 0;
    // The print of a crop around one face (the whole crop is scaled to fit, keeping its aspect ratio); none when
    // the crop is empty or the service unavailable. Thread-safe.
    virtual std::optional<FacePrint> print(const QImage &crop) const = 0;

    // The process-wide printer; one that gives none when its model files are missing.
    static std::shared_ptr<FacePrinter> shared();
};

// The 128-d residual-network face descriptor through OpenCV DNN. The crop is turned so that the eyes found by
// the face detector are level, and scaled to fit a 150x150 chip. The print of a chip is the mean of the
// descriptors of the chip and its mirror image (so a face and its mirror image agree), centred on a fixed mean
// descriptor (raw descriptors are alike for everyone) and L2-normalised; then a constant 129th element is added
// so that cosine similarity maps as (1 - k) c + k, which puts the measured boundary between same-person and
// different-person pairs at 0.72, the suggestion threshold of People.
class ResNetFacePrinter : public FacePrinter
{
public:
    static constexpr const char *fileName = "face-descriptor-v1.onnx";
    static constexpr const char *meanFileName = "face-descriptor-v1.mean";
    static constexpr int revision = 1;
    static constexpr int chipSize = 150;

    static std::shared_ptr<ResNetFacePrinter> load(const QString &modelPath, const QString &meanPath);
    // Levels the eyes of the crop's face before printing, when the detector finds them (tilts of 1 to 45 degrees).
    void setAligner(std::shared_ptr<class FaceDetector> detector) { m_aligner = std::move(detector); }
    QImage aligned(const QImage &crop) const;

    bool isAvailable() const override { return true; }
    std::optional<FacePrint> print(const QImage &crop) const override;

    // The network's own 128 values for a 150x150 chip (no centring).
    std::optional<std::vector<float>> rawDescriptor(const QImage &chip) const;
    // The mean of the raw descriptors of a 150x150 chip and its mirror image.
    std::optional<std::vector<double>> symmetricDescriptor(const QImage &chip) const;
    // The crop scaled to fit a 150x150 chip, centred, with black bars where the aspect ratio differs.
    static QImage chipOf(const QImage &crop);

    // Centred cosine measured between the sample photos' same-person and different-person pairs.
    static constexpr double boundaryCosine = 0.616;
    static constexpr double suggestionThreshold = 0.72;
    static constexpr double calibrationWeight = (suggestionThreshold - boundaryCosine) / (1.0 - boundaryCosine);
    static QString modelString();

private:
    std::shared_ptr<OnnxNetPool> m_nets;
    std::vector<double> m_mean;
    std::shared_ptr<class FaceDetector> m_aligner;
};
