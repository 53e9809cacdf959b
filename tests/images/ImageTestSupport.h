#pragma once
#include "support/TestEnvironment.h"
#include "values/VeskItem.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStringList>

namespace imagetests {

// A picture of the size with a distinct colour per quadrant, saved in the format its name gives.
inline QString savePicture(const QString &name, const QSize &size, const char *format = nullptr)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width() / 2, size.height() / 2), QColor(220, 60, 40));
    painter.end();
    const QString path = QDir(TestEnvironment::tempDir()).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format))
        ADD_FAILURE() << "could not save " << path.toStdString();
    return path;
}

inline VeskItem pictureMemory(const std::optional<QString> &path, VeskKind kind = VeskKind::image)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = QStringLiteral("picture");
    item.kind = kind;
    item.filePath = path;
    return item;
}

// The answer of a cache request, waiting for it while the events run.
template <typename T>
T answerOf(QFuture<T> future)
{
    waitUntil([&] { return future.isFinished(); }, 20000);
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

} // namespace imagetests
