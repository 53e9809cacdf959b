/*
 * Drives the window that shows a stored original: a test writes a file into the temporary folder,
 * opens it through the fixture and looks at the view the window chose for it. PDFs and pictures
 * are checked by pressing the zoom buttons and measuring the result, other kinds by what is shown
 * and by the absence of a launch. The fixture holds one window at a time, and a test that opens
 * several in a row drops the old one itself before the next.
 */
#include "preview/views/NolvarisOriginalWindow.h"
#include "ui/PaletteWidgets.h"
#include "support/LinkOpenRecorder.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScrollArea>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Ending the painter writes out the rest of the PDF, so the file is complete when the caller opens
// the returned path.
QString writeOriginalPdf(const QString &name)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("A stored original"));
    painter.end();
    return path;
}

class OriginalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // The window goes first, so that it is no longer there when background work reports back.
    // Events are settled once more after the wait, because work that has just finished can still
    // have queued some.
    void TearDown() override
    {
        window.reset();
        settleEvents();
        TestEnvironment::waitForBackgroundWork();
        settleEvents();
    }
    // The new window is built before the assignment destroys the old one, so both exist for a
    // moment unless the test resets `window` first. The reference returned is good only until the
    // next open or reset.
    NolvarisOriginalWindow &open(const QString &path)
    {
        window = std::make_unique<NolvarisOriginalWindow>(path);
        window->resize(950, 730);
        window->show();
        settleEvents();
        return *window;
    }
    std::unique_ptr<NolvarisOriginalWindow> window;
};

} // namespace

TEST_F(OriginalWindowTest, PdfFitsItselfAtOneAndKeepsAFixedScaleOtherwise)
{
    // The upper-case suffix also checks that the choice of the PDF view does not depend on letter
    // case.
    open(writeOriginalPdf(QStringLiteral("Report.PDF")));
    EXPECT_EQ(window->fileNameLabel()->text(), QStringLiteral("Report.PDF")) << "a short name is shown whole";
    auto *pdf = qobject_cast<NolvarisZoomPDF *>(window->contentView());
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->document()->status(), QPdfDocument::Status::Ready);
    EXPECT_TRUE(pdf->scalesAutomatically());
    QPdfDocument *document = pdf->document();

    // The first step leaves automatic scaling, whose factor is not a fixed number. The ratio of
    // 1.25 is therefore measured between the first and second steps, which both have a fixed
    // scale.
    window->zoomInButton()->click();
    EXPECT_FALSE(pdf->scalesAutomatically());
    const double stepped = pdf->scaleFactor();
    EXPECT_GT(stepped, 0);
    window->zoomInButton()->click();
    EXPECT_NEAR(pdf->scaleFactor() / stepped, 1.25, 1e-9);
    // With the two clicks above this makes fourteen; at 1.25 a step that would be about 22.7
    // times, so the upper limit has to stop it. Eight steps back must then land on 1.0 itself,
    // since the comparison allows no rounding left over.
    for (int i = 0; i < 12; ++i)
        window->zoomInButton()->click();
    EXPECT_LE(pdf->scaleFactor(), NolvarisZoomPDF::maximumScale);
    for (int i = 0; i < 8; ++i)
        window->zoomOutButton()->click();
    EXPECT_EQ(window->zoom(), 1.0) << "stepping back from the limit reaches 1.0";
    EXPECT_TRUE(pdf->scalesAutomatically());
    EXPECT_EQ(pdf->document(), document) << "the document stays loaded across zooms";
    // Stepping out first gives the fit button something to undo.
    window->zoomOutButton()->click();
    window->fitButton()->click();
    EXPECT_TRUE(pdf->scalesAutomatically());
}

