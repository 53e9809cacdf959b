/*
 * Draws the SVG symbols and pictures in the application's resources at a requested size and pixel
 * ratio. Symbols serve as masks: their shape is filled with one colour, and the result is cached
 * under name, size, colour and ratio. Pictures keep their own colours and are drawn anew at each
 * call. The functions that return a QImage can run on any thread, while those that return pixmaps
 * or icons belong to the GUI thread. The application icon is drawn in the background, so calling
 * prepareApplicationIcon() early shortens the wait in applicationIcon().
 */
#include "ui/Artwork.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <future>
#include <mutex>
#include <vector>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initialiseArtworkResources()
{
    // The resources live in a static library; make sure the linker keeps and registers them.
    static const bool once = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)once;
}

namespace Artwork {

namespace {
QString symbolPath(const QString &name)
{
    initialiseArtworkResources();
    return QStringLiteral(":/nolvaris/symbols/%1.svg").arg(name);
}

QString imagePath(const QString &name, bool forDarkBackground)
{
    initialiseArtworkResources();
    if (!forDarkBackground) {
        const QString light = QStringLiteral(":/nolvaris/images/%1-light.svg").arg(name);
        // The light variant is optional; a picture without one uses the same file on both
        // backgrounds.
        if (QFile::exists(light))
            return light;
    }
    return QStringLiteral(":/nolvaris/images/%1.svg").arg(name);
}
} // namespace

bool hasSymbol(const QString &name)
{
    return QFile::exists(symbolPath(name));
}

bool hasImage(const QString &name)
{
    // Asks for the dark path because that is the file the lookup falls back to, so a picture with
    // just a light variant does not count.
    return QFile::exists(imagePath(name, true));
}

QImage symbolImage(const QString &name, double size, const QColor &colour, qreal devicePixelRatio)
{
    // Per thread: cards are also drawn off the GUI thread.
    thread_local QHash<QString, QImage> cache;
    // The colour goes in with its alpha, so two opacities of one tint stay separate entries.
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(colour.name(QColor::HexArgb)).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    // Rounded up so that the symbol is not short of a pixel: 13 at ratio 1.5 gives 20. At least
    // one pixel keeps the image paintable.
    const int pixels = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(symbolPath(name));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // A missing or broken file leaves the image transparent, and that blank is cached like any
        // other.
        if (renderer.isValid())
            renderer.render(&painter, QRectF(0, 0, pixels, pixels));
        // SourceIn keeps the coverage already drawn and replaces its colour, so the SVG's own
        // colours do not matter and its soft edges survive.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    // Set after painting, because the painter above works in raw pixels; with ratio 2 already set,
    // its 32 units would span 64 pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, image);
    return image;
}

QPixmap symbol(const QString &name, double size, const QColor &colour, qreal devicePixelRatio)
{
    // One unlocked cache for all callers, so this must stay on the GUI thread, as pixmaps do.
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1|%2|%3|%4").arg(name).arg(size).arg(colour.name(QColor::HexArgb)).arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    QPixmap pixmap = QPixmap::fromImage(symbolImage(name, size, colour, devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QIcon symbolIcon(const QString &name, double size, const QColor &colour)
{
    QIcon icon;
    // Two densities let Qt pick the sharp one: size 16 gives 16 and 32 pixels.
    icon.addPixmap(symbol(name, size, colour, 1.0));
    icon.addPixmap(symbol(name, size, colour, 2.0));
    return icon;
}

namespace {
// Any thread may draw: only images are made here.
QImage renderedImage(QSvgRenderer &renderer, const QSizeF &box, qreal devicePixelRatio)
{
    if (!renderer.isValid() || box.isEmpty())
        return {};
    QSizeF natural = renderer.viewBoxF().size();
    // An SVG without a usable view box is fitted by its default size.
    if (natural.isEmpty())
        natural = renderer.defaultSize();
    // The result can be smaller than the box: a 200 × 100 picture in 64 × 64 at ratio 2 becomes
    // 128 × 64 pixels, with no padding.
    const QSizeF fitted = natural.scaled(box, Qt::KeepAspectRatio);
    const QSize pixels(std::max(1, int(std::round(fitted.width() * devicePixelRatio))),
                       std::max(1, int(std::round(fitted.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    return image;
}

QPixmap rendered(QSvgRenderer &renderer, const QSizeF &box, qreal devicePixelRatio)
{
    QPixmap pixmap = QPixmap::fromImage(renderedImage(renderer, box, devicePixelRatio));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

// The application icon's eight sizes take tens of milliseconds to draw, so they are drawn on a thread of
// their own from the first call of prepareApplicationIcon(); the icon waits for them.
std::shared_future<std::vector<QImage>> &applicationIconImages()
{
    static std::shared_future<std::vector<QImage>> images;
    static std::once_flag started;
    // Threads that arrive together wait here until the future is assigned; later calls go straight
    // to it.
    std::call_once(started, [] {
        const QString path = imagePath(QStringLiteral("AppIcon"), true);
        // The async policy starts the drawing now; the default could put it off until get(). The
        // future is shared so that it can be waited on and read more than once.
        images = std::async(std::launch::async, [path] {
                     QSvgRenderer renderer(path);
                     std::vector<QImage> sizes;
                     for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
                         sizes.push_back(renderedImage(renderer, QSizeF(size, size), 1.0));
                     return sizes;
                 }).share();
        // Drawing needs the application: one that goes sooner waits for the drawing first.
        qAddPostRoutine([] { applicationIconImages().wait(); });
    });
    return images;
}
} // namespace

QPixmap image(const QString &name, const QSizeF &box, bool forDarkBackground, qreal devicePixelRatio)
{
    QSvgRenderer renderer(imagePath(name, forDarkBackground));
    return rendered(renderer, box, devicePixelRatio);
}

void prepareApplicationIcon()
{
    applicationIconImages();
}

QIcon applicationIcon()
{
    // Made once: the application and each of its windows carry it.
    static const QIcon icon = [] {
        // The first call blocks until the images are ready. They become pixmaps here, on the
        // caller's side, not on the drawing thread.
        QIcon sizes;
        for (const QImage &image : applicationIconImages().get())
            sizes.addPixmap(QPixmap::fromImage(image));
        return sizes;
    }();
    return icon;
}

} // namespace Artwork
