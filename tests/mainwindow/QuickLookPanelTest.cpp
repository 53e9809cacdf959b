/*
 * Gives a quick look panel files written to the temporary directory and checks which kind, title,
 * picture, text or video it ends up showing. Loading is asynchronous, so the tests call
 * reloadData, wait until isLoading turns false and only then read the panel. The last test drives
 * the shared controller, which keeps its file between calls and must be closed to forget it. Tests
 * that load files wait for background work before they return.
 */
#include "ui/Appearance.h"
#include "ui/VideoSurface.h"
#include "mainwindow/QuickLookPanel.h"
#include "mainwindow/VeskQuickLookController.h"
#include "support/TestEnvironment.h"
#include "support/TestMovie.h"

#include <QBuffer>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Encodes a solid red 64 by 32 picture as PNG in memory, through a buffer that has to be open for
// writing before the save, and returns the path of the file holding those bytes.
QString quickLookPicture(const QString &name)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return writeTempFile(name, bytes);
}

QString quickLookPdf(const QString &name)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(100, 100, QStringLiteral("Page one"));
    // Ending the painter finishes the document, so the file is complete before its path is handed
    // out.
    painter.end();
    return path;
}

struct PanelCase
{
    QString path;
    QuickLookContentKind kind;
};

TEST(QuickLookPanel, ShowsEachFileTheWayItsTypeAllows)
{
    // The extension alone does not settle the kind: gone.png is never written and is expected as
    // an icon.
    const QVector<PanelCase> cases{
        {quickLookPicture(QStringLiteral("red.png")), QuickLookContentKind::image},
        {quickLookPdf(QStringLiteral("page.pdf")), QuickLookContentKind::pdf},
        {writeTempFile(QStringLiteral("words.txt"), "Remember the milk"), QuickLookContentKind::text},
        {writeTempFile(QStringLiteral("archive.zip"), QByteArray("PK\x03\x04", 4)), QuickLookContentKind::icon},
        {TestEnvironment::tempDir() + QStringLiteral("/gone.png"), QuickLookContentKind::icon},
        // A picture that does not decode keeps its icon.
        {writeTempFile(QStringLiteral("broken.png"), "not a picture"), QuickLookContentKind::icon},
    };
    // One panel takes all cases in turn, so anything left over from the file before would show.
    // After page.pdf, for example, words.txt must leave no picture.
    QuickLookPanel panel;
    for (const PanelCase &entry : cases) {
        panel.reloadData(QUrl::fromLocalFile(entry.path));
        EXPECT_TRUE(waitUntil([&] { return !panel.isLoading(); })) << entry.path.toStdString();
        EXPECT_EQ(panel.shownKind(), entry.kind) << entry.path.toStdString();
        EXPECT_EQ(panel.shownTitle(), QFileInfo(entry.path).fileName());
        const bool drawsPicture =
            entry.kind == QuickLookContentKind::image || entry.kind == QuickLookContentKind::pdf;
        EXPECT_EQ(!panel.shownImage().isNull(), drawsPicture) << entry.path.toStdString();
        if (entry.kind == QuickLookContentKind::text)
            EXPECT_EQ(panel.shownText(), QStringLiteral("Remember the milk"));
    }
    // A newer file wins over a slower earlier one.
    panel.reloadData(QUrl::fromLocalFile(cases.at(0).path));
    // Asked for without waiting for the picture, so two loads can overlap.
    panel.reloadData(QUrl::fromLocalFile(cases.at(2).path));
    EXPECT_TRUE(waitUntil([&] { return !panel.isLoading(); }));
    // Gives a late result of the picture time to arrive; if the panel took it, the kind or the
    // image checked next would be wrong.
    settleEvents();
    EXPECT_EQ(panel.shownKind(), QuickLookContentKind::text);
    EXPECT_TRUE(panel.shownImage().isNull());
    TestEnvironment::waitForBackgroundWork();
}

