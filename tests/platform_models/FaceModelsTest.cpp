/*
 * Exercises a face detector and a face printer on sample photos, held-out portraits and drawn
 * text, checking face counts, box geometry, confidence and how well prints tell people apart. Data
 * takes one path: a photo is read upright, the detector gives normalised boxes with a lower-left
 * origin, faceCrop turns a box into a pixel crop, the printer turns the crop into a vector, and
 * the cosine of two vectors is held against one threshold. The fixture loads both networks once
 * and shares them, so test bodies run only when they loaded. Two disabled tests print the figures
 * behind the calibration instead of asserting.
 */
#include "ModelTestSupport.h"

#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

namespace {
// A score of exactly 0.72 counts as the same person: matches are tested with >= and misses with <,
// so each score falls on one side.
constexpr double kSuggestionThreshold = 0.72;
// Indexed by position in Models::photos, so entry 0 belongs to sample1.jpg. The counts add up to
// 22 faces.
const int kFacesPerSample[6] = {3, 3, 3, 4, 5, 4};

// Auto-transform applies the orientation stored in the file; without it a photo taken sideways
// would reach the detector lying down. A file that cannot be read gives a null image.
QImage samplePhoto(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// The crop the feature print is made from: the box grown by 0.18 of its larger side on every side, cut at the
// picture's border, extended outward to whole pixels; none below 20 pixels.
QImage faceCrop(const QImage &image, const QRectF &box)
{
    // Boxes are fractions of the picture with y counted upward, while QImage counts rows downward,
    // so the top edge is 1 - y - height. In a picture 500 pixels tall, y 0.6 and height 0.2 put
    // the top at row 100.
    const double W = image.width(), H = image.height();
    QRectF r(box.x() * W, (1 - box.y() - box.height()) * H, box.width() * W, box.height() * H);
    // One margin from the larger side serves both directions: a box of 100 x 120 pixels grows by
    // 21.6 on each side, to 143.2 x 163.2, before it is cut at the border.
    const double m = std::max(r.width(), r.height());
    r = r.adjusted(-0.18 * m, -0.18 * m, 0.18 * m, 0.18 * m).intersected(QRectF(0, 0, W, H));
    // This QRect constructor takes an inclusive lower-right corner, hence the -1: a right edge at
    // 50.2 rounds up to 51, and the last column kept is 50.
    const QRect pixels(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                       QPoint(int(std::ceil(r.right())) - 1, int(std::ceil(r.bottom())) - 1));
    // A null picture, or a box wholly outside the picture, leaves an empty rectangle. The null
    // image returned then leads to no print, so callers must expect an empty optional.
    if (r.isEmpty() || pixels.width() < 20 || pixels.height() < 20)
        return {};
    return image.copy(pixels);
}

// The same face in another picture: mirrored, framed 12 % wider, brighter and slightly turned.
QImage otherTake(const QImage &image, const QRectF &box)
{
    // Six percent on each side makes the twelve. The growth is symmetric, so the upward y axis
    // does not matter here, and faceCrop still adds its own margin and cuts at the border.
    const QRectF wider = box.adjusted(-0.06 * box.width(), -0.06 * box.height(), 0.06 * box.width(), 0.06 * box.height());
    // RGB32 stores each pixel as one QRgb, which the brightening loop relies on when it casts the
    // scan lines.
    QImage crop = faceCrop(image, wider).mirrored(true, false).convertToFormat(QImage::Format_RGB32);
    QImage turned(crop.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, and the turned crop does not cover the corners, so they
    // must be filled first.
    turned.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are rewritten directly.
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The last transform set is the first applied to the drawing: the crop's centre moves to
        // the origin, the crop turns by 6 degrees, and the centre moves back. Without the two
        // shifts it would turn about its upper-left corner.
        painter.translate(crop.width() / 2.0, crop.height() / 2.0);
        painter.rotate(6);
        painter.translate(-crop.width() / 2.0, -crop.height() / 2.0);
        painter.drawImage(0, 0, crop);
    }
    for (int y = 0; y < turned.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(turned.scanLine(y));
        // Integer arithmetic raises a channel by a tenth plus 12: 100 becomes 122, black corners
        // become 12, and values from 221 up end at 255. The cap matters because qRgb keeps only
        // the low eight bits of each channel.
        for (int x = 0; x < turned.width(); ++x)
            row[x] = qRgb(std::min(255, qRed(row[x]) * 11 / 10 + 12), std::min(255, qGreen(row[x]) * 11 / 10 + 12),
                          std::min(255, qBlue(row[x]) * 11 / 10 + 12));
    }
    return turned;
}

// One detected face with two vectors of it: print from the standard crop and otherPrint from the
// altered take, so comparing the two gives a same-person score. photo is an index into
// Models::photos.
struct SampleFace
{
    int photo;
    DetectedFace face;
    std::vector<double> print;
    std::vector<double> otherPrint;
};

// Copies share the loaded networks through the pointers. A null detector or printer means that
// loading failed, which is how SetUp tells whether a test can run.
struct Models
{
    std::shared_ptr<BlazeFaceDetector> detector;
    std::shared_ptr<ResNetFacePrinter> printer;
    QStringList photos;
};

// Gives the faces in photo order, then detector order. The callers score every pair of different
// entries as two different people, so this needs sample photos in which nobody appears twice.
std::vector<SampleFace> printSampleFaces(const Models &models)
{
    std::vector<SampleFace> faces;
    for (int i = 0; i < models.photos.size(); ++i) {
        const QImage image = samplePhoto(models.photos[i]);
        for (const DetectedFace &face : models.detector->detect(image)) {
            const auto print = models.printer->print(faceCrop(image, face.box));
            const auto other = models.printer->print(otherTake(image, face.box));
            // Both vectors are needed for a same-person score, so a face lacking either is dropped
            // and the result can be shorter than the number of detections.
            if (print && other)
                faces.push_back({i, face, print->vector, other->vector});
        }
    }
    return faces;
}
} // namespace

namespace {
// Photos of the same people that took no part in fitting the calibration (scripts/fetch-models puts them in
// samples/faces-heldout/): eleven video frames of one man, two photos each of three others, and nine more people.
const std::vector<std::pair<const char *, QStringList>> kHeldOutPeople = {
    {"franck", {"franck_01829", "franck_02045", "franck_02159", "franck_02221", "franck_02683", "franck_02888",
                "franck_03909", "franck_03979", "franck_04000", "franck_04035", "franck_04117"}},
    {"bieber", {"Justin-Bieber2_crop", "bieber_small"}},
    {"cage", {"cage", "cage2_crop"}},
    {"audrey", {"audrey", "audrey_crop"}},
    {"kim", {"kim1_crop"}},
    {"obama", {"obama4_crop"}},
    {"queen", {"queen20_crop"}},
    {"ri", {"ri_1_crop"}},
    {"walter", {"walter2_crop"}},
    {"chuck", {"chuck_crop"}},
    {"murray", {"bill-murray-snl_crop"}},
    {"clooney", {"fragrance-George-Clooney-main_crop"}},
    {"terminator", {"terminator_crop"}},
};

// Gathers cosine scores by whether the pair shows one person, then counts the errors a given
// threshold would make: same-person scores below it and different-person scores at or above it.
struct Separation
{
    std::vector<double> same, different;

