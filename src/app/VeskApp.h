#pragma once
#include "ui/NolvarisWindow.h"
#include "mainview/WindowCatalog.h"
#include "platform/Clock.h"
#include "ui/Shell.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class MainViewState;
class NolvarisMainWindowFramePersistence;
class PhoneSyncTasks;
class QAction;
class QApplication;
class QMenu;
class QMenuBar;
class ScreenGeometrySource;
class UserDefaults;
class VeskClipboardHotKey;
class VeskHotKey;
class VeskStore;

// The application object: owns the windows and their menus, follows the appearance setting in
// every window, and hands the one library store to the windows that use it.
class VeskApp : public Shell
{
    Q_OBJECT
public:
    explicit VeskApp(UserDefaults &defaults, std::shared_ptr<ScreenGeometrySource> screens = {},
                     QObject *parent = nullptr);
    ~VeskApp() override;

    // Process-wide setup: names, style, font and icon.
    static void configureApplication(QApplication &app);

    // The library store of the process. The windows that use it receive it through their content.
    // Hands the one store of the process to the windows; the main view follows its published state.
    void setStore(VeskStore *store);
    VeskStore *store() const override { return m_store; }

    // The global hot keys: both start each time the main window is shown (the summon key first).
    void setGlobalHotKeys(VeskHotKey *summon, VeskClipboardHotKey *clipboard);

    // The exchange with the paired phone: a publish asked for in a main window drops its waiting
    // automatic publish.
    void setPhoneSyncTasks(PhoneSyncTasks *tasks);

    // Replaces the empty frame of a window with real content from `factory`.
    void setContentFactory(const QString &identifier, ContentFactory factory) override;

    // Brings the frontmost main window forward, creating one when none is open.
    NolvarisWindow *showMainWindow();
    // Opens one more main window, with a view of its own on the same library.
    NolvarisWindow *openNewMainWindow();
    // The frontmost main window: the one activated or opened last; none while none is open.
    NolvarisWindow *mainWindow() const override;
    QList<NolvarisWindow *> mainWindows() const { return windows(WindowIDs::main); }
    // The state of the frontmost main window's view; none while no main window is open.
    MainViewState *mainViewState() const;

    // Opens the window with `identifier`. A single window that is open, or an Original window
    // already showing the same value, is brought forward instead. None for an unknown identifier.
    NolvarisWindow *openWindow(const QString &identifier,
                               const std::optional<QString> &value = std::nullopt) override;
    // The open windows with `identifier`.
    QList<NolvarisWindow *> windows(const QString &identifier) const override;
    QList<NolvarisWindow *> allWindows() const;

    // The appearance mode in effect ("dark" when none is stored).
    QString appearanceMode() const;
    bool prefersDarkScheme() const;

    // The menus of the main window.
    QMenu *applicationMenu() const { return m_applicationMenu.get(); }
    QMenu *fileMenu() const { return m_fileMenu.get(); }
    QMenu *receiptsMenu() const { return m_receiptsMenu.get(); }
    QAction *aboutAction() const { return m_aboutAction; }
    QAction *newWindowAction() const { return m_newWindowAction; }
    QAction *openReceiptsAction() const { return m_openReceiptsAction; }
    // Puts the archive commands in their place in the File menu, after the import and export group.
    void setArchiveCommands(const QList<QAction *> &actions) override;
    QList<QAction *> archiveCommands() const { return m_archiveActions; }

    // Where the intake notice rests in its window: 84 points below the top, 18 from the trailing edge.
    static constexpr int intakeNoticeTopInset = 84;
    static constexpr int intakeNoticeTrailingInset = 18;
    static QPoint intakeNoticePosition(const QWidget &view);

    // The frame persistence of the frontmost main window.
    NolvarisMainWindowFramePersistence *framePersistence() const;

private:
    void startGlobalHotKeys();
    void syncMainViewLibrary();
    void syncMainViewLibrary(MainViewState &state);
    NolvarisWindow *createMainWindow();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showIntakeNotice();
    NolvarisWindow *createWindow(const WindowSpec &windowSpec, const std::optional<QString> &value);
    // A window other than the main one opens in the middle of the screen.
    void centreOnScreen(NolvarisWindow *window) const;
    QWidget *makeContent(const WindowSpec &windowSpec, const std::optional<QString> &value, NolvarisWindow *window);
    void buildMenus();
    QMenuBar *makeMenuBar();
    void applyAppearance();

    UserDefaults &m_defaults;
    std::shared_ptr<ScreenGeometrySource> m_screens;
    VeskStore *m_store = nullptr;
    VeskHotKey *m_summonHotKey = nullptr;
    VeskClipboardHotKey *m_clipboardHotKey = nullptr;
    QPointer<PhoneSyncTasks> m_phoneSyncTasks;
    QHash<QString, ContentFactory> m_factories;
    QPointer<NolvarisWindow> m_frontMainWindow;
    // Until the first main window has drawn its first frame, the store's launch index build waits.
    bool m_firstFrameDrawn = false;
    void firstFrameDrawn();
    QPointer<QWidget> m_intakeNoticeView;
    QPointer<QWidget> m_intakeNoticeHost;
    // Each main window remembers its frame on its own; they share the one saved entry.
    QHash<NolvarisWindow *, NolvarisMainWindowFramePersistence *> m_framePersistence;
    // Held as objects: a window is counted only while it is still whole, so one being destroyed (whose
    // children announce their going) is never cast to its own type.
    QList<QPointer<QObject>> m_windows;

    std::unique_ptr<QMenu> m_applicationMenu;
    std::unique_ptr<QMenu> m_fileMenu;
    std::unique_ptr<QMenu> m_receiptsMenu;
    QAction *m_aboutAction = nullptr;
    QAction *m_newWindowAction = nullptr;
    QAction *m_openReceiptsAction = nullptr;
    QAction *m_archivePlace = nullptr;
    QList<QAction *> m_archiveActions;
};
