/*
 * Turns a file path and a box size into a small picture of the file. A request computes its pixel
 * box on the calling thread, then a task on the executor looks the path up in the cache or runs
 * the generator and keeps what it made. The answer then continues on the application object's
 * thread, where a theme icon stands in if there was no picture. The cache belongs to the
 * executor's task alone, which is why it has no lock.
 */
#include "images/ThumbnailLoader.h"

#include "images/DocumentHeads.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QScreen>
#include <cmath>

ThumbnailLoader::ThumbnailLoader(Generator generate)
    : m_generate(generate ? std::move(generate) : Generator(&ThumbnailLoader::generateFileThumbnail)),
      m_executor(std::make_unique<Async::SerialExecutor>(Pool::ThumbnailLoader))
{
}

ThumbnailLoader::~ThumbnailLoader() = default;

ThumbnailLoader &ThumbnailLoader::shared()
{
    // Allocated once and never deleted, so no destructor runs at process exit while a queued task
    // may still use the loader.
    static auto *loader = new ThumbnailLoader();
    return *loader;
}

double ThumbnailLoader::screenScale()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

namespace {

// The first lines of a text file on white paper, as many as the box holds, each cut at its edge.
std::optional<QImage> firstTextLines(const QString &path, const QSize &pixels)
{
    // At most 8192 bytes are read, so a huge text file costs no more than a small one.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString head = QString::fromUtf8(file.read(8192));
    QImage page(pixels, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The font follows the box: a height of 176 pixels gives 176 / 8.5, rounded to 21, and the
    // size never falls below 6.
    font.setPixelSize(std::max(6, int(std::lround(pixels.height() / 8.5))));
    painter.setFont(font);
    painter.setPen(QColor(40, 44, 52));
    const QFontMetricsF metrics(font);
    const double margin = std::max(2.0, pixels.height() * 0.07);
    const QRectF paper = QRectF(QPointF(), QSizeF(pixels)).adjusted(margin, margin * 0.8, -margin, -margin * 0.8);
    painter.setClipRect(paper);
    double baseline = paper.top() + metrics.ascent();
    for (QString line : head.split(QLatin1Char('\n'))) {
        // Stops before a line whose descenders would cross the lower margin, so no line is cut
        // through its height.
        if (baseline + metrics.descent() > paper.bottom())
            break;
        line.remove(QLatin1Char('\r'));
        line.replace(QLatin1Char('\t'), QStringLiteral("    "));
        painter.drawText(QPointF(paper.left(), baseline), line);
        baseline += metrics.lineSpacing();
    }
    // The border lies outside the clipped text area and would vanish if the clip stayed on.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(200, 204, 210), 1));
    painter.drawRect(QRectF(QPointF(), QSizeF(pixels)).adjusted(0.5, 0.5, -0.5, -0.5));
    return page;
}

// A plain page for a file whose type has no icon in the theme.
QImage blankPageIcon(const QSize &pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A side of 176 gives a page about 141 high and 110 wide, moved so that its centre meets the
    // image's centre.
    const double height = pixels.height() * 0.8;
    const QRectF page(0, 0, height * 0.78, height);
    painter.translate(QRectF(QPointF(), QSizeF(pixels)).center() - page.center());
    painter.setPen(QPen(QColor(128, 128, 128), std::max(1.0, height / 40)));
    painter.setBrush(QColor(250, 250, 250));
    painter.drawRoundedRect(page, height / 16, height / 16);
    return image;
}

} // namespace

std::optional<QImage> ThumbnailLoader::generateFileThumbnail(const QString &path, const QSize &pixels)
{
    // Only regular files are read; nothing is ever run or handed to another program.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    // The first matching type decides. Inheritance counts too, so a type derived from plain text
    // is drawn as lines and never reaches the image decoder.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.inherits(QStringLiteral("application/pdf")))
        return images::firstPdfPage(path, pixels);
    if (type.inherits(QStringLiteral("text/plain")))
        return firstTextLines(path, pixels);
    auto decoded = ImageDecoding::decode(path, ImageDecoding::fittingInto(pixels));
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

QImage ThumbnailLoader::fileIcon(const QString &path, const QSize &pixels)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    // Icons are square, so the shorter side counts: a box of 440 × 176 asks for 176 × 176.
    const int side = std::min(pixels.width(), pixels.height());
    if (!icon.isNull()) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        if (!image.isNull())
            return image;
    }
    return blankPageIcon(QSize(side, side));
}

QFuture<QImage> ThumbnailLoader::thumbnail(const QString &path, const QSizeF &size)
{
    const double scale = screenScale();
    // A size of 220 × 88 at scale 2 becomes 440 × 176 pixels; the lower bound of 1 keeps an empty
    // size from giving an empty box.
    const QSize pixels(std::max(1, int(std::lround(size.width() * scale))),
                       std::max(1, int(std::lround(size.height() * scale))));
    QFuture<std::optional<QImage>> generated = m_executor->submit([this, path, pixels, scale]() -> std::optional<QImage> {
        // The key is the path alone, so the box and scale of a later request have no effect once a
        // picture is kept.
        if (const auto found = m_cache.constFind(path); found != m_cache.constEnd())
            return *found;
        std::optional<QImage> image = m_generate(path, pixels);
        if (!image || image->isNull())
            return std::nullopt;
        // Set before the insert, so the kept copy also reports its size in view units rather than
        // in pixels.
        image->setDevicePixelRatio(scale);
        m_cache.insert(path, *image);
        return image;
    });
    // The icon comes from the theme, which only the GUI thread may use.
    return generated.then(QCoreApplication::instance(), [path, pixels, scale](const std::optional<QImage> &image) {
        if (image)
            return *image;
        // Reached when the generator gave nothing; the icon gets the same ratio, so callers can
        // measure both kinds of answer alike.
        QImage icon = fileIcon(path, pixels);
        icon.setDevicePixelRatio(scale);
        return icon;
    });
}