    // The conditional yields a reference to one of the two vectors, so the score is appended to
    // the member itself and not to a copy.
    void add(bool samePerson, double score) { (samePerson ? same : different).push_back(score); }
    int sameBelow(double t) const { return int(std::count_if(same.begin(), same.end(), [t](double s) { return s < t; })); }
    int differentAtOrAbove(double t) const
    {
        return int(std::count_if(different.begin(), different.end(), [t](double s) { return s >= t; }));
    }
    std::string row(const char *name) const
    {
        // Both lists must hold at least one score, because the iterators to the lowest and highest
        // values are dereferenced below.
        const auto [sameLow, sameHigh] = std::minmax_element(same.begin(), same.end());
        const auto [diffLow, diffHigh] = std::minmax_element(different.begin(), different.end());
        std::ostringstream out;
        out << name << " | " << same.size() << " | " << *sameLow << " .. " << *sameHigh << " | " << sameBelow(kSuggestionThreshold)
            << " | " << different.size() << " | " << *diffLow << " .. " << *diffHigh << " | "
            << differentAtOrAbove(kSuggestionThreshold);
        return out.str();
    }
};

// The print of the largest face the detector finds in a picture, cut as faceCrop does.
std::optional<std::vector<double>> largestFacePrint(const Models &models, const QImage &image)
{
    // A null image gives no faces, so a photo that could not be read ends here as nullopt too.
    const auto faces = models.detector->detect(image);
    if (faces.empty())
        return std::nullopt;
    // Areas are compared in normalised units; within one picture this gives the same order as
    // pixel areas.
    const auto largest = std::max_element(faces.begin(), faces.end(), [](const DetectedFace &a, const DetectedFace &b) {
        return a.box.width() * a.box.height() < b.box.width() * b.box.height();
    });
    const auto print = models.printer->print(faceCrop(image, largest->box));
    return print ? std::optional(print->vector) : std::nullopt;
}

// The face in other framings: crops of 0.05 and 0.40 of the face's size around the box instead of 0.18, and the
// whole crop shrunk so that the face is 40 pixels wide and then enlarged again.
std::vector<QImage> otherFramings(const QImage &image, const QRectF &box)
{
    // faceCrop adds 0.18 itself, so only the difference is applied here: a margin of 0.05 shrinks
    // the box by 0.13 of its size per side, and 0.40 grows it by 0.22. faceCrop then measures its
    // 0.18 on the adjusted box.
    const auto grown = [&](double margin) {
        const double m = margin - 0.18;
        return faceCrop(image, box.adjusted(-m * box.width(), -m * box.height(), m * box.width(), m * box.height()));
    };
    const QImage standard = faceCrop(image, box);
    const double faceWidth = box.width() * image.width();
    // The whole crop is scaled by 40 / faceWidth: a face 200 pixels wide in a crop of 272 gives
    // int(54.4), so 54 pixels. The floor of 8 keeps a very small result from reaching zero width.
    const QImage small = standard.scaledToWidth(std::max(8, int(standard.width() * 40.0 / faceWidth)), Qt::SmoothTransformation);
    // Scaling back to the standard width leaves the framing as it was, so the third picture
    // differs from the standard crop only in lost detail.
    return {grown(0.05), grown(0.40), small.scaledToWidth(standard.width(), Qt::SmoothTransformation)};
}
} // namespace

// Holds the shared networks and the six sample photo paths for the tests below. Once SetUp has
// passed, a test can use detector, printer and photos without checking them.
class FaceModels : public ::testing::Test
{
protected:
    // Any missing file leads to a Models with null pointers rather than an error, and the decision
    // between failing and skipping is left to SetUp.
    static Models load()
    {
        Models models;
        const QString detector = ModelFiles::locate(QString::fromLatin1(BlazeFaceDetector::fileName));
        const QString printer = ModelFiles::locate(QString::fromLatin1(ResNetFacePrinter::fileName));
        const QString mean = ModelFiles::locate(QString::fromLatin1(ResNetFacePrinter::meanFileName));
        if (detector.isEmpty() || printer.isEmpty() || mean.isEmpty())
            return models;
        models.detector = BlazeFaceDetector::load(detector);
        models.printer = ResNetFacePrinter::load(printer, mean);
        // The detector also serves the printer as its aligner. It is set before the pair is
        // shared, so every test prints with the same set-up.
        if (models.printer && models.detector)
            models.printer->setAligner(models.detector);
        for (int i = 1; i <= 6; ++i) {
            const QString photo = ModelFiles::locate(QStringLiteral("samples/faces/sample%1.jpg").arg(i));
            // Returning an empty Models also drops the networks already loaded; otherwise a test
            // could start with fewer than six photos and index past the end.
            if (photo.isEmpty())
                return {};
            models.photos.append(photo);
        }
        return models;
    }
    void SetUp() override
    {
        // A function-local static is initialised on the first SetUp only, so the networks are read
        // once per process and a failed load is not tried again.
        static const Models loaded = load();
        m = loaded;
        // On CI missing models must be noticed, so they fail the run; on a developer's machine
        // they only skip. Either way GoogleTest does not enter the test body.
        if (!m.detector || !m.printer) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << "face model files are missing or unreadable; scripts/fetch-models must run before the tests";
            GTEST_SKIP() << "face model files are missing or unreadable: run scripts/fetch-models";
        }
    }
    Models m;
};

