/*
 * Checks an object labeler at three levels: the labels it gives real and drawn pictures, the
 * static functions that turn raw class peaks into ranked labels, and the network's numbers against
 * stored reference output. A picture becomes one heat map per class, each class has a peak, and
 * peaks are calibrated, filtered and sorted into labels. Tests that use the fixture share one
 * labeler, loaded on first use, and also need the sample photos; the calibration tests need
 * neither.
 */
#include "ModelTestSupport.h"

#include "platform/models/ImageLabeler.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <iostream>

namespace {
const QString kPhotoFolder = QStringLiteral("/usr/share/darknet/data/"); // Debian's darknet package

// Applies the orientation stored in the file, as a sideways object could be labelled differently.
// A missing file gives a null image, for which classify returns no labels.
QImage photo(const QString &name)
{
    QImageReader reader(kPhotoFolder + name);
    reader.setAutoTransform(true);
    return reader.read();
}

// Keeps the order of the labels, so comparing the result with a list also checks the ranking.
QStringList identifiers(const std::vector<ImageLabel> &labels)
{
    QStringList out;
    for (const auto &label : labels)
        out.append(label.identifier);
    return out;
}

// Draws a page with text and a frame but no object, so any label given to it is a false one.
QImage invoiceImage()
{
    QImage image(1000, 1300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    const QStringList lines = {"INVOICE 2291", "Date: 03/14/2024", "Consulting services  12 h  $1,440.00",
                               "Travel  $212.50", "Subtotal  $1,652.50", "Tax  $132.20", "Total  $1,784.70",
                               "Payment due within 30 days"};
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(80, 120 + 90 * i, lines[i]);
    painter.drawRect(60, 60, 880, 1100);
    return image;
}
} // namespace

class ImageLabels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda runs once, on the first SetUp, and its result is kept even when it is null,
        // so a missing model is not looked for again before each test.
        static const std::shared_ptr<CocoObjectLabeler> loaded = [] {
            const QString path = ModelFiles::locate(QString::fromLatin1(CocoObjectLabeler::fileName));
            return path.isEmpty() ? nullptr : CocoObjectLabeler::load(path);
        }();
        labeler = loaded;
        const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
        // A missing model or photo set fails on CI, where it would otherwise go unnoticed, and
        // skips elsewhere. Both macros return from SetUp, and GoogleTest then leaves out the test
        // body.
        if (!labeler) {
            if (ci)
                FAIL() << "the image-label model is missing or unreadable; scripts/fetch-models must run first";
            GTEST_SKIP() << "the image-label model is missing: run scripts/fetch-models";
        }
        // One photo stands for the whole set, which is installed together.
        if (!QFileInfo::exists(kPhotoFolder + "dog.jpg")) {
            if (ci)
                FAIL() << "Debian's darknet sample photos are missing (scripts/install-deps installs darknet)";
            GTEST_SKIP() << "Debian's darknet sample photos are missing: run scripts/install-deps";
        }
    }
    std::shared_ptr<CocoObjectLabeler> labeler;
};

TEST_F(ImageLabels, NameTheObjectsOfRealPhotos)
{
    const struct
    {
        const char *photo;
        QStringList expected; // each must be named
        QStringList allowed;  // anything else named must be one of these
    } cases[] = {
        {"dog.jpg", {"dog", "bicycle", "car"}, {"truck", "motorcycle", "parking_meter"}},
        {"horses.jpg", {"horse"}, {"cow", "sheep", "dog", "person"}},
        {"giraffe.jpg", {"giraffe", "zebra"}, {"horse", "elephant"}},
        {"eagle.jpg", {"bird"}, {}},
        {"kite.jpg", {"kite", "person"}, {"umbrella", "surfboard", "bird"}},
        {"person.jpg", {"person", "horse", "dog"}, {"cow", "sheep"}},
    };
    for (const auto &c : cases) {
        // Adds the photo's name to each failure message inside this pass of the loop.
        SCOPED_TRACE(c.photo);
        const auto labels = labeler->classify(photo(QString::fromLatin1(c.photo)));
        const QStringList named = identifiers(labels);
        for (const QString &expected : c.expected)
            EXPECT_TRUE(named.contains(expected)) << expected.toStdString() << " missing from " << named.join(' ').toStdString();
        // A label outside both lists fails, so the test catches invented objects as well as missed
        // ones. For eagle.jpg nothing but "bird" may appear.
        for (const QString &name : named)
            EXPECT_TRUE(c.expected.contains(name) || c.allowed.contains(name)) << "unexpected " << name.toStdString();
        EXPECT_LE(labels.size(), size_t(CocoObjectLabeler::maximumLabels));
        for (size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].confidence, CocoObjectLabeler::minimumConfidence);
            // Compares neighbours, which is enough to show that confidence never rises along the
            // list; equal values are allowed.
            if (i > 0)
                EXPECT_GE(labels[i - 1].confidence, labels[i].confidence);
        }
    }
}

