/*
 * Exercises the image editing functions on small generated pictures whose resulting pixels, sizes
 * or coordinates can be worked out by hand. The checks follow an edit from turn and flip through
 * crop, colour and markup to the encoded bytes. Several of them compare two routes to the same
 * result, such as cropping during rendering against cutting from the whole turned picture. Markup
 * positions are fractions of the picture, and the tests map them between the source and the
 * rendered view in both directions.
 */
#include "editing/ImageEditRendering.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

using editing::ImageEdit;
using editing::ImageEditSettings;

namespace {

// A B C
// D E F
const QRgb kEditA = qRgb(255, 0, 0), kEditB = qRgb(0, 255, 0), kEditC = qRgb(0, 0, 255), kEditD = qRgb(255, 255, 0),
           kEditE = qRgb(0, 255, 255), kEditF = qRgb(255, 0, 255);

// The six pixels all differ and the sides are unequal, so each combination of quarter turn and
// flip gives a different grid and no wrong orientation can match by chance.
QImage asymmetricFixture()
{
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb pixels[2][3] = {{kEditA, kEditB, kEditC}, {kEditD, kEditE, kEditF}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, pixels[y][x]);
    return image;
}

// Lists the colours row by row from the top. Alpha is forced to 255, so pictures in different
// formats compare by colour alone, and a difference in transparency goes unnoticed.
QList<QList<QRgb>> pixelRows(const QImage &image)
{
    QList<QList<QRgb>> rows;
    for (int y = 0; y < image.height(); ++y) {
        QList<QRgb> row;
        for (int x = 0; x < image.width(); ++x)
            row.append(image.pixel(x, y) | 0xff000000u);
        rows.append(row);
    }
    return rows;
}

// The 95 is a quality for JPEG; PNG stays lossless whatever the value, so only PNG files can be
// compared pixel by pixel with their source. A failed save marks the test as failed but still
// returns the path.
QString savedPicture(const QString &name, const QImage &image, const char *format)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, format, 95));
    return path;
}

// Both points are fractions of the picture with (0, 0) at the top left, so the same arrow fits a
// picture of any size.
VeskMarkupElement markupArrow(QPointF from, QPointF to)
{
    return VeskMarkupElement{QUuid::createUuid(), VeskMarkupTool::arrow, from, to, {}, Qt::red, 3, std::nullopt};
}

} // namespace

// Orientation 6 asks viewers to turn the picture a quarter clockwise, so the stored 200 by 100
// pixels must come out as 100 by 200. The result must carry no orientation of its own, or a viewer
// would turn it a second time.
TEST(ImageEditRendering, ANeutralSaveOfATurnedJpegIsUprightWithoutOrientation)
{
    QImage stored(200, 100, QImage::Format_RGB32);
    stored.fill(Qt::darkBlue);
    const QString path = savedPicture(QStringLiteral("turned.jpg"), stored, "JPEG");
    {
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData exif;
        // The orientation tag is an unsigned 16-bit value, and the C++ type assigned here decides
        // the type that Exiv2 writes.
        exif["Exif.Image.Orientation"] = uint16_t(6);
        file->setExifData(exif);
        file->writeMetadata();
    }
    const auto encoded = editing::encodedResult(ImageEdit{path, {}, {}});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->extension, QStringLiteral("jpg"));
    // QBuffer accepts only a pointer to a mutable array, hence the cast; the reader opens the
    // buffer for reading, so the encoded bytes stay as they are.
    QBuffer buffer(const_cast<QByteArray *>(&encoded->bytes));
    QImageReader reader(&buffer);
    EXPECT_EQ(QByteArray(reader.format()), QByteArray("jpeg"));
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    EXPECT_EQ(reader.size(), QSize(100, 200));
    // An Exif segment in a JPEG starts with this word, so its absence shows that the metadata was
    // dropped, not merely reset.
    EXPECT_FALSE(encoded->bytes.contains("Exif"));
}