TEST_F(OriginalWindowTest, PictureFitsTheWindowAndZoomsAroundIt)
{
    const QString big = TestEnvironment::tempDir() + QStringLiteral("/wide.JPG");
    // Three times as wide as high, so in this window the width is the side that limits the fit.
    QImage picture(3000, 1000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(big, "JPG"));
    open(big);
    auto *image = qobject_cast<NolvarisZoomImage *>(window->contentView());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(waitUntil([&] { return image->isLoaded(); }));
    const QSize room = image->scrollArea()->maximumViewportSize();
    const QSize fitted = image->shownSize();
    EXPECT_EQ(fitted.width(), room.width()) << "a large picture is shown whole";
    EXPECT_LE(fitted.height(), room.height());
    window->zoomInButton()->click();
    EXPECT_NEAR(image->shownSize().width(), fitted.width() * 1.25, 1);
    // Fitting again makes the fitted size the starting point; without it the step out would only
    // undo the step in, 1.25 x 0.8 = 1.
    window->fitButton()->click();
    window->zoomOutButton()->click();
    EXPECT_NEAR(image->shownSize().width(), fitted.width() * 0.8, 1);

    // This destroys the view as well, so `image` must not be used from here on.
    window.reset();
    const QString small = TestEnvironment::tempDir() + QStringLiteral("/small.png");
    QImage tiny(20, 10, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    ASSERT_TRUE(tiny.save(small));
    open(small);
    auto *enlarged = qobject_cast<NolvarisZoomImage *>(window->contentView());
    ASSERT_TRUE(waitUntil([&] { return enlarged->isLoaded(); }));
    // More than 400 from 20 pixels means an enlargement of over twenty times.
    EXPECT_GT(enlarged->shownSize().width(), 400) << "a small picture is enlarged to fit";
}

TEST_F(OriginalWindowTest, UnreadablePictureAndMissingFileSayWhatIsWrong)
{
    open(writeTempFile(QStringLiteral("broken.png"), QByteArray("not a picture")));
    auto *image = qobject_cast<NolvarisZoomImage *>(window->contentView());
    ASSERT_NE(image, nullptr);
    // Loading counts as done even when the bytes are no picture, so the wait ends here too and the
    // failure is asked for separately.
    ASSERT_TRUE(waitUntil([&] { return image->isLoaded(); }));
    EXPECT_TRUE(image->isUnavailable());
    auto *unavailable = image->findChild<PaletteWidgets::UnavailableView *>(QStringLiteral("OriginalImageUnavailable"));
    ASSERT_NE(unavailable, nullptr);
    EXPECT_EQ(unavailable->title(), QStringLiteral("Image unavailable"));

    // The file goes while the window is open: the next look shows it missing, buttons still there.
    QFile::remove(window->path());
    window->zoomInButton()->click();
    EXPECT_EQ(window->shownContent(), preview::OriginalContent::missing);
    // The content view is fetched again because the missing file has replaced the picture view
    // found above.
    auto *missing = qobject_cast<PaletteWidgets::UnavailableView *>(window->contentView());
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->title(), QStringLiteral("File unavailable"));
    EXPECT_EQ(missing->description(), QStringLiteral("NOLVARIS couldn't find the stored original."));
    EXPECT_NE(window->zoomOutButton(), nullptr);
}

TEST_F(OriginalWindowTest, OtherFilesShowInsideWithoutZoomAndAreNeverLaunched)
{
    // Has to live through the whole loop: a file handed to the system under one of these schemes
    // would be listed here, and the list must be empty at the end.
    LinkOpenRecorder launched({QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")});
    // The HEIF row holds no real picture and still expects the picture view, so the choice cannot
    // rest on decoding the bytes. The script counts as text to read, not as something to run.
    const struct
    {
        const char *name;
        QByteArray bytes;
        NolvarisOriginalQuickLook::Shows shows;
    } cases[] = {
        {"notes.txt", "first line\nsecond line", NolvarisOriginalQuickLook::Shows::text},
        {"phone.heif", "heif bytes", NolvarisOriginalQuickLook::Shows::picture},
        {"drawing.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'/>",
         NolvarisOriginalQuickLook::Shows::picture},
        {"archive.zip", "PK\x03\x04", NolvarisOriginalQuickLook::Shows::summary},
        {"run.sh", "#!/bin/sh\necho hi\n", NolvarisOriginalQuickLook::Shows::text},
    };
    for (const auto &row : cases) {
        open(writeTempFile(QString::fromUtf8(row.name), row.bytes));
        auto *view = qobject_cast<NolvarisOriginalQuickLook *>(window->contentView());
        ASSERT_NE(view, nullptr) << row.name;
        EXPECT_EQ(view->shows(), row.shows) << row.name;
        // A window without zoom has no such button at all, so callers must expect null and not a
        // disabled button.
        EXPECT_EQ(window->zoomInButton(), nullptr) << row.name;
        EXPECT_EQ(window->fileNameLabel()->toolTip(), QString::fromUtf8(row.name));
        window.reset();
        settleEvents();
    }
    EXPECT_TRUE(launched.opened.isEmpty());
}

TEST_F(OriginalWindowTest, LongFileNameIsShortenedInTheMiddle)
{
    const QString name = QStringLiteral("A very long name of a stored original that goes on and on and on and on and on "
                                        "and on and on without end.pdf");
    open(writeOriginalPdf(name));
    // The label has to fit the narrower window. The cut is in the middle so that the suffix, which
    // tells the kind of file, stays readable.
    window->resize(460, 320);
    settleEvents();
    const QString shown = window->fileNameLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".pdf")));
}
