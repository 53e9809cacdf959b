#pragma once
#include "backup/VeskCompleteArchive.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QMessageBox;
class QWidget;
class Shell;
class VeskStore;

// The File menu's archive commands: "Export Complete Archive…" and "Restore from Archive…".
class VeskArchiveCommands : public QObject
{
    Q_OBJECT
public:
    // The panels and alerts, replaceable so tests can answer them.
    struct Dialogs
    {
        // The save panel of the export; answers the chosen path, none when cancelled.
        std::function<std::optional<QString>(QWidget *parent, const QString &proposedName)> chooseExportTarget;
        // The open panel of the restore; answers the chosen folder, none when cancelled.
        std::function<std::optional<QString>(QWidget *parent)> chooseArchive;
        // Runs a modal alert; answers the button that closed it.
        std::function<QAbstractButton *(QMessageBox &alert)> runAlert;
        // Ends the application, as its Quit command does.
        std::function<void()> quit;
    };

    VeskArchiveCommands(VeskStore *store, QObject *parent = nullptr);
    ~VeskArchiveCommands() override;

    QAction *exportAction() const { return m_exportAction; }
    QAction *restoreAction() const { return m_restoreAction; }
    QList<QAction *> actions() const { return {m_exportAction, m_restoreAction}; }

    void setDialogs(Dialogs dialogs);
    void setLocations(const VeskCompleteArchive::Locations &locations) { m_locations = locations; }
    // The window alerts are centred on; the active window when none is set.
    void setParentWindow(std::function<QWidget *()> parentWindow) { m_parentWindow = std::move(parentWindow); }

    // Asks for the target, then exports a copy of the store's memories and groups in the background;
    // the result alert follows when it ends.
    void presentExportPanel();
    // "Archive Not Completed" with the message, or "Archive Exported and Verified" with the path.
    void showExportResult(const std::optional<QString> &errorMessage, const QString &destination);
    // Asks for an archive, validates it, confirms, stages it and quits.
    void restoreFromArchive();

Q_SIGNALS:
    void exportFinished();

private:
    QWidget *parentWindow() const;
    QAbstractButton *runAlert(QMessageBox &alert);
    void showRestoreFailure(const QString &message);

    QPointer<VeskStore> m_store;
    QAction *m_exportAction = nullptr;
    QAction *m_restoreAction = nullptr;
    Dialogs m_dialogs;
    VeskCompleteArchive::Locations m_locations;
    std::function<QWidget *()> m_parentWindow;
};

// The window a start-up notice goes on: the main window, else the first visible window that is no panel.
QWidget *startupNoticeWindow(Shell *app);
// Shows the notice as a window-modal alert on `window`: "OK" for a failure, "Continue" otherwise.
QMessageBox *showStartupNoticeSheet(QWidget *window, const VeskCompleteArchive::StartupNotice &notice);

// Puts the archive commands into the File menu and shows the start-up notice of a restore on the
// main window. Called once by the application shell, after the store is set.
void setupBackup(Shell &app);