TEST(ImageEditRendering, TheSourceExtensionChoosesTheFormat)
{
    // Letter case does not matter. JPEG and HEIC names give jpg; the other names here, a name
    // without an extension and no path at all give png.
    const struct
    {
        std::optional<QString> path;
        const char *expected;
    } cases[] = {
        {QStringLiteral("/a/b.JPG"), "jpg"},  {QStringLiteral("/a/b.jpeg"), "jpg"}, {QStringLiteral("/a/b.heic"), "jpg"},
        {QStringLiteral("/a/b.HEIF"), "jpg"}, {QStringLiteral("/a/b.png"), "png"},  {QStringLiteral("/a/b.tiff"), "png"},
        {QStringLiteral("/a/b.gif"), "png"},  {QStringLiteral("/a/b"), "png"},      {std::nullopt, "png"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editing::encodedExtension(c.path), QString::fromLatin1(c.expected)) << c.path.value_or("none").toStdString();

    const QString png = savedPicture(QStringLiteral("alpha.png"), asymmetricFixture(), "PNG");
    const auto encoded = editing::encodedResult(ImageEdit{png, {}, {}});
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->extension, QStringLiteral("png"));
    EXPECT_TRUE(encoded->bytes.startsWith("\x89PNG"));
    // PNG loses nothing, so a neutral edit must return exactly the pixels it was given.
    EXPECT_EQ(pixelRows(QImage::fromData(encoded->bytes)), pixelRows(asymmetricFixture()));
}

TEST(ImageEditRendering, TurnsAreCounterClockwiseModuloFourAndFollowTheFlip)
{
    const QImage fixture = asymmetricFixture();
    using Rows = QList<QList<QRgb>>;
    // One turn counter-clockwise makes the right column, C over F, the top row.
    const Rows counterClockwise{{kEditC, kEditF}, {kEditB, kEditE}, {kEditA, kEditD}};
    const Rows clockwise{{kEditD, kEditA}, {kEditE, kEditB}, {kEditF, kEditC}};
    // The flip comes first: it makes the rows C B A and F E D, and the turn then lifts the right
    // column, A over D, to the top. Turning first and flipping afterwards would give F C on top
    // instead.
    const Rows flippedThenTurned{{kEditA, kEditD}, {kEditB, kEditE}, {kEditC, kEditF}};
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, false, 1)), counterClockwise);
    // Minus one and three are the same turn modulo four, so negative counts must wrap instead of
    // being dropped.
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, false, -1)), clockwise);
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, false, 3)), clockwise);
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, false, 4)), pixelRows(fixture));
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, true, 1)), flippedThenTurned);
    EXPECT_EQ(pixelRows(editing::orientedImage(fixture, true, 0)),
              (Rows{{kEditC, kEditB, kEditA}, {kEditF, kEditE, kEditD}}));
}

TEST(ImageEditRendering, CropInsetsAreMeasuredAsTheUserSeesThePicture)
{
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, kEditA); // the upper quarter
    // A quarter of four rows is one row, so exactly the red row goes and the remaining 4 by 3
    // pixels are white.
    ImageEditSettings top;
    top.cropTop = 0.25;
    const QImage cropped = editing::renderedFrom(picture, top);
    EXPECT_EQ(cropped.size(), QSize(4, 3));
    EXPECT_EQ(cropped.pixel(0, 0) | 0xff000000u, qRgb(255, 255, 255));

    // The two insets add up to the whole width and leave nothing. The rectangle keeps a minimum
    // width of one pixel and starts at the left inset, 0.5 * 4 = 2.
    ImageEditSettings across;
    across.cropLeft = 0.5;
    across.cropRight = 0.5;
    EXPECT_EQ(editing::cropRectangle(QSizeF(4, 4), across), QRectF(2, 0, 1, 4));
    EXPECT_EQ(editing::renderedFrom(picture, across).size(), QSize(1, 4));
    // These insets overlap, so the height becomes the minimum of 1. The lower inset takes 0.5 * 4
    // = 2 rows, and the strip lies directly above them: 4 - 2 - 1 gives row 1 from the top.
    ImageEditSettings down;
    down.cropTop = 0.75;
    down.cropBottom = 0.5;
    // The strip starts at the lower inset, counted from the bottom.
    EXPECT_EQ(editing::cropRectangle(QSizeF(4, 4), down), QRectF(0, 1, 4, 1));
    EXPECT_EQ(editing::cropPixels(QSize(4, 4), down), QRect(0, 1, 4, 1));
}

