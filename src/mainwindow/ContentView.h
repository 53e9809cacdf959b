#pragma once
#include "mainwindow/MainViewState.h"

#include <QWidget>
#include <functional>

class CompactWorkspace;
class FullWorkspace;
class MainWindowActions;
class MainWindowReactions;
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

    MainViewState &m_state;
    QStackedLayout *m_stack = nullptr;
    FullWorkspace *m_full = nullptr;
    CompactWorkspace *m_compact = nullptr;
    MainWindowActions *m_actions = nullptr;
    MainWindowReactions *m_reactions = nullptr;
    QMessageBox *m_confirmation = nullptr;
};