TEST_F(FaceModels, DescriptorMatchesTheConverterGoldenOutput)
{
    REQUIRE_MODEL_FILE(goldenPath, "face-descriptor-v1.golden");
    const QStringList golden = linesOf(goldenPath);
    // The first line holds the input pixels and the second the expected descriptor.
    ASSERT_EQ(golden.size(), 2);
    const auto pixels = numbersOf(golden[0]);
    ASSERT_EQ(pixels.size(), 150u * 150u * 3u);
    QImage chip(150, 150, QImage::Format_RGB888);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x) {
            // Pixels are stored row by row with three channels together: x 2 in row 1 starts at
            // (150 + 2) * 3 = 456.
            const size_t i = (size_t(y) * 150 + x) * 3;
            chip.setPixel(x, y, qRgb(int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2])));
        }
    const auto expected = numbersOf(golden[1]);
    const auto actual = m.printer->rawDescriptor(chip);
    ASSERT_TRUE(actual);
    ASSERT_EQ(actual->size(), expected.size());
    // Tracks the largest single deviation, not an average, so one wrong component is enough to
    // fail the test.
    double worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(double((*actual)[i]) - expected[i]));
    EXPECT_LT(worst, 1e-4);
}

TEST_F(FaceModels, FindsTheFacesOfTheSamplePhotos)
{
    for (int i = 0; i < m.photos.size(); ++i) {
        const QImage image = samplePhoto(m.photos[i]);
        const auto faces = m.detector->detect(image);
        // The expected counts go by position, which holds because load appends sample1 to sample6
        // in order.
        EXPECT_EQ(int(faces.size()), kFacesPerSample[i]) << "sample" << i + 1;
        for (const auto &face : faces) {
            EXPECT_GE(face.confidence, BlazeFaceDetector::minimumConfidence);
            EXPECT_LE(face.confidence, 1.0f);
            // QRectF::contains accepts shared edges, so a box that touches the picture's border
            // passes.
            EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(face.box)) << "normalised box";
            // Eyes above the mouth: with the origin at the lower left, larger y is higher up.
            EXPECT_GT(face.keyPoints[0].y(), face.keyPoints[3].y());
        }
    }
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(QColor(90, 140, 200));
    // Pictures without a face, and a null picture, must give an empty list rather than an error.
    EXPECT_TRUE(m.detector->detect(blank).empty());
    EXPECT_TRUE(m.detector->detect(QImage()).empty());
}