// Every turn and flip with uneven crops keeps the same pixels as turning the whole picture first
// and cutting the crop from it, with four bytes a pixel and with three.
TEST(ImageEditRendering, TheCropShowsThePixelsOfTheTurnedAndFlippedPicture)
{
    // Red depends on x alone and green on y alone, so each pixel is unique and a shift by one
    // column or row shows. The largest values are 180, 160 and 86, within a byte.
    QImage wide(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 0; x < wide.width(); ++x)
            wide.setPixel(x, y, qRgb(30 * x, 40 * y, 7 * x + 11 * y));
    const struct
    {
        // The fractions mostly fall between pixels, for instance 0.3 * 7 = 2.1, and the last pair
        // overlaps, which brings in the minimum width.
        double left, right, top, bottom;
    } crops[] = {{0, 0, 0, 0}, {0.3, 0, 0.2, 0}, {0, 0.45, 0, 0.4}, {0.15, 0.3, 0.41, 0.2}, {0.9, 0.9, 0, 0}};
    // Seven pixels of three bytes take 21 bytes, which QImage pads to 24, so code that takes the
    // row length for width times pixel size would fail in the second format.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888})
    for (const auto &crop : crops)
        for (int turns = 0; turns < 4; ++turns)
            for (const bool flipped : {false, true}) {
                ImageEditSettings settings;
                settings.quarterTurns = turns;
                settings.flippedHorizontally = flipped;
                settings.cropLeft = crop.left;
                settings.cropRight = crop.right;
                settings.cropTop = crop.top;
                settings.cropBottom = crop.bottom;
                SCOPED_TRACE(testing::Message() << "format " << format << " turns " << turns << " flipped " << flipped
                                                << " crop " << crop.left << ' ' << crop.right << ' ' << crop.top
                                                << ' ' << crop.bottom);
                const QImage picture = wide.convertToFormat(format);
                const QImage oriented = editing::orientedImage(picture, flipped, turns);
                const QImage rendered = editing::renderedFrom(picture, settings);
                EXPECT_EQ(rendered.format(), format);
                // Both sides take their rectangle from cropPixels, so this checks which pixels
                // land in it, not how the fractions are rounded.
                EXPECT_EQ(pixelRows(rendered), pixelRows(oriented.copy(editing::cropPixels(oriented.size(), settings))));
            }
}

