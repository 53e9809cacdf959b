#include "platform/models/TextRecognizer.h"

#include "platform/VeskLog.h"
#include "platform/models/ImageTensor.h"

#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

namespace {
class UnavailableTextRecognizer : public TextRecognizer
{
public:
    bool isAvailable() const override { return false; }
    std::vector<RecognizedTextLine> recognize(const QImage &) const override { return {}; }
};

// Tesseract parallelises with OpenMP and asks for fixed thread counts, which only OMP_THREAD_LIMIT=1 (read when
// the OpenMP runtime loads) or no active parallel levels can cap. The level setting belongs to the calling
// thread, so it is made on each call: every recognition then runs on its caller's thread alone.
void limitOpenMpToThisThread()
{
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}

std::unique_ptr<tesseract::TessBaseAPI> makeEngine()
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return nullptr;
    // One column of lines of any size: rows of a label/value page or a receipt stay whole and in reading order,
    // where the automatic layout reads the labels and the values as two columns.
    api->SetPageSegMode(tesseract::PSM_SINGLE_COLUMN);
    return api;
}

bool hasLetterOrDigit(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}
} // namespace

// Engines are costly to start (the language data is loaded each time), so idle ones are kept for reuse.
TesseractTextRecognizer::TesseractTextRecognizer(int limit)
    : m_engines(std::make_unique<InstancePool<tesseract::TessBaseAPI>>(makeEngine, limit))
{
}
TesseractTextRecognizer::~TesseractTextRecognizer() = default;

int TesseractTextRecognizer::engineLimit() const
{
    return m_engines->limit();
}

int TesseractTextRecognizer::engineCount() const
{
    return m_engines->instanceCount();
}

std::shared_ptr<TesseractTextRecognizer> TesseractTextRecognizer::create(int engineLimit)
{
    limitOpenMpToThisThread();
    auto engine = makeEngine();
    if (!engine)
        return nullptr;
    std::shared_ptr<TesseractTextRecognizer> recognizer(new TesseractTextRecognizer(engineLimit));
    recognizer->m_engines->adopt(std::move(engine));
    return recognizer;
}

std::shared_ptr<TextRecognizer> TextRecognizer::shared()
{
    static const std::shared_ptr<TextRecognizer> instance = []() -> std::shared_ptr<TextRecognizer> {
        if (auto recognizer = TesseractTextRecognizer::create())
            return recognizer;
        VeskLog(QStringLiteral("Analysis model missing: eng.traineddata"));
        return std::make_shared<UnavailableTextRecognizer>();
    }();
    return instance;
}

std::vector<RecognizedTextLine> TesseractTextRecognizer::recognize(const QImage &image) const
{
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return {};
    limitOpenMpToThisThread();
    auto api = m_engines->borrow();
    if (!api.valid())
        return {};

    // Boxes are normalised, so a very large picture is read at a bounded size; its resolution shrinks with it.
    const QImage rgb = ImageTensor::opaqueRgb(ImageTensor::limitedTo(image, maximumSide));
    const double shrink = double(rgb.width()) / image.width();
    api->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    // Pictures without a usable resolution are read as screen images.
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    api->SetSourceResolution(std::max(70, qRound((dpi >= 70 && dpi <= 1200 ? dpi : 96) * shrink)));

    std::vector<RecognizedTextLine> lines;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        const double width = rgb.width(), height = rgb.height();
        if (it) {
            do {
                std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!raw)
                    continue;
                const QString text = QString::fromUtf8(raw.get()).trimmed();
                const double confidence = it->Confidence(tesseract::RIL_TEXTLINE) / 100.0;
                if (text.isEmpty() || !hasLetterOrDigit(text) || confidence < minimumConfidence)
                    continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                const QRectF box(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
                lines.push_back({text, box, std::clamp(confidence, 0.0, 1.0)});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api->Clear();
    return lines;
}
