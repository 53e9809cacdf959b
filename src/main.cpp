#include "app/VeskApp.h"
#include "app/VeskHotKey.h"
#include "capture/VeskClipboardHotKey.h"
#include "phone/PhoneSyncTasks.h"
#include "platform/UserDefaults.h"
#include "richtext/views/RichTextWindows.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/SentenceEmbedder.h"
#include "platform/models/TextRecognizer.h"
#include "store/VeskStore.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);

    VeskApp shell(UserDefaults::standard());
    // The one store of the process: opens the library and lives until the process ends.
    VeskStoreServices services;
    services.models = {SentenceEmbedder::shared(), TextRecognizer::shared(), ImageLabeler::shared(),
                       FaceDetector::shared(), FacePrinter::shared()};
    VeskStore store(std::move(services));
    shell.setStore(&store);
    setupRichText(shell);
    shell.setGlobalHotKeys(&VeskHotKey::shared(), &VeskClipboardHotKey::shared());
    shell.showMainWindow();
    // With a paired phone: its edits are taken in and the library is published to it.
    PhoneSyncTasks phoneTasks(store);
    phoneTasks.start();
    return app.exec();
}