// A JPEG save holds the bytes Qt's JPEG writer makes of the edited picture at quality 92 without
// metadata, whether it is encoded straight from the source (no markup) or from the flattened picture,
// for odd sizes that end inside a block and a band of rows.
TEST(ImageEditRendering, JpegSavesHoldTheBytesOfQtsWriter)
{
    QImage noisy(37, 45, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int y = 0; y < noisy.height(); ++y)
        for (int x = 0; x < noisy.width(); ++x) {
            // Unsigned arithmetic wraps by definition, so the fixed seed gives the same noise on
            // every run. Red reaches at most 5 * 36 + 15 = 195 and green 4 * 44 + 15 = 191, so no
            // channel overflows.
            seed = seed * 1664525u + 1013904223u;
            noisy.setPixel(x, y, qRgb(5 * x + int(seed >> 28), 4 * y + int(seed >> 24 & 15), int(seed >> 16 & 255)));
        }
    const auto qtWriterBytes = [](const QImage &picture) {
        const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
        // Wrapping the raw pixels leaves behind text entries and a colour space, which Qt's writer
        // would otherwise put into the file. The wrapper does not own the memory, so `pixels` must
        // outlive it.
        const QImage bare(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpg");
        writer.setQuality(92);
        EXPECT_TRUE(writer.write(bare));
        return bytes;
    };
    ImageEditSettings turned;
    turned.quarterTurns = 1;
    turned.cropTop = 0.1;
    turned.cropLeft = 0.23;
    turned.brightness = 0.1;
    ImageEditSettings mirrored;
    mirrored.flippedHorizontally = true;
    mirrored.quarterTurns = 3;
    mirrored.contrast = 1.3;
    mirrored.saturation = 0.4;
    ImageEditSettings upsideDown;
    upsideDown.quarterTurns = 2;
    upsideDown.cropBottom = 0.35;
    upsideDown.cropRight = 0.1;
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB888})
        for (const ImageEditSettings &settings : {ImageEditSettings{}, turned, mirrored, upsideDown})
            for (const bool marked : {false, true}) {
                SCOPED_TRACE(testing::Message() << "format " << format << " turns " << settings.quarterTurns
                                                << " marked " << marked);
                const QImage source = noisy.convertToFormat(format);
                // Nothing is read from this path, since the picture is passed in by pointer; its
                // extension only selects JPEG.
                const ImageEdit edit{QStringLiteral("/nowhere/picture.heic"), settings,
                                     marked ? QList{markupArrow({0.1, 0.2}, {0.8, 0.7})} : QList<VeskMarkupElement>{}};
                const std::optional<editing::EncodedImage> encoded = editing::encodedResult(edit, &source);
                const std::optional<QImage> composed = editing::composedImage(edit, &source);
                ASSERT_TRUE(encoded && composed);
                EXPECT_EQ(encoded->extension, QStringLiteral("jpg"));
                // Equal bytes are a stricter demand than equal pixels: a change of quality or of
                // encoder settings on one side alone breaks this.
                EXPECT_EQ(encoded->bytes, qtWriterBytes(*composed));
            }
}

TEST(ImageEditRendering, ColourControlsMoveThePixelsTheirWay)
{
    QImage grey(1, 1, QImage::Format_RGB32);
    grey.fill(qRgb(77, 77, 77));
    QImage reddish(1, 1, QImage::Format_RGB32);
    reddish.fill(qRgb(180, 100, 90));
    // The three values in the braces below are brightness, contrast and saturation; 0, 1, 1 is
    // neutral.
    const auto one = [](const QImage &image, ImageEditSettings s) { return editing::colourAdjusted(image, s).pixel(0, 0); };
    EXPECT_EQ(one(reddish, {}), reddish.pixel(0, 0));
    // A brightness of 0.2 is 51 steps of 255, so the bound of 45 leaves room for rounding.
    EXPECT_GT(qRed(one(grey, {0.2, 1, 1})), 77 + 45);
    EXPECT_LT(qRed(one(grey, {-0.2, 1, 1})), 77 - 45);
    EXPECT_LT(qRed(one(grey, {0, 1.5, 1})), 77); // below mid-grey moves down
    QImage light(1, 1, QImage::Format_RGB32);
    light.fill(qRgb(200, 200, 200));
    EXPECT_GT(qRed(one(light, {0, 1.5, 1})), 200);
    const QRgb washed = one(reddish, {0, 1, 0});
    // Without saturation the three channels meet at one grey; doubling it must widen the original
    // gap of 90 between red and blue.
    EXPECT_EQ(qRed(washed), qGreen(washed));
    EXPECT_EQ(qGreen(washed), qBlue(washed));
    const QRgb vivid = one(reddish, {0, 1, 2});
    EXPECT_GT(qRed(vivid) - qBlue(vivid), 180 - 90);
    EXPECT_EQ(qRed(one(light, {0.5, 1, 1})), 255); // clamped
}