TEST_F(FaceModels, BoxesHaveTheirOriginAtTheLowerLeft)
{
    // The first sample photo in the upper half of a canvas twice as tall: every face moves to 0.5 + y / 2.
    const QImage image = samplePhoto(m.photos[0]);
    // Counted from the bottom, a centre at y 0.4 moves to 0.5 + 0.2 = 0.7. With an upper-left
    // origin it would land at 0.2, so the test tells the two conventions apart.
    QImage canvas(image.width(), image.height() * 2, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    // The temporary painter is destroyed at the end of this statement, so drawing is finished
    // before the canvas is examined.
    QPainter(&canvas).drawImage(0, 0, image);
    const auto alone = m.detector->detect(image);
    const auto placed = m.detector->detect(canvas);
    // Faces are paired by index below, so both runs must find the same number and list them in the
    // same order.
    ASSERT_EQ(alone.size(), placed.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_NEAR(placed[i].box.center().x(), alone[i].box.center().x(), 0.02);
        EXPECT_NEAR(placed[i].box.center().y(), 0.5 + alone[i].box.center().y() / 2, 0.02);
        EXPECT_NEAR(placed[i].box.height(), alone[i].box.height() / 2, 0.02);
    }
}

TEST_F(FaceModels, SamePersonScoresAboveTheSuggestionThresholdAndOthersBelow)
{
    const auto faces = printSampleFaces(m);
    ASSERT_GE(faces.size(), 20u);
    int sameAbove = 0, differentBelow = 0, different = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        // A print has 129 values, one more than the 128 of the descriptor that the calibration
        // report averages.
        EXPECT_EQ(faces[i].print.size(), 129u);
        sameAbove += cosine(faces[i].print, faces[i].otherPrint) >= kSuggestionThreshold;
        // Starting at i + 1 visits each pair once and leaves out a face against itself; 22 faces
        // make 231 pairs.
        for (size_t j = i + 1; j < faces.size(); ++j) {
            ++different;
            differentBelow += cosine(faces[i].print, faces[j].print) < kSuggestionThreshold;
        }
    }
    // Every re-taken face is recognised; no two different people reach the threshold.
    EXPECT_EQ(sameAbove, int(faces.size()));
    EXPECT_EQ(differentBelow, different);
}

