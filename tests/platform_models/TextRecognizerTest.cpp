#include "ModelTestSupport.h"

#include "platform/models/TextRecognizer.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

namespace {
const QStringList kLines = {"Invoice number 4471", "Total due: $128.40", "Thank you for your order"};

struct Style
{
    const char *name;
    QColor background;
    QColor ink;
    double rotationDegrees;
    int noise; // largest change of a channel, 0 for none
};

QImage renderLines(const Style &style)
{
    QImage image(820, 300, QImage::Format_RGB32);
    image.fill(style.background);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(style.ink);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.translate(image.width() / 2.0, image.height() / 2.0);
        painter.rotate(style.rotationDegrees);
        painter.translate(-image.width() / 2.0, -image.height() / 2.0);
        for (int i = 0; i < kLines.size(); ++i)
            painter.drawText(QPointF(50, 80 + 70 * i), kLines[i]);
    }
    if (style.noise > 0) {
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int delta = int(random.bounded(2 * style.noise + 1)) - style.noise;
                const QRgb p = row[x];
                row[x] = qRgb(std::clamp(qRed(p) + delta, 0, 255), std::clamp(qGreen(p) + delta, 0, 255),
                              std::clamp(qBlue(p) + delta, 0, 255));
            }
        }
    }
    return image;
}

QStringList textsOf(const std::vector<RecognizedTextLine> &lines)
{
    QStringList texts;
    for (const auto &line : lines)
        texts.append(line.text);
    return texts;
}
} // namespace

TEST(TextRecognizer, ReadsGeneratedLinesInReadingOrder)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "Tesseract's English data (tesseract-ocr-eng) is missing";
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    }
    const Style styles[] = {
        {"clean", Qt::white, Qt::black, 0, 0},
        {"rotated and noisy", QColor(245, 242, 235), QColor(30, 30, 30), 2.0, 40},
        {"light on dark", QColor(20, 28, 60), QColor(235, 235, 235), 0, 0},
    };
    for (const Style &style : styles) {
        SCOPED_TRACE(style.name);
        const auto lines = recognizer->recognize(renderLines(style));
        EXPECT_EQ(textsOf(lines), kLines);
        double previousTop = 2;
        for (const auto &line : lines) {
            EXPECT_GE(line.confidence, 0.8) << line.text.toStdString();
            // Boxes are normalised with the origin at the lower left: later lines sit lower.
            EXPECT_GT(line.box.x(), 0.03);
            EXPECT_LT(line.box.x(), 0.1);
            EXPECT_GT(line.box.height(), 0.05);
            EXPECT_LT(line.box.height(), 0.2);
            EXPECT_LT(line.box.y() + line.box.height(), previousTop);
            previousTop = line.box.y() + line.box.height();
        }
        if (lines.size() == 3) {
            // The first baseline is drawn at 80 of 300 pixels from the top.
            EXPECT_NEAR(lines[0].box.y(), 1.0 - 80.0 / 300.0, 0.04);
        }
    }
}

TEST(TextRecognizer, ReadsDarkTextOnATransparentBackground)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    QImage image(820, 300, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int i = 0; i < kLines.size(); ++i)
            painter.drawText(QPointF(50, 80 + 70 * i), kLines[i]);
    }
    EXPECT_EQ(textsOf(recognizer->recognize(image)), kLines);
}

TEST(TextRecognizer, BlankAndEmptyPicturesGiveNoLines)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(recognizer->recognize(blank).empty());
    EXPECT_TRUE(recognizer->recognize(QImage()).empty());
    EXPECT_TRUE(recognizer->recognize(QImage(1, 1, QImage::Format_RGB32)).empty());
}

TEST(TextRecognizer, ConcurrentCallsReadTheSame)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    const QImage image = renderLines({"clean", Qt::white, Qt::black, 0, 0});
    QList<QFuture<QStringList>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&] { return textsOf(recognizer->recognize(image)); }));
    for (auto &run : runs)
        EXPECT_EQ(run.result(), kLines);
}

TEST(TextRecognizer, PhotosWithoutTextGiveNoLines)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    const QString folder = QStringLiteral("/usr/share/darknet/data/"); // Debian's darknet package
    if (!QFile::exists(folder + "dog.jpg")) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "Debian's darknet sample photos are missing (scripts/install-deps installs darknet)";
        GTEST_SKIP() << "Debian's darknet sample photos are missing: run scripts/install-deps";
    }
    for (const char *name : {"dog.jpg", "horses.jpg", "scream.jpg"})
        EXPECT_EQ(textsOf(recognizer->recognize(QImage(folder + name))), QStringList()) << name;
}
