/*
 * Draws known strings into pictures with QPainter, passes the pictures to a Tesseract recognizer
 * and compares the lines it returns with the strings drawn. The drawing helpers work from kLines
 * or fill the expected list as they paint, so picture and expectation stay in step. Some tests
 * call one recognizer from several threads at once. Each test creates its own recognizer and is
 * skipped when that gives null, except that the first fails instead where CI is "true".
 */
#include "ModelTestSupport.h"

#include "platform/models/TextRecognizer.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// Both the text drawn and the text expected. The order is the reading order, and a line's index
// sets its height in the picture.
const QStringList kLines = {"Invoice number 4471", "Total due: $128.40", "Thank you for your order"};

struct Style
{
    const char *name;
    QColor background;
    QColor ink;
    double rotationDegrees;
    int noise; // largest change of a channel, 0 for none
};

// Draws kLines at baselines 80, 150 and 220 of a picture 300 pixels high, turned about its centre,
// then adds noise. The same style gives the same noise each time.
QImage renderLines(const Style &style)
{
    QImage image(820, 300, QImage::Format_RGB32);
    image.fill(style.background);
    {
        // The painter has a block of its own so that it has ended before the noise step writes to
        // the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(style.ink);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        // Moving the origin to the centre, turning and moving back rotates the text about the
        // middle of the picture. Turning about the top left corner would shift the lines much
        // further.
        painter.translate(image.width() / 2.0, image.height() / 2.0);
        painter.rotate(style.rotationDegrees);
        painter.translate(-image.width() / 2.0, -image.height() / 2.0);
        for (int i = 0; i < kLines.size(); ++i)
            painter.drawText(QPointF(50, 80 + 70 * i), kLines[i]);
    }
    if (style.noise > 0) {
        // The seed is fixed, so that a failure on the noisy style can be repeated.
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // bounded() excludes its argument: a noise of 40 draws 0 to 80, which becomes -40
                // to 40. The three channels share one delta, so the noise is grey, not coloured.
                const int delta = int(random.bounded(2 * style.noise + 1)) - style.noise;
                const QRgb p = row[x];
                // Without the clamp a bright channel would wrap round: 245 + 40 is 285, of which
                // qRgb keeps the low eight bits, 29, a nearly black dot.
                row[x] = qRgb(std::clamp(qRed(p) + delta, 0, 255), std::clamp(qGreen(p) + delta, 0, 255),
                              std::clamp(qBlue(p) + delta, 0, 255));
            }
        }
    }
    return image;
}

// Keeps the order of the lines, so comparing the result checks the reading order as well as the
// words.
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
        // On CI the missing data is a failure, because a skip would let the run pass with nothing
        // read.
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
        // Higher than a normalised top edge can be, so the first line passes the comparison with
        // the line before it.
        double previousTop = 2;
        for (const auto &line : lines) {
            EXPECT_GE(line.confidence, 0.8) << line.text.toStdString();
            // Boxes are normalised with the origin at the lower left: later lines sit lower.
            EXPECT_GT(line.box.x(), 0.03);
            // The text starts at pixel 50 of 820, about 0.06, which leaves room on both sides for
            // the shift of a two degree turn.
            EXPECT_LT(line.box.x(), 0.1);
            EXPECT_GT(line.box.height(), 0.05);
            // In a picture of 300 pixels the limits are 15 and 60 pixels, around a font of 34.
            EXPECT_LT(line.box.height(), 0.2);
            // With the origin at the bottom, y plus height is the top edge. It has to fall from
            // line to line.
            EXPECT_LT(line.box.y() + line.box.height(), previousTop);
            previousTop = line.box.y() + line.box.height();
        }
        // The text comparison above does not end the test when it fails, so the count is checked
        // before indexing. No letter of the first line hangs below its baseline, so the bottom of
        // its box should lie near 1 - 80/300 = 0.733, give or take 12 pixels.
        if (lines.size() == 3) {
            // The first baseline is drawn at 80 of 300 pixels from the top.
            EXPECT_NEAR(lines[0].box.y(), 1.0 - 80.0 / 300.0, 0.04);
        }
    }
}

