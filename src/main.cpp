#include "platform/VeskLog.h"
#include "store/SQLiteDatabase.h"

#include <QApplication>
#include <QMainWindow>
#include <exception>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationDisplayName(QStringLiteral("NOLVARIS"));
    QApplication::setDesktopFileName(QStringLiteral(NOLVARIS_APP_ID));

    // The library database lives as long as the process; without it the application runs on empty.
    std::unique_ptr<SQLiteDatabase> database;
    try {
        database = std::make_unique<SQLiteDatabase>();
    } catch (const std::exception &) {
        VeskLog(QStringLiteral("Vesk database unavailable."));
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("NOLVARIS"));
    window.resize(1400, 820);
    window.show();
    return app.exec();
}
