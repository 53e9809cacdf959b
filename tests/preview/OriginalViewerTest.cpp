/*
 * Checks three separate rules: which kind of content a path has and whether it offers zoom, how
 * zoom steps and stops, and how zoom and fit combine into a PDF scale. The first needs files on
 * disk, since a path that does not exist has a kind of its own; the others work on numbers alone.
 */
#include "preview/OriginalViewer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using preview::OriginalContent;

TEST(OriginalViewer, ContentFollowsTheExtensionWhateverItsCase)
{
    TestEnvironment::resetFolders();
    const struct
    {
        const char *name;
        OriginalContent content;
        bool zoom;
    } cases[] = {
        {"Report.PDF", OriginalContent::pdf, true},     {"photo.JPG", OriginalContent::image, true},
        {"scan.tiff", OriginalContent::image, true},    {"phone.heic", OriginalContent::image, true},
        {"phone.heif", OriginalContent::other, false},  {"drawing.svg", OriginalContent::other, false},
        {"notes.txt", OriginalContent::other, false},   {"no-extension", OriginalContent::other, false},
    };
    for (const auto &row : cases) {
        // A single "x" is neither a PDF nor an image, so the extension alone must decide.
        const QString path = writeTempFile(QString::fromUtf8(row.name), QByteArray("x"));
        EXPECT_EQ(preview::originalContent(path), row.content) << row.name;
        EXPECT_EQ(preview::originalOffersZoom(path), row.zoom) << row.name;
    }
    const QString gone = TestEnvironment::tempDir() + QStringLiteral("/gone.pdf");
    EXPECT_EQ(preview::originalContent(gone), OriginalContent::missing);
    EXPECT_TRUE(preview::originalOffersZoom(gone)) << "the buttons stay for a missing PDF";
    EXPECT_EQ(preview::originalContent(TestEnvironment::tempDir()), OriginalContent::other) << "a folder exists";
}

TEST(OriginalViewer, ZoomStepsStopAtTheLimitsAndAlwaysComeBackToExactlyOne)
{
    preview::OriginalZoom zoom;
    // Each step multiplies by 1.25. An eighth would give 5.96, so it stops at 5.0, and the ninth
    // stays there.
    const double in[] = {1.25, 1.5625, 1.953125, 2.44140625, 3.0517578125, 3.814697265625, 4.76837158203125, 5.0, 5.0};
    for (const double expected : in) {
        zoom.zoomIn();
        EXPECT_DOUBLE_EQ(zoom.value(), expected);
    }
    // Back from the 5.0 limit: the first step leaves it and the last lands on 1.0 exactly.
    zoom.zoomOut();
    // The step out of 5.0 goes to the seventh power of 1.25, about 4.768, and not to 5.0 / 1.25 =
    // 4.0, which would never lead back to 1.0.
    EXPECT_DOUBLE_EQ(zoom.value(), 3.814697265625 * 1.25);
    for (int i = 0; i < 7; ++i)
        zoom.zoomOut();
    EXPECT_EQ(zoom.value(), 1.0);
    EXPECT_TRUE(zoom.isFit());

    const double out[] = {0.8, 0.64, 0.512, 0.4096, 0.32768, 0.262144, 0.25, 0.25};
    for (const double expected : out) {
        zoom.zoomOut();
        EXPECT_DOUBLE_EQ(zoom.value(), expected);
    }
    // The first step goes from 0.25 to 0.262144, the sixth power of 0.8, and six more reach 1.0.
    for (int i = 0; i < 7; ++i)
        zoom.zoomIn();
    EXPECT_EQ(zoom.value(), 1.0) << "six steps out and back, and from the lower limit";
    zoom.zoomIn();
    zoom.fit();
    EXPECT_EQ(zoom.value(), 1.0);
}

TEST(OriginalViewer, PdfScaleStaysWithinTheViewsBounds)
{
    const struct
    {
        // The scale is zoom times fit, held within the bounds: 5 * 4 = 20 is cut to 10, and 0.25 *
        // 0.2 = 0.05 is raised to 0.1. In the last row the minimum exceeds the maximum and the
        // minimum wins, a case std::clamp leaves undefined.
        double zoom, fit, minimum, maximum, scale;
    } cases[] = {{2, 0.8, 0.1, 10, 1.6}, {5, 4, 0.1, 10, 10}, {0.25, 0.2, 0.1, 10, 0.1}, {1.5, 1, 3, 2, 3}};
    for (const auto &row : cases)
        EXPECT_DOUBLE_EQ(preview::originalPdfScale(row.zoom, row.fit, row.minimum, row.maximum), row.scale);
}
