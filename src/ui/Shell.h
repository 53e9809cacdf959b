#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class NolvarisWindow;
class QAction;
class QWidget;
class VeskStore;

// What a feature's setup may ask of the application: its store, its windows, the content of a window
// kind and a place for its commands. The application implements it; a setup sees nothing more.
class Shell : public QObject
{
    Q_OBJECT
public:
    // Builds the content of a window; given the value the window was opened with.
    using ContentFactory = std::function<QWidget *(const std::optional<QString> &value)>;

    using QObject::QObject;

    // The library store of the process; none until it is set.
    virtual VeskStore *store() const = 0;
    // Replaces the empty frame of a window with real content from `factory`.
    virtual void setContentFactory(const QString &identifier, ContentFactory factory) = 0;
    // Opens the window with `identifier`, or brings the open one forward.
    virtual NolvarisWindow *openWindow(const QString &identifier,
                                       const std::optional<QString> &value = std::nullopt) = 0;
    // The open windows with `identifier`.
    virtual QList<NolvarisWindow *> windows(const QString &identifier) const = 0;
    // The frontmost main window; none while none is open.
    virtual NolvarisWindow *mainWindow() const = 0;
    // Puts the archive commands in their place in the File menu.
    virtual void setArchiveCommands(const QList<QAction *> &actions) = 0;

Q_SIGNALS:
    void windowOpened(NolvarisWindow *window);
};
