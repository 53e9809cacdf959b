#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationDisplayName(QStringLiteral("NOLVARIS"));
    QApplication::setDesktopFileName(QStringLiteral(NOLVARIS_APP_ID));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("NOLVARIS"));
    window.resize(1400, 820);
    window.show();
    return app.exec();
}
