#pragma once
#include "platform/DescribedError.h"
#include "timelines/VeskTimelinePhoto.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVector>
#include <optional>
#include <stdexcept>

class VeskTimelineMediaCache;

// The photo book of a person's timeline: a cover and one US Letter page per shown photo.
namespace VeskTimelinePDF {

class ExportFailure : public DescribedError
{
public:
    enum class Case { unreadablePhoto, cannotOpenFile };

    static ExportFailure unreadablePhoto(const QString &title);
    static ExportFailure cannotOpenFile();

    Case kind() const { return m_case; }

private:
    ExportFailure(Case kind, const QString &description);
    Case m_case;
};

constexpr double pageWidth = 612;
constexpr double pageHeight = 792;
constexpr int imageMaxPixels = 2800;
// Pictures go into the book at this many pixels per inch of their printed size, never more than
// they have: sharp on paper at a fraction of the full picture's bytes.
constexpr double printResolution = 300;
// The paper left between a picture and the title under it, in points.
constexpr double captionGap = 7;

// A page's picture: the pixels put into the book, and the size it is laid out by (the picture
// fitted into 2800 pixels), which decides where it is drawn.
struct BookPicture
{
    QImage image;
    QSize laidOut;
};

// Writes the book to a hidden file beside `destination` and renames it over the destination once
// every page is drawn; any failure before that leaves the destination as it was and removes the
// hidden file. Throws ExportFailure or FileSystemError. Any thread.
void render(const QVector<VeskTimelinePhoto> &photos, const QString &name, const QString &destination,
            VeskTimelineMediaCache *cache = nullptr);
// The upright picture of the memory's file, at most 2800 pixels on its longer side.
std::optional<QImage> loadImage(const VeskItem &item);
// The picture of a page, decoded at its printed size.
std::optional<BookPicture> loadBookPicture(const VeskItem &item);
// The pixels a picture laid out at `laidOut` is put into the book with.
QSize printedPixels(const QSize &laidOut);
// Where a picture of `pixels` is drawn, in page points with the origin at the bottom left.
QRectF pictureRect(const QSize &pixels);

} // namespace VeskTimelinePDF
