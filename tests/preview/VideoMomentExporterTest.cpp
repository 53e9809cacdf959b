/*
 * Checks how the stretch of video around the playhead is worked out, exported to a movie of its
 * own and described in words. Window sizes and texts are compared as plain values; the export
 * tests write a small movie with TestMovie, call exportMomentNow and measure the clip it returns.
 * A clip can be longer than its window because it begins on a key frame, so the main export test
 * takes the expected length from the key frames found in the source.
 */
#include "preview/VeskVideoMomentExporter.h"
#include "preview/VideoMoments.h"
#include "support/TestEnvironment.h"
#include "support/TestMovie.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <limits>

namespace {

QStringList momentFilesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("Vesk-Moment-*")}, QDir::Files);
}

QByteArray momentSourceDigest(const QString &path)
{
    return QCryptographicHash::hash(readTestFile(path), QCryptographicHash::Sha256);
}

} // namespace

// The centre is first brought into the range from 0 to the duration, then the stretch is cut to
// the same range. For 100 and 120 the centre becomes 100, giving 90 to 100; for 100 and 3 it runs
// from 0 to 13. A duration of zero, below zero or NaN still gives a window, 0.1 long from 0, and a
// NaN centre counts as 0.
TEST(VideoMomentWindow, IsCentredAndClippedToTheVideo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double duration, centre, start, length;
    } cases[] = {
        {100, 30, 20, 20}, {100, 3, 0, 13},   {100, 95, 85, 15}, {100, 120, 90, 10},
        {5, 30, 0, 5},     {0, 30, 0, 0.1},   {nan, 30, 0, 0.1}, {-7, 30, 0, 0.1},
        {100, -4, 0, 10},  {100, nan, 0, 10},
    };
    for (const auto &row : cases) {
        const VeskMomentWindow window = VeskVideoMomentExporter::momentWindow(row.duration, row.centre, 10, 10);
        EXPECT_DOUBLE_EQ(window.start, row.start) << row.duration << " " << row.centre;
        EXPECT_DOUBLE_EQ(window.length, row.length) << row.duration << " " << row.centre;
    }
}

// Times are rounded to the nearest second: 3725.4 becomes 1:02:05 and 59.5 becomes 1:00. The
// explanation names half the chosen length on each side, so 30 gives 15 and 15.
TEST(VideoMomentTexts, FollowTheChosenLength)
{
    EXPECT_EQ(preview::saveMomentTitle(20, false), QStringLiteral("Save 20s Moment"));
    EXPECT_EQ(preview::saveMomentTitle(20, true), QStringLiteral("Saving Moment\u2026"));
    EXPECT_EQ(preview::momentExplanation(30),
              QStringLiteral("Saves 15 seconds before and 15 seconds after the current point, when available."));
    EXPECT_EQ(preview::momentSavingStatus(60), QStringLiteral("Saving 60-second moment\u2026"));
    EXPECT_EQ(preview::momentSavedStatus(3725.4), QStringLiteral("Moment saved around 1:02:05."));
    EXPECT_EQ(preview::momentPlayheadText(59.5), QStringLiteral("At 1:00"));
}

