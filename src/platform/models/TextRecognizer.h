#pragma once
#include <QImage>
#include <QRectF>
#include <QString>
#include "platform/models/InstancePool.h"

#include <memory>
#include <vector>

// One recognised line of text.
struct RecognizedTextLine
{
    QString text;
    // Normalised to the image (0 to 1), origin at the lower-left corner.
    QRectF box;
    // 0 to 1.
    double confidence = 0;
};

// Reads the lines of text in a picture.
class TextRecognizer
{
public:
    virtual ~TextRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // The lines in reading order; empty when nothing was read or the service is unavailable. Thread-safe.
    virtual std::vector<RecognizedTextLine> recognize(const QImage &image) const = 0;

    // The process-wide recognizer; one that reads nothing when the language data is missing.
    static std::shared_ptr<TextRecognizer> shared();
};

namespace tesseract {
class TessBaseAPI;
}

// Tesseract's LSTM engine for English, one thread per call, at most engineLimit() engines at once (further
// calls wait for one).
class TesseractTextRecognizer : public TextRecognizer
{
public:
    // Null when the English language data cannot be loaded.
    static std::shared_ptr<TesseractTextRecognizer> create(int engineLimit = InstancePool<tesseract::TessBaseAPI>::defaultLimit());
    ~TesseractTextRecognizer() override;

    bool isAvailable() const override { return true; }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override;

    // Lines below this confidence, or without a letter or digit, are dropped as noise.
    static constexpr double minimumConfidence = 0.40;
    // A picture with a longer side is scaled down to it (4K screenshots are read whole).
    static constexpr int maximumSide = 4096;
    int engineLimit() const;
    // Engines made so far, idle or at work.
    int engineCount() const;

private:
    explicit TesseractTextRecognizer(int engineLimit);
    std::unique_ptr<InstancePool<tesseract::TessBaseAPI>> m_engines;
};
