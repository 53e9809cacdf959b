#include "app/ApplicationSession.h"
#include "platform/CryptoLibrary.h"
#include "platform/ModelsInBackground.h"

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

    VeskStoreServices services;
    // Loaded beside start-up: the window shows while the analysis models are still being read.
    services.models = modelsLoadingInBackground();
    ApplicationSession session(std::move(services));
    NolvarisWindow *window = session.showMainWindow();
    if (window && qEnvironmentVariableIsSet("NOLVARIS_QUIT_AFTER_FIRST_FRAME"))
        window->installEventFilter(new QuitAfterFirstFrame(&app));
    return app.exec();
}
