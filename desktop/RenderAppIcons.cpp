// Writes the application icon as PNG files for the desktop's icon theme, drawn as the windows draw it:
// <folder>/<size>x<size>/apps/<name>.png for each size given.
#include "ui/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <folder> <name> <size>...\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLatin1(argv[i]).toInt();
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QPixmap icon = Artwork::image(QStringLiteral("AppIcon"), QSizeF(size, size), true);
        if (size <= 0 || icon.size() != QSize(size, size) || !QDir().mkpath(apps)
            || !icon.save(apps + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            std::fprintf(stderr, "could not write the %s icon at %d pixels\n", qPrintable(name), size);
            return 1;
        }
    }
    return 0;
}
