#include "app/ApplicationSession.h"
#include "platform/CryptoLibrary.h"
#include "platform/ModelsInBackground.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "platform/VeskLog.h"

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

    // One program per library: a second start brings the first one's window forward and ends.
    SingleInstance instance(Paths::libraryFolder());
    if (!instance.isFirst()) {
        if (instance.askFirstToShow()) {
            VeskLog(QStringLiteral("NOLVARIS is already open on this library; its window was brought forward."));
            return 0;
        }
        VeskLog(QStringLiteral("NOLVARIS is already open on this library, and it did not answer."));
        return 1;
    }

    VeskStoreServices services;
    // Loaded beside start-up: the window shows while the analysis models are still being read.
    services.models = modelsLoadingInBackground();
    ApplicationSession session(std::move(services));
    NolvarisWindow *window = session.showMainWindow();
    QObject::connect(&instance, &SingleInstance::showRequested, &app, [&session] {
        if (NolvarisWindow *front = session.showMainWindow()) {
            front->raise();
            front->activateWindow();
        }
    });
    if (window && qEnvironmentVariableIsSet("NOLVARIS_QUIT_AFTER_FIRST_FRAME"))
        window->installEventFilter(new QuitAfterFirstFrame(&app));
    return app.exec();
}