TEST_F(ImageLabels, NameNothingOnTextOrPlainPictures)
{
    EXPECT_EQ(identifiers(labeler->classify(invoiceImage())), QStringList());
    QImage plain(640, 480, QImage::Format_RGB32);
    plain.fill(QColor(200, 210, 220));
    EXPECT_EQ(identifiers(labeler->classify(plain)), QStringList());
    EXPECT_TRUE(labeler->classify(QImage()).empty());
}

TEST(ImageLabelCalibration, MapsTheNoiseBoundaryToTheLabelThreshold)
{
    // Three fixed points pin the curve: 0 stays 0, the raw boundary 0.28 becomes 0.06, and 1 stays
    // 1.
    EXPECT_FLOAT_EQ(CocoObjectLabeler::calibrated(0.28f), 0.06f);
    EXPECT_FLOAT_EQ(CocoObjectLabeler::calibrated(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(CocoObjectLabeler::calibrated(0.0f), 0.0f);
    EXPECT_LT(CocoObjectLabeler::calibrated(0.2799f), 0.06f);
    // Every comparison with NaN is false, so it could slip past a threshold test; the calibration
    // has to turn it into 0.
    EXPECT_EQ(CocoObjectLabeler::calibrated(std::nanf("")), 0.0f);
    // Starting below zero lets the first value, 0, pass the strict comparison. A strictly rising
    // curve keeps the order of the raw peaks, so calibrating cannot change the ranking.
    float previous = -1;
    for (int i = 0; i <= 100; ++i) {
        const float value = CocoObjectLabeler::calibrated(i / 100.0f);
        EXPECT_GT(value, previous);
        previous = value;
    }
    EXPECT_EQ(CocoObjectLabeler::classNames().size(), 80);
    // Identifiers of several words are joined without spaces, as in parking_meter.
    for (const QString &name : CocoObjectLabeler::classNames())
        EXPECT_FALSE(name.contains(' ')) << name.toStdString();
}

TEST(ImageLabelCalibration, KeepsPeaksFromTheBoundaryUpMostConfidentFirst)
{
    // Gives all 80 classes a background of 0.01, far below the boundary, and then sets the listed
    // ones, so each case names only the peaks that matter.
    const auto named = [](std::vector<std::pair<int, float>> raw) {
        std::vector<float> peaks(80, 0.01f);
        for (const auto &[cls, peak] : raw)
            peaks[size_t(cls)] = peak;
        return identifiers(CocoObjectLabeler::labelsOf(peaks));
    };
    // Index 0 is person, 2 is car and 16 is dog. The ordering case lists its peaks in another
    // order than the expected result, so a list left in class order would fail.
    const struct
    {
        const char *name;
        std::vector<std::pair<int, float>> peaks; // class index, raw peak
        QStringList expected;
    } cases[] = {
        {"the boundary itself", {{16, 0.28f}}, {"dog"}},
        {"just below the boundary", {{16, 0.2799f}}, {}},
        {"just above the boundary", {{16, 0.2801f}}, {"dog"}},
        {"most confident first", {{0, 0.3f}, {16, 0.9f}, {2, 0.5f}}, {"dog", "car", "person"}},
        {"not a number", {{16, std::nanf("")}}, {}},
        {"above one", {{16, 3.0f}}, {"dog"}},
        {"only noise", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(named(c.peaks), c.expected);
    }
    // With every class exactly on the boundary all 80 qualify, so the size of the result shows
    // that the cap is applied.
    const auto boundary = CocoObjectLabeler::labelsOf(std::vector<float>(80, 0.28f));
    ASSERT_EQ(boundary.size(), size_t(CocoObjectLabeler::maximumLabels)) << "at most 18 labels";
    for (const auto &label : boundary)
        EXPECT_GE(label.confidence, CocoObjectLabeler::minimumConfidence);
    EXPECT_TRUE(CocoObjectLabeler::labelsOf({}).empty());
}

// The converted network against a numpy forward pass of the original graph on the converter's fixed input.
TEST(ImageLabelModel, MatchesTheConverterGoldenOutput)
{
    REQUIRE_MODEL_FILE(modelPath, "coco-centernet-v1.onnx");
    REQUIRE_MODEL_FILE(goldenPath, "coco-centernet-v1.golden");
    const auto labeler = CocoObjectLabeler::load(modelPath);
    ASSERT_TRUE(labeler);
    const QStringList golden = linesOf(goldenPath);
    // The three lines are the input pixels, the peak of each class and a coarse sample of the heat
    // maps.
    ASSERT_EQ(golden.size(), 3);
    const int size = CocoObjectLabeler::inputSize;
    const auto pixels = numbersOf(golden[0]);
    ASSERT_EQ(pixels.size(), size_t(size) * size * 3);
    QImage input(size, size, QImage::Format_RGB888);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Row by row with the three channels together, so each pixel takes three neighbouring
            // numbers.
            const size_t i = (size_t(y) * size + x) * 3;
            input.setPixel(x, y, qRgb(int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2])));
        }
    const auto peaks = numbersOf(golden[1]);
    const auto samples = numbersOf(golden[2]);
    const std::vector<float> maps = labeler->heatmaps(input);
    // Taking each eighth row and column of a 128 x 128 map leaves 16 x 16 = 256 values per class,
    // or 20480 for the 80 classes.
    const int side = 128, step = 8;
    ASSERT_EQ(maps.size(), size_t(80 * side * side));
    ASSERT_EQ(peaks.size(), 80u);
    ASSERT_EQ(samples.size(), size_t(80 * (side / step) * (side / step)));
    double worstPeak = 0, worstSample = 0;
    const auto actualPeaks = labeler->classPeaks(input);
    // Runs on through the samples without a reset, so the loops must keep the file's order: class,
    // then row, then column. Within maps a value lies at class * 16384 + y * 128 + x.
    size_t k = 0;
    for (size_t c = 0; c < 80; ++c) {
        worstPeak = std::max(worstPeak, std::abs(double(actualPeaks[c]) - peaks[c]));
        for (int y = 0; y < side; y += step)
            for (int x = 0; x < side; x += step)
                worstSample = std::max(worstSample, std::abs(double(maps[c * side * side + size_t(y) * side + x]) - samples[k++]));
    }
    EXPECT_LT(worstPeak, 1e-4);
    EXPECT_LT(worstSample, 1e-4);
}

// Calibration report (run by hand with --gtest_also_run_disabled_tests): raw peaks above 0.1 per photo.
TEST_F(ImageLabels, DISABLED_CalibrationReport)
{
    const QStringList photos = {"dog.jpg", "horses.jpg", "giraffe.jpg", "eagle.jpg", "kite.jpg", "person.jpg", "scream.jpg"};
    auto report = [&](const QString &name, const QImage &image) {
        // Uses the raw peaks, not classify, so that values under the label boundary of 0.28 are
        // visible too.
        const auto peaks = labeler->classPeaks(image);
        std::cout << name.toStdString() << ":";
        for (size_t c = 0; c < peaks.size(); ++c)
            if (peaks[c] >= 0.1f)
                std::cout << " " << CocoObjectLabeler::classNames()[qsizetype(c)].toStdString() << " " << peaks[c];
        std::cout << "\n";
    };
    for (const QString &name : photos)
        report(name, photo(name));
    report("invoice", invoiceImage());
}