TEST_F(FaceModels, PrintsAreRepeatableAndSafeAcrossThreads)
{
    const QImage image = samplePhoto(m.photos[1]);
    const auto faces = m.detector->detect(image);
    ASSERT_FALSE(faces.empty());
    const QImage crop = faceCrop(image, faces[0].box);
    // The tasks below dereference their prints unchecked, so this first print of the same crop is
    // asserted beforehand.
    const auto first = m.printer->print(crop);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->model, QStringLiteral("vision-image-featureprint-r1"));
    // All four tasks use one printer and one crop, captured by reference. Those must outlive the
    // tasks, which holds because result() below waits for each of them before the test returns.
    QList<QFuture<std::vector<double>>> runs;
    for (int i = 0; i < 4; ++i)
        runs.append(QtConcurrent::run([&] { return m.printer->print(crop)->vector; }));
    for (auto &run : runs)
        EXPECT_NEAR(cosine(run.result(), first->vector), 1.0, 1e-9);
    // A null picture gives an empty optional, which is what lets faceCrop report an unusable box
    // with a null image.
    EXPECT_FALSE(m.printer->print(QImage()));
}

// Calibration report (run by hand with --gtest_also_run_disabled_tests): the mean raw descriptor of the sample
// faces and the cosine ranges of same-person and different-person pairs.
TEST_F(FaceModels, DISABLED_CalibrationReport)
{
    std::vector<double> mean(128, 0.0);
    int count = 0;
    for (const QString &photo : m.photos) {
        const QImage image = samplePhoto(photo);
        const auto faces = m.detector->detect(image);
        std::cout << photo.toStdString() << ": " << faces.size() << " faces\n";
        for (const auto &face : faces) {
            std::cout << "  conf " << face.confidence << " box " << face.box.x() << "," << face.box.y() << " "
                      << face.box.width() << "x" << face.box.height() << "\n";
            for (const QImage &take : {faceCrop(image, face.box), otherTake(image, face.box)}) {
                // Calls the printer's steps singly, aligning, cutting the chip and describing it,
                // because the mean is taken over descriptors and not over finished prints. Each
                // face counts twice, once per take.
                const auto descriptor = m.printer->symmetricDescriptor(ResNetFacePrinter::chipOf(m.printer->aligned(take)));
                for (size_t k = 0; k < 128; ++k)
                    mean[k] += (*descriptor)[k];
                ++count;
            }
        }
    }
    std::cout << "mean of " << count << " descriptors:\n";
    for (double &v : mean)
        std::cout << QString::number(v / count, 'g', 7).toStdString() << " ";
    std::cout << "\n";
    const auto faces = printSampleFaces(m);
    // The start values lie outside the cosine range of -1 to 1, so the first score replaces both
    // the low and the high.
    double sameLow = 2, sameHigh = -2, diffLow = 2, diffHigh = -2;
    int pairs = 0, diffAbove = 0, sameBelow = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
        const double same = cosine(faces[i].print, faces[i].otherPrint);
        sameLow = std::min(sameLow, same);
        sameHigh = std::max(sameHigh, same);
        sameBelow += same < kSuggestionThreshold;
        for (size_t j = i + 1; j < faces.size(); ++j) {
            const double d = cosine(faces[i].print, faces[j].print);
            diffLow = std::min(diffLow, d);
            diffHigh = std::max(diffHigh, d);
            diffAbove += d >= kSuggestionThreshold;
            ++pairs;
        }
    }
    // Undo the calibration to see the centred cosines.
    const double k = ResNetFacePrinter::calibrationWeight;
    // Inverts score = k + (1 - k) * c; if k were 0.5, a score of 0.72 would go back to 0.44. The
    // pointers change the variables in place, while the counts below and above the threshold were
    // already taken on the calibrated scores.
    for (double *v : {&sameLow, &sameHigh, &diffLow, &diffHigh})
        *v = (*v - k) / (1 - k);
    std::cout << "(centred cosines) faces " << faces.size() << "; same " << sameLow << ".." << sameHigh << " (below " << sameBelow
              << "); different " << diffLow << ".." << diffHigh << " over " << pairs << " pairs (above " << diffAbove << ")\n";
}

