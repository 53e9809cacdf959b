#pragma once
#include <array>
#include "mainview/MainViewState.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

class CompactWorkspace;
class DropIntake;
class FullWorkspace;
class MainWindowActions;
class MainWindowKeyMonitor;
class MainWindowReactions;
class QDialog;
class QMessageBox;
class QStackedLayout;
class VeskStore;

// The main window's content: the window background, and the full workspace at 1050 points of
// width and more, the compact drop zone below that.
class ContentView : public QWidget
{
    Q_OBJECT
public:
    // Opens a window by identifier, with the value it is opened with (the Original viewer's path).
    using WindowOpener = std::function<void(const QString &identifier, const std::optional<QString> &value)>;

    // `openWindow` opens a window by identifier (the New Note button opens the New Memory window).
    ContentView(MainViewState &state, WindowOpener openWindow, QWidget *parent = nullptr);
    ~ContentView() override;

    MainViewState &state() const { return m_state; }
    FullWorkspace *fullWorkspace() const { return m_full; }
    CompactWorkspace *compactWorkspace() const { return m_compact; }
    bool isShowingCompactWorkspace() const;

    // The library this window shows and acts on: its actions, reactions and confirmations.
    void setStore(VeskStore *store);
    MainWindowActions *actions() const { return m_actions; }
    MainWindowReactions *reactions() const { return m_reactions; }
    // The open delete or clear-library confirmation; none while neither shows.
    QMessageBox *openConfirmation() const { return m_confirmation; }
    // The prompt, sheet or alert opened last and still open; none while none shows.
    QDialog *openPrompt() const;
    // The key-down monitor, installed while the window is shown; none otherwise.
    MainWindowKeyMonitor *keyboardMonitor() const { return m_keyboardMonitor; }
    // The window's backdrop (background, glow and shade) at this size, look and search state, made once and
    // copied from on every paint.
    const QImage &backdrop();

Q_SIGNALS:
    // Each time the window comes on screen, after its own work (the key monitor, the known
    // memories), and when it goes away: the phone tasks start and stop here.
    void appeared();
    void disappeared();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // The whole window, in both layouts, takes drops.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void chooseWorkspace();
    // The window comes on screen: the key monitor is installed when none is.
    void handleAppear();
    // The window goes away: the key monitor is removed and Quick Look closes.
    void handleDisappear();
    void connectKeyboard();
    // The search field takes the keyboard (the full layout only has one).
    void focusSearchField();
    // No view holds the keyboard: the window itself does, so keys reach its own handling, also after
    // the window is activated again (which would otherwise give them to its first field).
    void holdKeyboard();
    // `sheet` shows while `flag` is set; however it closes, the flag goes back.
    void presentFlaggedSheet(QDialog *sheet, bool MainViewState::*flag);
    void presentDeleteConfirmation();
    void presentClearLibraryConfirmation();
    // A confirmation with the title always shown, a destructive button and "Cancel".
    void presentConfirmation(const QString &title, const QString &message, const QString &destructive,
                             std::function<void()> confirm, std::function<void()> cancel);

    // The prompts, sheets and alerts of the header's menus and the cards (ContentViewPrompts.cpp).
    void connectPrompts();
    void presentMemoryRename();
    void presentFilenameCleanup();
    void presentCleanupFinished();
    void presentNewGroup();
    void presentRenameGroup();
    void presentDeleteGroup();
    void presentPublishMessage();
    void presentFieldReportRename();
    void presentFieldReportDeletion();
    void presentFieldReportRenameError();
    void presentFieldReportDeletionError();
    // An alert with one text field bound to `text`; `confirmTitle` stays disabled while it is blank.
    void presentNamePrompt(const QString &title, const QString &message, const QString &fieldLabel, QString *text,
                           const QString &confirmTitle, std::function<void()> confirm, std::function<void()> cancel);
    // An alert with the one button "OK".
    void presentAlert(const QString &title, const QString &message, std::function<void()> dismissed);
    void showPrompt(QDialog *dialog);

    MainViewState &m_state;
    QStackedLayout *m_stack = nullptr;
    FullWorkspace *m_full = nullptr;
    CompactWorkspace *m_compact = nullptr;
    MainWindowActions *m_actions = nullptr;
    MainWindowReactions *m_reactions = nullptr;
    DropIntake *m_dropIntake = nullptr;
    QMessageBox *m_confirmation = nullptr;
    QList<QDialog *> m_prompts;
    MainWindowKeyMonitor *m_keyboardMonitor = nullptr;
    WindowOpener m_openWindow;
    // One backdrop per search state, so that the first key of a search and its clearing draw none afresh.
    std::array<QImage, 2> m_backdrops;
    std::array<size_t, 2> m_backdropKeys{};
};
