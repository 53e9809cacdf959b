#pragma once
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace Async {
class SerialExecutor;
}

// Small pictures of stored files for the preview pane: a picture file's own image, a PDF's first
// page or a text file's first lines, kept by path for the life of the process; the file type's icon when neither can be made.
// Files are only read, never opened in another application or run.
class ThumbnailLoader
{
public:
    // Makes the picture of the file fitted into the box of pixels; none when it has none.
    using Generator = std::function<std::optional<QImage>(const QString &path, const QSize &pixels)>;

    explicit ThumbnailLoader(Generator generate = {});
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader &) = delete;
    ThumbnailLoader &operator=(const ThumbnailLoader &) = delete;

    static ThumbnailLoader &shared();

    // Always an image. The first generated picture of a path serves every later size; an icon is not
    // kept, so the next request tries again. Call from the GUI thread: the icon is drawn there.
    QFuture<QImage> thumbnail(const QString &path, const QSizeF &size);

    // The default generator: picture files through the image readers, PDF documents' first page on white,
    // text files' first lines on white.
    static std::optional<QImage> generateFileThumbnail(const QString &path, const QSize &pixels);
    // The icon of the file's type, fitted into the box of pixels (GUI thread only).
    static QImage fileIcon(const QString &path, const QSize &pixels);
    // The main screen's pixel ratio, 2 without a screen.
    static double screenScale();

private:
    Generator m_generate;
    // Touched only on the executor's thread.
    QHash<QString, QImage> m_cache;
    std::unique_ptr<Async::SerialExecutor> m_executor;
};
