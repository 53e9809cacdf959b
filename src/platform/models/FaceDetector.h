#pragma once
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <array>
#include <memory>
#include <vector>

class OnnxNetPool;

// One detected face. Every geometry is normalised to the picture (0 to 1) with the origin at the lower left.
struct DetectedFace
{
    QRectF box;
    float confidence = 0;
    // Right eye, left eye, nose tip, mouth, right ear, left ear (as seen from the face's own side).
    std::array<QPointF, 6> keyPoints{};
};

// Finds the faces in a picture.
class FaceDetector
{
public:
    virtual ~FaceDetector() = default;
    virtual bool isAvailable() const = 0;
    // Left to right by the box centre; empty when none or unavailable. Thread-safe.
    virtual std::vector<DetectedFace> detect(const QImage &image) const = 0;

    // The process-wide detector; one that finds nothing when its model file is missing.
    static std::shared_ptr<FaceDetector> shared();
};

// BlazeFace (the 256x256 "back camera" model) run through OpenCV DNN on the whole picture and on four
// overlapping quarters, so that faces of a group photo are large enough for it; overlapping boxes are blended.
class BlazeFaceDetector : public FaceDetector
{
public:
    static constexpr const char *fileName = "face-detector-blazeface-back-v1.onnx";
    static std::shared_ptr<BlazeFaceDetector> load(const QString &path);

    bool isAvailable() const override { return true; }
    std::vector<DetectedFace> detect(const QImage &image) const override;

    // Faces whose score is below this are dropped.
    static constexpr float minimumConfidence = 0.5f;

private:
    std::shared_ptr<OnnxNetPool> m_nets;
};