TEST(QuickLookPanel, PlaysAMovieInItsOwnWindowTreeWithoutNativeChildren)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/look.mov");
    TestMovie::write(path, {.seconds = 3, .width = 80, .height = 48});
    QuickLookPanel panel;
    panel.show();
    panel.reloadData(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !panel.isLoading(); }));
    EXPECT_EQ(panel.shownKind(), QuickLookContentKind::media);
    ASSERT_NE(panel.videoSurface(), nullptr);
    // Nothing here calls play, so a position above 0 shows that loading the movie also starts it.
    ASSERT_TRUE(waitUntil([&] { return panel.mediaPlayer()->position() > 0; }, 15000));
    // The position can move before a frame has reached the surface, so the first frame gets its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return !panel.videoSurface()->currentImage().isNull(); }, 15000));
    EXPECT_EQ(panel.videoSurface()->currentImage().size(), QSize(80, 48));
    EXPECT_TRUE(panel.videoSurface()->isVisible());
    // internalWinId only reports a native window, whereas winId would create one and spoil the
    // check.
    for (QWidget *child : panel.findChildren<QWidget *>())
        EXPECT_FALSE(child->testAttribute(Qt::WA_NativeWindow) || child->internalWinId())
            << child->metaObject()->className();
    panel.hide();
    EXPECT_NE(panel.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
    TestEnvironment::waitForBackgroundWork();
    settleEvents();
}

// Averages the lightness of the icon's nearly opaque pixels and wants it more than 120 away from
// the window background. With a background of 30, for example, the average has to be above 150.
TEST(QuickLookPanel, PlayButtonStandsOutOnEitherScheme)
{
    for (const bool dark : {true, false}) {
        QuickLookPanel panel;
        panel.setPalette(NolvarisTheme::forScheme(dark).palette());
        const QImage icon = panel.findChild<QToolButton *>(QStringLiteral("QuickLookPlayPause"))
                                ->icon()
                                .pixmap(QSize(22, 22))
                                .toImage();
        int inked = 0;
        int lightness = 0;
        // Pixels with an alpha of 200 or less are left out, so soft edges do not pull the average.
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (const QColor pixel = icon.pixelColor(x, y); pixel.alpha() > 200) {
                    ++inked;
                    lightness += pixel.lightness();
                }
        // Stops the test on an icon without ink, which would otherwise divide by zero below.
        ASSERT_GT(inked, 0) << dark;
        const int background = NolvarisTheme::forScheme(dark).windowBackground.lightness();
        EXPECT_GT(std::abs(lightness / inked - background), 120) << dark;
    }
}

TEST(QuickLookController, ClosingForgetsTheFileAndTheDataSourceFollows)
{
    VeskQuickLookController &controller = VeskQuickLookController::shared();
    const QUrl url = QUrl::fromLocalFile(writeTempFile(QStringLiteral("look.txt"), "look"));
    EXPECT_EQ(controller.numberOfPreviewItems(), 0);
    controller.toggle(url);
    EXPECT_TRUE(controller.isPanelVisible());
    EXPECT_EQ(controller.numberOfPreviewItems(), 1);
    // The index plays no part while a file is set: 5 gives the same URL although there is one
    // item.
    EXPECT_EQ(controller.previewItem(5), url);
    EXPECT_EQ(controller.panel()->shownURL(), url);

    // Closed by its own keys: the file stays, and the next toggle shows it again.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(controller.panel(), &escape);
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_EQ(controller.previewURL(), url);
    controller.toggle(url);
    EXPECT_TRUE(controller.isPanelVisible());

    // Unlike Escape, close also drops the file, which leaves the shared controller empty for
    // whoever uses it next.
    controller.close();
    EXPECT_FALSE(controller.isPanelVisible());
    EXPECT_EQ(controller.numberOfPreviewItems(), 0);
    EXPECT_FALSE(controller.previewItem(0).has_value());
    TestEnvironment::waitForBackgroundWork();
    settleEvents();
}

} // namespace
