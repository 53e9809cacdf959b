#pragma once
#include "mainwindow/MainViewState.h"

#include <QWidget>
#include <functional>

class CompactWorkspace;
class FullWorkspace;
class QStackedLayout;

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void chooseWorkspace();

    MainViewState &m_state;
    QStackedLayout *m_stack = nullptr;
    FullWorkspace *m_full = nullptr;
    CompactWorkspace *m_compact = nullptr;
};
