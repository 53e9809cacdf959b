#include "app/VeskApp.h"
#include "app/VeskHotKey.h"
#include "backup/views/VeskArchiveCommands.h"
#include "capture/VeskClipboardHotKey.h"
#include "fieldreports/views/FieldReportSetup.h"
#include "phone/PhoneSyncTasks.h"
#include "phone/views/PhoneViewsSetup.h"
#include "platform/CryptoLibrary.h"
#include "platform/UserDefaults.h"
#include "platform/ModelsInBackground.h"
#include "preview/views/PreviewSetup.h"
#include "richtext/views/RichTextWindows.h"
#include "store/VeskStore.h"

#include <QApplication>
#include <QEvent>

namespace {

// A hook for the install check (NOLVARIS_QUIT_AFTER_FIRST_FRAME): the program quits, as its Quit command
// does, once its main window has drawn a frame.
class QuitAfterFirstFrame : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    CryptoLibrary::ensureStarted();
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);

    VeskApp shell(UserDefaults::standard());
    // The one store of the process: opens the library and lives until the process ends.
    VeskStoreServices services;
    // Loaded beside start-up: the window shows while the analysis models are still being read.
    services.models = modelsLoadingInBackground();
    VeskStore store(std::move(services));
    shell.setStore(&store);
    setupRichText(shell);
    setupBackup(shell);
    setupPreview(shell);
    setupFieldReports(shell);
    setupPhoneViews(shell);
    shell.setGlobalHotKeys(&VeskHotKey::shared(), &VeskClipboardHotKey::shared());
    // With a paired phone: its edits are taken in and the library is published to it.
    PhoneSyncTasks phoneTasks(store);
    shell.setPhoneSyncTasks(&phoneTasks);
    // The tasks start each time the main window is shown.
    NolvarisWindow *window = shell.showMainWindow();
    if (window && qEnvironmentVariableIsSet("NOLVARIS_QUIT_AFTER_FIRST_FRAME"))
        window->installEventFilter(new QuitAfterFirstFrame(&app));
    return app.exec();
}
