#pragma once
#include <array>
#include "mainwindow/BrowserHeading.h"

#include <QPointer>
#include <QWidget>

class CardGridView;
class MainViewState;
class MainWindowActions;
class NolvarisButton;
class PreviewContainer;
class QLabel;
class VeskStore;

// The row above the grid: the library or surfaced heading, the importing indicator and the library
// count badge.
class BrowserHeaderRow : public QWidget
{
    Q_OBJECT
public:
    explicit BrowserHeaderRow(QWidget *parent = nullptr);
    void show(const BrowserHeading &heading);
    const BrowserHeading &heading() const { return m_heading; }
    NolvarisButton *toggleButton() const { return m_toggle; }

Q_SIGNALS:
    void toggleShowingAll();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void recolour();
    BrowserHeading m_heading;
    QWidget *m_sparkles = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    NolvarisButton *m_toggle = nullptr;
    QLabel *m_resultCount = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_importing = nullptr;
    QWidget *m_countBadge = nullptr;
};

// The bar over the grid while two or more memories are selected.
class SelectionBar : public QWidget
{
    Q_OBJECT
public:
    explicit SelectionBar(QWidget *parent = nullptr);
    void setCount(qsizetype count);
    QString countText() const;
    NolvarisButton *clearButton() const { return m_clear; }
    NolvarisButton *deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_count = nullptr;
    NolvarisButton *m_clear = nullptr;
    NolvarisButton *m_delete = nullptr;
};

// The browser: the grid column with its header row and selection bar, the draggable divider and
// the preview column; the search backdrop behind them, the expanded preview and the drop outline
// over them.
class BrowserView : public QWidget
{
    Q_OBJECT
public:
    BrowserView(VeskStore &store, MainViewState &state, MainWindowActions &actions, QWidget *parent = nullptr);

    CardGridView *grid() const { return m_grid; }
    BrowserHeaderRow *headerRow() const { return m_header; }
    SelectionBar *selectionBar() const { return m_selectionBar; }
    QWidget *recentBanner() const { return m_banner; }
    QWidget *noResultsState() const { return m_noResults; }
    QWidget *divider() const { return m_divider; }
    PreviewContainer *previewColumn() const { return m_preview; }
    PreviewContainer *expandedPreview() const { return m_expanded; }
    void toggleExpandedPreview();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshPreview();
    // The heading as the store and the view state have it now.
    BrowserHeading heading();
    // The imports shown as under way: a burst shows as importing between its imports.
    int shownImportCount() const;
    void followPreviewExpansion();
    void applyPreviewWidth();

    VeskStore &m_store;
    MainViewState &m_state;
    MainWindowActions &m_actions;
    BrowserHeaderRow *m_header = nullptr;
    SelectionBar *m_selectionBar = nullptr;
    CardGridView *m_grid = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    NolvarisButton *m_bannerButton = nullptr;
    QWidget *m_noResults = nullptr;
    QWidget *m_divider = nullptr;
    PreviewContainer *m_preview = nullptr;
    PreviewContainer *m_expanded = nullptr;
    QWidget *m_dropOutline = nullptr;
    bool m_paintsBackdrop = false;
    int m_shownImportCount = -1;
    // The search backdrop at this size and look, one per state of the surface pulse (which each ranking flips),
    // drawn once and then copied: the grid over it repaints it wherever a card changes.
    const QImage &searchBackdrop();
    std::array<QImage, 2> m_searchBackdrops;
    std::array<size_t, 2> m_searchBackdropKeys{};
};
