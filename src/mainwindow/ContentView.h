#pragma once
#include "mainwindow/MainViewState.h"

#include <QWidget>
#include <functional>

class CompactWorkspace;
class FullWorkspace;
class MainWindowActions;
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
    // `openWindow` opens a window by identifier (the New Note button opens the New Memory window).
    ContentView(MainViewState &state, std::function<void(const QString &identifier)> openWindow,
                QWidget *parent = nullptr);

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void chooseWorkspace();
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
    QMessageBox *m_confirmation = nullptr;
    QList<QDialog *> m_prompts;
    std::function<void(const QString &)> m_openWindow;
};