namespace {
// An A4 page at 150 dpi of 40 "Line N: text" rows, and a receipt with labels on the left and prices on the right.
QImage labelValuePage(QStringList &expected)
{
    QImage image(1240, 1754, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < 40; ++i) {
        expected.append(QStringLiteral("Line %1: the quick brown fox jumps over the lazy dog").arg(i + 1));
        // The last baseline is 60 + 39 * 36 = 1464, well inside the page.
        painter.drawText(40, 60 + i * 36, expected.last());
    }
    return image;
}

// A row with a price is expected as one line, label and price joined by a single space however
// wide the gap. A row without one is expected as its label alone.
QImage receipt(QStringList &expected)
{
    const QList<std::pair<QString, QString>> rows = {
        {"CORNER HARDWARE", ""}, {"12 Elm Street", ""}, {"03/14/2024 10:42", ""}, {"Paint white 2L", "24.99"},
        {"Brushes set", "12.50"}, {"Ladder 6 ft", "89.00"}, {"Roller spare", "6.75"}, {"Subtotal", "133.24"},
        {"Tax 8%", "10.66"}, {"TOTAL", "143.90"}, {"Thank you!", ""}};
    // The height follows the number of rows: 11 rows give 676 pixels, with the last baseline at
    // 620.
    QImage image(600, 60 + 56 * int(rows.size()), QImage::Format_RGB32);
    image.fill(QColor(250, 249, 245));
    QPainter painter(&image);
    painter.setPen(QColor(30, 30, 30));
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(30);
    heading.setBold(true);
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(20);
    for (int i = 0; i < rows.size(); ++i) {
        // Set before the price is measured below, since fontMetrics() answers for the painter's
        // current font.
        painter.setFont(i == 0 ? heading : body);
        const int baseline = 60 + 56 * i;
        painter.drawText(40, baseline, rows[i].first);
        // Prices are aligned on the right: taking the text's width from 560 makes each one end at
        // that pixel.
        if (!rows[i].second.isEmpty())
            painter.drawText(560 - painter.fontMetrics().horizontalAdvance(rows[i].second), baseline, rows[i].second);
        expected.append(rows[i].second.isEmpty() ? rows[i].first : rows[i].first + " " + rows[i].second);
    }
    return image;
}
} // namespace

// Rows whose parts stand apart (labels and values, items and prices) are read whole, top to bottom.
TEST(TextRecognizer, ReadsLabelValueRowsInReadingOrder)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    const struct
    {
        const char *name;
        QImage (*render)(QStringList &);
    } pages[] = {{"label/value page", labelValuePage}, {"receipt", receipt}};
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        // A new list for each page, because the drawing functions append to it without clearing
        // it.
        QStringList expected;
        const QImage image = page.render(expected);
        EXPECT_EQ(textsOf(recognizer->recognize(image)), expected);
    }
}

// Each concurrent caller used to start an engine of its own and keep it: the engines are now bounded.
TEST(TextRecognizer, ConcurrentCallersShareABoundedSetOfEngines)
{
    auto recognizer = TesseractTextRecognizer::create(2);
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    const QImage image = renderLines({"clean", Qt::white, Qt::black, 0, 0});
    QThreadPool callers;
    // A pool of its own with six threads lets the six calls overlap whatever the size of the
    // global pool, with three times as many callers as engines.
    callers.setMaxThreadCount(6);
    QList<QFuture<QStringList>> runs;
    // The tasks use the recognizer and the image by reference. Both must outlive them, which holds
    // because result() below waits for each task.
    for (int i = 0; i < 6; ++i)
        runs.append(QtConcurrent::run(&callers, [&] { return textsOf(recognizer->recognize(image)); }));
    for (auto &run : runs)
        EXPECT_EQ(run.result(), kLines);
    EXPECT_EQ(recognizer->engineLimit(), 2);
    // At most two, not exactly two: nothing forces the calls to overlap, so fewer engines may be
    // enough.
    EXPECT_LE(recognizer->engineCount(), 2);
}

TEST(TextRecognizer, ReadsDarkTextOnATransparentBackground)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    // Transparent pixels have the colour value 0, black like the ink, so only the alpha channel
    // tells text from background. Dropping alpha would leave a black picture.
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
    // A null image has no pixels at all, and the single pixel of the next one is never filled, so
    // the answer must not depend on its colour.
    EXPECT_TRUE(recognizer->recognize(QImage()).empty());
    EXPECT_TRUE(recognizer->recognize(QImage(1, 1, QImage::Format_RGB32)).empty());
}

TEST(TextRecognizer, ConcurrentCallsReadTheSame)
{
    auto recognizer = TesseractTextRecognizer::create();
    if (!recognizer)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    const QImage image = renderLines({"clean", Qt::white, Qt::black, 0, 0});
    // These tasks run on the global pool with the default engine limit, and each must read what a
    // lone caller would.
    QList<QFuture<QStringList>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&] { return textsOf(recognizer->recognize(image)); }));
    for (auto &run : runs)
        EXPECT_EQ(run.result(), kLines);
}

// Guards against false finds: shapes and textures in a photo must not come back as text.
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
