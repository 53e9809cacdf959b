#pragma once
#include <QImage>
#include <QRectF>
#include <QString>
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

// Tesseract's LSTM engine for English, one thread per call.
class TesseractTextRecognizer : public TextRecognizer
{
public:
    // Null when the English language data cannot be loaded.
    static std::shared_ptr<TesseractTextRecognizer> create();
    ~TesseractTextRecognizer() override;

    bool isAvailable() const override { return true; }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override;

    // Lines below this confidence, or without a letter or digit, are dropped as noise.
    static constexpr double minimumConfidence = 0.40;

private:
    struct Pool;
    TesseractTextRecognizer();
    std::unique_ptr<Pool> m_pool;
};