// Separation of same-person and different-person pairs on faces that took no part in fitting the calibration:
// real photos of the same people, and the sample faces in other framings and at other scales.
TEST_F(FaceModels, DISABLED_HeldOutSeparationReport)
{
    Separation real;
    const QString folder = QFileInfo(ModelFiles::locate(QStringLiteral("samples/faces-heldout/cage.jpg"))).path();
    // The person's index travels with each print, so equal indexes mark a same-person pair. Photos
    // without a print are reported and left out.
    std::vector<std::pair<int, std::vector<double>>> prints; // person, print
    for (size_t person = 0; person < kHeldOutPeople.size(); ++person)
        for (const QString &name : kHeldOutPeople[person].second) {
            const auto print = largestFacePrint(m, samplePhoto(folder + "/" + name + ".jpg"));
            if (!print)
                std::cout << "no face in " << name.toStdString() << "\n";
            else
                prints.push_back({int(person), *print});
        }
    // Each pair is scored once. If all 26 photos give a print, that makes 325 pairs, 58 of them of
    // one person: 55 from the eleven frames and one from each of the three people with two photos.
    for (size_t i = 0; i < prints.size(); ++i)
        for (size_t j = i + 1; j < prints.size(); ++j)
            real.add(prints[i].first == prints[j].first, cosine(prints[i].second, prints[j].second));

    Separation framed;
    std::vector<std::pair<std::vector<double>, std::vector<std::vector<double>>>> faces; // standard, other framings
    for (const QString &photo : m.photos) {
        const QImage image = samplePhoto(photo);
        for (const DetectedFace &face : m.detector->detect(image)) {
            const auto standard = m.printer->print(faceCrop(image, face.box));
            if (!standard)
                continue;
            std::vector<std::vector<double>> others;
            // A framing that gives no print is left out, so a face can have fewer than three
            // entries here.
            for (const QImage &take : otherFramings(image, face.box))
                if (const auto print = m.printer->print(take))
                    others.push_back(print->vector);
            faces.push_back({standard->vector, others});
        }
    }
    // Runs over the full square, not just j > i, because standard print i against a framing of j
    // is another comparison than j against a framing of i. With 22 faces and three framings each,
    // that is 66 same and 1386 different scores.
    for (size_t i = 0; i < faces.size(); ++i)
        for (size_t j = 0; j < faces.size(); ++j)
            for (const auto &other : faces[j].second)
                framed.add(i == j, cosine(faces[i].first, other));

    std::cout << "set | same pairs | same cosine | same below 0.72 | different pairs | different cosine | different at or above 0.72\n";
    // row needs scores in its lists, and without the held-out photos there are no same-person
    // pairs.
    if (!real.same.empty())
        std::cout << real.row("held-out photos") << "\n";
    std::cout << framed.row("sample faces, other framings") << "\n";
    // Moving the threshold trades one error for the other: raising it can only add same-person
    // misses and remove different-person matches.
    for (const double t : {0.68, 0.70, 0.72, 0.74, 0.76, 0.78, 0.80})
        std::cout << "threshold " << t << ": held-out same below " << real.sameBelow(t) << ", different at or above "
                  << real.differentAtOrAbove(t) << "; framings same below " << framed.sameBelow(t)
                  << ", different at or above " << framed.differentAtOrAbove(t) << "\n";
}