TEST(VideoMomentExport, CopiesTheWindowFromTheKeyFrameBeforeItWithoutReencoding)
{
    TestEnvironment::resetFolders();
    // 30 s at 10 frames a second, a key frame every second, reordered B-frames and PCM sound.
    const QString source = TestEnvironment::tempDir() + QStringLiteral("/source.mov");
    TestMovie::write(source, {.seconds = 30, .fps = 10, .gop = 10, .bFrames = 2});
    const QByteArray before = momentSourceDigest(source);
    const QString out = TestEnvironment::tempDir() + QStringLiteral("/out");
    QDir().mkpath(out);

    // The clip runs from the last key frame shown at or before the window's start to its end.
    const std::vector<double> keyFrames = TestMovie::keyFrameTimes(source);
    // With a single key frame at 0 the clips would all begin at the start of the movie, and the
    // step back to an earlier key frame would go untested.
    ASSERT_GT(keyFrames.size(), 10u);
    // For centre 15.45 and half 2.5 the window is 12.95 to 17.95, and with a key frame at 12 the
    // clip is 5.95 long instead of 5. Later key frames overwrite earlier ones, so the times have
    // to ascend; the 1e-6 keeps a key frame that lies right at the start.
    const auto expectedLength = [&](double centre, double half) {
        const VeskMomentWindow window = VeskVideoMomentExporter::momentWindow(30, centre, half, half);
        double from = 0;
        for (const double keyFrame : keyFrames)
            if (keyFrame <= window.start + 1e-6)
                from = keyFrame;
        return window.start + window.length - from;
    };
    const struct
    {
        double centre, half;
    } cases[] = {
        {15, 5},      // the middle
        {0, 10},      // at the start: the first half only
        {27, 5},      // near the end: up to the end
        {15.45, 2.5}, // between key frames
        {100, 10},    // a playhead past the end counts as the end
    };
    for (const auto &row : cases) {
        const QString clip = VeskVideoMomentExporter::exportMomentNow(source, row.centre, row.half, row.half, out);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vesk-Moment-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                      "[0-9A-F]{12}\\.mov$"))
                        .match(QFileInfo(clip).fileName())
                        .hasMatch())
            << clip.toStdString();
        const double length = expectedLength(row.centre, row.half);
        EXPECT_LE(length, 2 * row.half + 1.0) << "at most one group of pictures more than asked";
        const TestMovie::Lengths lengths = TestMovie::measure(clip);
        EXPECT_NEAR(lengths.video, length, 0.25) << row.centre; // reordered pictures may run past the end
        EXPECT_NEAR(lengths.audio, length, 0.15) << row.centre;
        const std::vector<double> clipKeys = TestMovie::keyFrameTimes(clip);
        ASSERT_FALSE(clipKeys.empty());
        EXPECT_NEAR(clipKeys.front(), 0, 1e-6) << "the clip starts on its key frame";
        // With the clip removed after each round, the folder must hold no moment file at the end;
        // a leftover with the Vesk-Moment prefix would show.
        QFile::remove(clip);
    }
    EXPECT_EQ(momentSourceDigest(source), before) << "the source is never changed";
    EXPECT_TRUE(momentFilesIn(out).isEmpty());
}

TEST(VideoMomentExport, MpegFourSourceBecomesAQuickTimeMovie)
{
    TestEnvironment::resetFolders();
    const QString source = TestEnvironment::tempDir() + QStringLiteral("/phone.mp4");
    TestMovie::write(source, {.seconds = 6});
    // Without a folder argument the clip goes to the system's temporary folder. Centre 3 with 1 on
    // each side asks for 2 to 4, hence the length of 2.
    const QString clip = VeskVideoMomentExporter::exportMomentNow(source, 3, 1, 1);
    EXPECT_EQ(QFileInfo(clip).path(), QDir::tempPath());
    EXPECT_TRUE(clip.endsWith(QLatin1String(".mov")));
    EXPECT_NEAR(TestMovie::measure(clip).video, 2, 0.15);
    EXPECT_NEAR(VeskVideoMomentExporter::mediaDuration(source), 6, 0.1);
}

TEST(VideoMomentExport, UnreadableSourceFailsWithItsReasonAndLeavesNoFile)
{
    TestEnvironment::resetFolders();
    const QString broken = writeTempFile(QStringLiteral("broken.mov"), QByteArray("not a movie at all"));
    const QString missing = TestEnvironment::tempDir() + QStringLiteral("/missing.mov");
    for (const QString &source : {broken, missing}) {
        try {
            // The call has to throw. A file that is not a movie and a file that is absent end in
            // the same error case.
            VeskVideoMomentExporter::exportMomentNow(source, 3, 5, 5);
            ADD_FAILURE() << "exported " << source.toStdString();
        } catch (const VeskVideoMomentExportError &error) {
            EXPECT_EQ(error.which(), VeskVideoMomentExportError::Case::loadFailed);
            EXPECT_TRUE(error.description().contains(QFileInfo(source).fileName())) << error.what();
        }
    }
    EXPECT_TRUE(momentFilesIn(TestEnvironment::tempDir()).isEmpty());
    // mediaDuration does not throw for a missing file but returns NaN, which momentWindow turns
    // into its shortest window.
    EXPECT_TRUE(std::isnan(VeskVideoMomentExporter::mediaDuration(missing)));
}

TEST(VideoMomentExport, ErrorDescriptionsAreTheFixedTexts)
{
    using Error = VeskVideoMomentExportError;
    EXPECT_EQ(Error(Error::Case::couldNotCreateExporter).description(),
              QStringLiteral("NOLVARIS could not create a video exporter."));
    EXPECT_EQ(Error(Error::Case::noSupportedOutputType).description(),
              QStringLiteral("This video cannot be exported in a supported format."));
    EXPECT_EQ(preview::momentFailedStatus(Error(Error::Case::noSupportedOutputType).description()),
              QStringLiteral("Could not save moment: This video cannot be exported in a supported format."));
}
