#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class OnnxNetPool;

// One thing a picture shows.
struct ImageLabel
{
    // Lower case; several words joined by "_" ("traffic_light").
    QString identifier;
    float confidence = 0;
};

// Names what a picture shows.
class ImageLabeler
{
public:
    virtual ~ImageLabeler() = default;
    virtual bool isAvailable() const = 0;
    // Most confident first; empty when nothing qualifies or the service is unavailable. Thread-safe.
    virtual std::vector<ImageLabel> classify(const QImage &image) const = 0;

    // The process-wide labeler; one that names nothing when its model file is missing.
    static std::shared_ptr<ImageLabeler> shared();
};

// The COCO-80 object detector (MobileNetV3 CenterNet) through OpenCV DNN. A class's confidence is the peak of
// its heatmap, calibrated so that the measured noise boundary (a raw peak of 0.28) maps to 0.06.
class CocoObjectLabeler : public ImageLabeler
{
public:
    static constexpr const char *fileName = "coco-centernet-v1.onnx";
    static constexpr int inputSize = 512;
    static constexpr float rawBoundary = 0.28f;
    static constexpr float minimumConfidence = 0.06f;
    static constexpr int maximumLabels = 18;

    static std::shared_ptr<CocoObjectLabeler> load(const QString &path);
    bool isAvailable() const override { return true; }
    std::vector<ImageLabel> classify(const QImage &image) const override;

    // The 80 class heatmaps of 128x128 values (class by class, row by row); empty when the picture is too small.
    std::vector<float> heatmaps(const QImage &image) const;
    // The raw heatmap peak of each of the 80 classes, in class order.
    std::vector<float> classPeaks(const QImage &image) const;
    // Raw peak 0 to 1 -> calibrated confidence 0 to 1: linear below the boundary (0.28 -> 0.06), linear above.
    static float calibrated(float rawPeak);
    // The labels of the 80 raw class peaks: those whose calibrated confidence reaches the minimum (the boundary
    // itself included, whatever the rounding), most confident first, at most maximumLabels.
    static std::vector<ImageLabel> labelsOf(const std::vector<float> &peaks);
    static const QStringList &classNames();

private:
    std::shared_ptr<OnnxNetPool> m_nets;
};
