#include "app/VeskApp.h"
#include "platform/UserDefaults.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);

    VeskApp shell(UserDefaults::standard());
    shell.showMainWindow();
    return app.exec();
}