namespace {
// A picture of text only: lines drawn in one font on plain paper; photographed, it has light falling off across it,
// grain and JPEG's losses.
QImage textPicture(QSize size, const QString &family, int pixels, bool bold, const QStringList &lines, bool dark,
                   bool photographed)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(dark ? QColor(20, 40, 90) : QColor(Qt::white));
    {
        QPainter painter(&image);
        QFont font(family);
        font.setPixelSize(pixels);
        font.setBold(bold);
        painter.setFont(font);
        painter.setPen(dark ? Qt::white : Qt::black);
        painter.drawText(image.rect().adjusted(20, 20, -20, -20), Qt::AlignCenter, lines.join(QLatin1Char('\n')));
    }
    if (!photographed)
        return image;
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same grain on every run,
    // so a failure can be repeated.
    quint32 seed = 7;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0 to 15, so the grain runs from -8 to 7.
            const int grain = int(seed >> 28) - 8;
            // The light rises from 0.8 at the left edge to nearly 1 at the right. White at the
            // left edge with grain -8 becomes 204 - 8 = 196.
            const double light = 0.8 + 0.2 * double(x) / image.width();
            const auto c = [&](int v) { return std::clamp(int(v * light) + grain, 0, 255); };
            row[x] = qRgb(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])));
        }
    }
    // Encoding to memory at quality 80 and decoding again leaves JPEG's traces in the pixels
    // without touching the disk.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return QImage::fromData(jpeg, "JPG");
}
} // namespace