// Line widths grow with the picture but have a lower limit: 3 becomes 6 at 1800 by 1200, while a
// third of the reference size gives 1.5 and not 1. At width 6 the arrow head is 4.2 widths long
// and 2.8 to each side; at 1.5 that would be 6.3 and 4.2, so the minimums of 14 and 9 apply.
TEST(ImageEditRendering, MarkupSizesFollowThePictureSize)
{
    const QSizeF large(1800, 1200), small(300, 200);
    EXPECT_DOUBLE_EQ(editing::markupLineWidth(3, large), 6);
    const auto largeHead = editing::arrowHead({0, 0}, {100, 0}, 6);
    EXPECT_NEAR(largeHead.length, 25.2, 1e-9);
    EXPECT_NEAR(largeHead.halfWidth, 16.8, 1e-9);
    EXPECT_DOUBLE_EQ(editing::markupLineWidth(3, small), 1.5);
    const auto smallHead = editing::arrowHead({0, 0}, {100, 0}, 1.5);
    EXPECT_DOUBLE_EQ(smallHead.length, 14);
    EXPECT_DOUBLE_EQ(smallHead.halfWidth, 9);
    // The head ends at the arrow's end point and reaches back by its length, 100 - 14 = 86.
    EXPECT_NEAR(smallHead.path.boundingRect().left(), 86, 1e-9);
    EXPECT_DOUBLE_EQ(editing::markupTextSize(3, QSizeF(900, 600)), 18);
    EXPECT_DOUBLE_EQ(editing::markupTextSize(3, large), 24);
    EXPECT_DOUBLE_EQ(editing::highlighterWidth(3, QSizeF(900, 600)), 12);
    // A head with coinciding ends collapses onto the end point.
    EXPECT_LE(editing::arrowHead({5, 5}, {5, 5}, 6).path.boundingRect().width(), 1e-9);
}

TEST(ImageEditRendering, FlattenedMarkupIsDrawnIntoThePicture)
{
    QImage white(90, 60, QImage::Format_RGB32);
    white.fill(Qt::white);
    VeskMarkupElement highlight{QUuid::createUuid(), VeskMarkupTool::highlighter, std::nullopt, std::nullopt,
                                {QPointF(0.1, 0.5), QPointF(0.9, 0.5)}, QColor(255, 0, 0), 3, std::nullopt};
    const auto marked = editing::composedFrom(white, {highlight});
    ASSERT_TRUE(marked);
    // The stroke runs from x 9 to 81 at y 30, so this pixel lies in its middle. Red over white
    // keeps red at 255, while green falls to about 168.
    const QColor middle = marked->pixelColor(45, 30);
    EXPECT_EQ(middle.red(), 255);
    EXPECT_NEAR(middle.green(), 255 * (1 - 0.34), 2); // alpha 0.34 whatever the colour's own
    // A stroke of a single point and a text element without text must both leave the picture
    // untouched.
    VeskMarkupElement single = highlight;
    single.points = {QPointF(0.5, 0.5)};
    VeskMarkupElement empty{QUuid::createUuid(), VeskMarkupTool::text, QPointF(0.1, 0.1), std::nullopt, {}, Qt::red, 3,
                            std::nullopt};
    EXPECT_EQ(pixelRows(*editing::composedFrom(white, {single, empty})), pixelRows(white));
}

