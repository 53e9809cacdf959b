// Time per call of each analysis model service. Run after scripts/fetch-models; a missing model skips its case.
#include "platform/ModelFiles.h"
#include "platform/SentenceEmbedder.h"
#include "platform/TransformerSentenceEmbedder.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/TextRecognizer.h"
#include "BenchSupport.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {
// Times single calls to the text, sentence, face and label services on fixed inputs. Each
// benchmark first obtains its service or model path and its input, and ends early with
// SkipWithError if something it needs is missing, so the loop holds just the call being measured.
// Text cases draw their own pictures, while the face and label cases share one sample photo. The
// face print case chains two services: it detects a face, crops it, and times the print of that
// crop.
QImage samplePhoto()
{
    const QString path = ModelFiles::locate(QStringLiteral("samples/faces/sample1.jpg"));
    QImageReader reader(path);
    // Applies the orientation stored in the photo's metadata, so the services get the picture
    // upright.
    reader.setAutoTransform(true);
    // A photo that is not found or cannot be decoded gives a null image, which the callers test
    // before using it.
    return path.isEmpty() ? QImage() : reader.read();
}

// Draws numbered lines with baselines 36 pixels apart, starting at y = 60. Nothing is fitted to
// the height, so the caller must pass enough: 4 lines end at 168 and 40 lines at 1464.
QImage textImage(int width, int height, int lines)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the text equally large whatever the screen's resolution setting.
    font.setPixelSize(22);
    painter.setFont(font);
    for (int i = 0; i < lines; ++i)
        painter.drawText(40, 60 + i * 36, QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(i + 1));
    return image;
}
} // namespace

static void BM_TextRecognition(benchmark::State &state)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer) {
        state.SkipWithError("no Tesseract English data");
        return;
    }
    const int lines = int(state.range(0));
    // The 4-line case uses the small picture and the 40-line case the tall page, so both the area
    // and the amount of text grow between them.
    const QImage image = lines > 10 ? textImage(1240, 1754, lines) : textImage(800, 300, lines);
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer->recognize(image));
}
BENCHMARK(BM_TextRecognition)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond);

// A 6000x8000 photo of a page: read at most 4096 pixels on its longer side.
static void BM_TextRecognitionLargePicture(benchmark::State &state)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer) {
        state.SkipWithError("no Tesseract English data");
        return;
    }
    QImage image(6000, 8000, QImage::Format_RGB32);
    image.fill(QColor(240, 238, 230));
    {
        // The inner block ends the painter before the picture is handed to the recognizer.
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        // Large enough to survive the reduction: 4096 / 8000 is 0.512, which leaves about 46
        // pixels of the 90.
        font.setPixelSize(90);
        painter.setFont(font);
        for (int i = 0; i < 12; ++i)
            painter.drawText(400, 800 + i * 500, QStringLiteral("Line %1: the quick brown fox jumps").arg(i + 1));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer->recognize(image));
}
// A fixed count of two passes keeps the library from choosing its own number for such a slow case.
BENCHMARK(BM_TextRecognitionLargePicture)->Unit(benchmark::kMillisecond)->Iterations(2);

// Uses the shared embedder, obtained before the loop; loading the model is measured separately in
// BM_SentenceModelLoad.
static void BM_SentenceVector(benchmark::State &state)
{
    auto embedder = SentenceEmbedder::shared();
    if (!embedder->isAvailable()) {
        state.SkipWithError("sentence model missing");
        return;
    }
    const QString text = QStringLiteral("Receipt from the hardware store\nPaint, brushes and a ladder for the kitchen\n"
                                        "Remember to return the spare roller before Friday");
    for (auto _ : state)
        benchmark::DoNotOptimize(embedder->vector(text));
}
BENCHMARK(BM_SentenceVector)->Unit(benchmark::kMicrosecond);

static void BM_SentenceModelLoad(benchmark::State &state)
{
    const QString path = ModelFiles::locate(QString::fromLatin1(TransformerSentenceEmbedder::fileName));
    if (path.isEmpty()) {
        state.SkipWithError("sentence model missing");
        return;
    }
    // Calls load() directly rather than shared(), so each pass asks for the model again. The
    // result is a temporary, so letting go of it is part of the timed pass.
    for (auto _ : state)
        benchmark::DoNotOptimize(TransformerSentenceEmbedder::load(path));
}
BENCHMARK(BM_SentenceModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_FaceDetection(benchmark::State &state)
{
    auto detector = FaceDetector::shared();
    const QImage image = samplePhoto();
    // Both the model and the photo are needed, and either may be absent on its own.
    if (!detector->isAvailable() || image.isNull()) {
        state.SkipWithError("face detector or sample photo missing");
        return;
    }
    detector->detect(image); // the first run sets the network up
    for (auto _ : state)
        benchmark::DoNotOptimize(detector->detect(image));
}
BENCHMARK(BM_FaceDetection)->Unit(benchmark::kMillisecond);

static void BM_FacePrint(benchmark::State &state)
{
    auto detector = FaceDetector::shared();
    auto printer = FacePrinter::shared();
    const QImage image = samplePhoto();
    if (!detector->isAvailable() || !printer->isAvailable() || image.isNull()) {
        state.SkipWithError("face models or sample photo missing");
        return;
    }
    const auto faces = detector->detect(image);
    // front() below is undefined on an empty result, so a photo without a detected face ends the
    // case here.
    if (faces.empty()) {
        state.SkipWithError("no face found");
        return;
    }
    const QRectF b = faces.front().box;
    // The box is in fractions of the picture with y measured upwards from the bottom edge, while
    // QImage counts rows from the top, so the crop's top comes from 1 - bottom(). In a picture
    // 1000 pixels high, a box with y = 0.5 and height 0.25 has bottom() = 0.75, and the crop
    // starts at row 250 and is 250 rows high.
    const QImage crop = image.copy(QRect(int(b.x() * image.width()), int((1 - b.bottom()) * image.height()),
                                         int(b.width() * image.width()), int(b.height() * image.height())));
    printer->print(crop); // the first run sets the network up
    for (auto _ : state)
        benchmark::DoNotOptimize(printer->print(crop));
}
BENCHMARK(BM_FacePrint)->Unit(benchmark::kMillisecond);

// Labels the whole photo, with no crop as in the face print case.
static void BM_ImageLabels(benchmark::State &state)
{
    auto labeler = ImageLabeler::shared();
    const QImage image = samplePhoto();
    if (!labeler->isAvailable() || image.isNull()) {
        state.SkipWithError("label model or sample photo missing");
        return;
    }
    labeler->classify(image); // the first run sets the network up
    for (auto _ : state)
        benchmark::DoNotOptimize(labeler->classify(image));
}
BENCHMARK(BM_ImageLabels)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Set before the application object is made, because Qt reads it at construction; this lets
    // the run work without a display. A QGuiApplication is still needed, as the text pictures are
    // drawn with fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
