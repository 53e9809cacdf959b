#pragma once
#include "mainwindow/HeaderBar.h"
#include "mainview/MainViewState.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class NolvarisButton;
class QStackedLayout;

// The compact workspace's drop area: icon, title and subtitle centred, with the outline of the
// state it is in.
class CompactDropArea : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        QString symbol;
        bool accentSymbol = false;
        double symbolScale = 1.0;
        bool glow = false;
        QString title;
        QString subtitle;
        bool dashedAccentOutline = false;
    };
    // The idle look says so while the library could not be opened.
    static Look lookFor(CompactDropState state, bool libraryOpen = true, const LibraryTrouble &trouble = {});

    explicit CompactDropArea(MainViewState &state, QWidget *parent = nullptr);
    CompactDropState displayedState() const { return m_state.compactDropState(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MainViewState &m_state;
};

// Below 1050 points of width: wordmark and memory count, the drop area, the New Note button.
class CompactWorkspace : public QWidget
{
    Q_OBJECT
public:
    CompactWorkspace(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent = nullptr);
    CompactDropArea *dropArea() const { return m_dropArea; }
    QString countText() const;
    NolvarisButton *newNoteButton() const { return m_newNote; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    MainViewState &m_state;
    QLabel *m_wordmark = nullptr;
    // The look the wordmark was drawn for (dark, device pixel ratio): it is drawn again only when that changes.
    std::optional<std::pair<bool, qreal>> m_wordmarkLook;
    QLabel *m_count = nullptr;
    QLabel *m_hint = nullptr;
    CompactDropArea *m_dropArea = nullptr;
    NolvarisButton *m_newNote = nullptr;
};

// The library's empty state, shown in the browser's place when there is nothing to show: the pin
// emblem, the invitation, "Create a text memory", and a dashed outline while a drag hovers.
class EmptyLibraryView : public QWidget
{
    Q_OBJECT
public:
    EmptyLibraryView(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent = nullptr);
    NolvarisButton *createButton() const { return m_create; }
    // Offered while the library is missing.
    NolvarisButton *startNewLibraryButton() const { return m_startNew; }
    // How strongly the drop outline shows, 0 to 1; it follows `isTargeted` over 0.15 s.
    double outlineOpacity() const { return m_outline; }

Q_SIGNALS:
    void startNewLibraryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void recolour();
    void followTargeting();
    void followLibrary();
    bool m_showsLibraryOpen = true;
    LibraryTrouble m_shownTrouble;

    MainViewState &m_state;
    NolvarisButton *m_create = nullptr;
    NolvarisButton *m_startNew = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_caption = nullptr;
    double m_outline = 0;
    class QVariantAnimation *m_fade = nullptr;
};

// 1050 points wide or more: the header above the browser (or the empty-library view).
class FullWorkspace : public QWidget
{
    Q_OBJECT
public:
    FullWorkspace(MainViewState &state, std::function<void()> openNewMemory, QWidget *parent = nullptr);
    HeaderBar *headerBar() const { return m_header; }
    EmptyLibraryView *emptyLibraryView() const { return m_empty; }
    // The grid-and-preview browser, provided by the window's browser.
    void setBrowserView(QWidget *browser);
    bool isShowingBrowser() const;

private:
    void refresh();
    MainViewState &m_state;
    HeaderBar *m_header = nullptr;
    QStackedLayout *m_body = nullptr;
    EmptyLibraryView *m_empty = nullptr;
    QWidget *m_browser = nullptr;
};