// Signs, a receipt and a page: the network answered just above its threshold on a glyph of most of these, and People
// offered a letter as a person.
TEST_F(FaceModels, PicturesOfTextHaveNoFaces)
{
    const QStringList receipt{"FRESHWAY SUPERMARKET", "12 HIGH STREET", "", "BANANAS        1.05", "MILK 2L        1.55",
                              "BREAD          1.40", "COFFEE BEANS   6.99", "EGGS 12        3.10", "", "TOTAL         14.09",
                              "CARD          14.09", "", "THANK YOU FOR SHOPPING", "08/03/2024 10:14"};
    QStringList page;
    for (int i = 0; i < 40; ++i)
        page << QStringLiteral("Line %1 of the report: quarterly figures, margins and the outlook for next year.").arg(i + 1);
    const struct
    {
        const char *name;
        QSize size;
        const char *family;
        int pixels;
        bool bold;
        QStringList lines;
        bool dark, photographed;
    } cases[] = {
        {"parking sign", {1400, 500}, "DejaVu Sans", 150, false, {"PARKING ZONE B"}, false, false},
        {"parking sign, serif", {1400, 500}, "DejaVu Serif", 150, false, {"PARKING ZONE B"}, false, false},
        {"parking sign, light on dark", {1400, 500}, "Liberation Sans", 150, false, {"PARKING ZONE B"}, true, false},
        {"parking sign, photographed", {1400, 500}, "DejaVu Serif", 150, true, {"PARKING ZONE B"}, false, true},
        {"harbour sign", {900, 240}, "DejaVu Serif", 72, true, {"HARBOUR LISBON"}, false, false},
        {"harbour sign, mono", {900, 240}, "DejaVu Sans Mono", 72, true, {"HARBOUR LISBON"}, true, false},
        {"wet paint", {1200, 800}, "Liberation Sans", 110, false, {"WET PAINT", "DO NOT TOUCH"}, false, false},
        {"wet paint, photographed", {1200, 800}, "Liberation Sans", 110, true, {"WET PAINT", "DO NOT TOUCH"}, false, true},
        {"receipt, photographed", {600, 1400}, "DejaVu Sans", 34, false, receipt, true, true},
        {"page", {1240, 1754}, "DejaVu Serif", 24, false, page, false, false},
    };
    for (const auto &c : cases) {
        const QImage image = textPicture(c.size, QString::fromLatin1(c.family), c.pixels, c.bold, c.lines, c.dark,
                                         c.photographed);
        // Reports each false face instead of stopping at the first. The box is turned into pixels
        // from the top left to make it easy to find: y 0.5 and height 0.1 in a picture 500 tall
        // give row 200.
        for (const DetectedFace &face : m.detector->detect(image))
            ADD_FAILURE() << c.name << ": a face of confidence " << face.confidence << " at "
                          << face.box.x() * image.width() << "," << (1 - face.box.bottom()) * image.height() << ", "
                          << face.box.width() * image.width() << " pixels wide";
    }
}

// Every held-out portrait shows its one person's face, and one face gives one record: the close-ups, where the
// detector also boxes the eyes, the nose and the mouth inside the face, give exactly one (a box lying mostly
// inside a stronger one is part of that face).
TEST_F(FaceModels, HeldOutPortraitsGiveOneRecordPerFace)
{
    const QString folder = QFileInfo(ModelFiles::locate(QStringLiteral("samples/faces-heldout/cage.jpg"))).path();
    // Unlike the models in SetUp, missing held-out photos skip this test even on CI.
    if (folder.isEmpty() || !QFileInfo::exists(folder + "/cage.jpg"))
        GTEST_SKIP() << "the held-out photos are missing: run scripts/fetch-models";
    // Before: obama4_crop 5 records, audrey_crop 5, kim1_crop 6, cage2_crop 4, walter2_crop 3, cage 3.
    const QStringList closeUps{"obama4_crop", "audrey_crop", "kim1_crop", "cage2_crop", "walter2_crop", "cage",
                               "chuck_crop", "bill-murray-snl_crop"};
    int total = 0, portraits = 0;
    for (const auto &[person, names] : kHeldOutPeople)
        for (const QString &name : names) {
            const int found = int(m.detector->detect(samplePhoto(folder + "/" + name + ".jpg")).size());
            // A listed photo that cannot be read fails here as well, since a null picture has no
            // faces.
            EXPECT_GE(found, 1) << name.toStdString();
            if (closeUps.contains(name))
                EXPECT_EQ(found, 1) << name.toStdString();
            total += found;
            ++portraits;
        }
    // Two portraits keep a second, weaker box that only partly overlaps the face.
    EXPECT_LE(total, portraits + 2);
}