TEST(ImageEditRendering, AppliedMarkupStaysOnThePictureThroughTurnsFlipAndCrop)
{
    const QSize upright(200, 100);
    const VeskMarkupElement arrow = markupArrow({0.25, 0.5}, {0, 0});
    ImageEditSettings turned;
    turned.quarterTurns = 1;
    turned.flippedHorizontally = true;
    turned.cropLeft = 0.5;
    // The arrow's start, (0.25, 0.5) in the view, is (0.625, 0.5) before the crop. Undoing the
    // turn gives (0.5, 0.625), and the flip leaves x at 0.5.
    const auto anchored = editing::markupAnchoredToSource({arrow}, turned, upright);
    // Rendered top-left is the oriented (0.5, 0); undoing the turn and flip gives the source (0, 0.5).
    EXPECT_NEAR(anchored.at(0).end->x(), 0, 1e-9);
    EXPECT_NEAR(anchored.at(0).end->y(), 0.5, 1e-9);
    const auto back = editing::markupOnRendered(anchored, turned, upright);
    EXPECT_NEAR(back.at(0).start->x(), 0.25, 1e-9);
    EXPECT_NEAR(back.at(0).start->y(), 0.5, 1e-9);
    // After Reset All the arrow still points at the same content of the source.
    const auto reset = editing::markupOnRendered(anchored, {}, upright);
    EXPECT_EQ(reset.at(0).end, anchored.at(0).end);

    // Drawn on a red corner, turned away and saved, it still lands on red.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(QRect(0, 0, 20, 20), Qt::red);
    ImageEditSettings right;
    // Three turns counter-clockwise equal one clockwise, which brings the source's top left corner
    // to the top right of the view. A shape drawn there must therefore map back to small x and y.
    right.quarterTurns = 3;
    const auto onSource = editing::markupAnchoredToSource(
        {VeskMarkupElement{QUuid::createUuid(), VeskMarkupTool::rectangle, QPointF(0.8, 0.02), QPointF(0.98, 0.18), {},
                           Qt::blue, 1, std::nullopt}},
        right, upright);
    EXPECT_LT(onSource.at(0).start->x(), 0.2);
    EXPECT_LT(onSource.at(0).start->y(), 0.2);
}

TEST(ImageEditRendering, FittedFrameScalesAndCentres)
{
    // The margin of 28 on each side leaves 400 by 300. The smaller scale, 400 / 200 = 2, gives 400
    // by 200, centred at (456 - 400) / 2 = 28 and (356 - 200) / 2 = 78.
    EXPECT_EQ(editing::fittedImageFrame({200, 100}, {456, 356}, 28), QRectF(28, 78, 400, 200));
    // Here the margins exceed the width, 50 - 56 = -6, so the available width is held at 1. The
    // scale is then 1 / 200, which gives a frame of 1 by 0.5 that is still centred.
    const QRectF narrow = editing::fittedImageFrame({200, 100}, {50, 800}, 28);
    EXPECT_DOUBLE_EQ(narrow.x(), 24.5);
    EXPECT_DOUBLE_EQ(narrow.y(), 399.75);
    EXPECT_DOUBLE_EQ(narrow.width(), 1);
    EXPECT_DOUBLE_EQ(narrow.height(), 0.5);
    // A picture without width has no scale, so the result is an empty frame and not a division by
    // zero.
    EXPECT_EQ(editing::fittedImageFrame({0, 100}, {456, 356}, 28), QRectF(0, 0, 0, 0));
}

TEST(ImageEditRendering, TheSaveFlowHandsOverWhatWasEncoded)
{
    QStringList handed;
    const auto save = [&](const QByteArray &bytes, const QString &extension) {
        handed << QString::fromUtf8(bytes) + QLatin1Char('.') + extension;
    };
    // The returned optional holds the error message, so an empty one means success. When encoding
    // failed, the save callback must not run at all.
    EXPECT_EQ(editing::saveEditedVersion(std::nullopt, save), QStringLiteral("NOLVARIS could not create the edited image file."));
    EXPECT_TRUE(handed.isEmpty());
    const editing::EncodedImage encoded{QByteArray("x"), QStringLiteral("png")};
    EXPECT_EQ(editing::saveEditedVersion(encoded, save), std::nullopt);
    EXPECT_EQ(handed, QStringList{QStringLiteral("x.png")});
}

// A missing path and a path to a file that does not exist both end in an empty result.
TEST(ImageEditRendering, NothingRendersWithoutAPicture)
{
    EXPECT_FALSE(editing::encodedResult(ImageEdit{std::nullopt, {}, {}}));
    EXPECT_FALSE(editing::composedImage(ImageEdit{TestEnvironment::tempDir() + QStringLiteral("/none.png"), {}, {}}));
}
