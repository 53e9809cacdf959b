#include "app/VeskApp.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);

    VeskApp shell(UserDefaults::standard());
    // The one store of the process: opens the library and lives until the process ends.
    VeskStore store;
    shell.setStore(&store);
    shell.showMainWindow();
    return app.exec();
}
