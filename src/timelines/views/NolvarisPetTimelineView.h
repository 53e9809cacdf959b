#pragma once
#include "timelines/NolvarisPetTimelineModel.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class NolvarisButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QStackedWidget;
class UserDefaults;
class VeskStore;
class VeskTimelineMediaCache;
namespace PaletteWidgets {
class UnavailableView;
}
namespace timelines {
class TimelinePhotoGrid;
class TimelinePreviewRequests;
class PetPhotoChooser;
} // namespace timelines

// One photo timeline per pet: the pets in a sidebar, the selected pet's photos oldest first in a
// grid, and the chooser that picks them. Every change is saved at once; memories are only read.
class NolvarisPetTimelineView : public QDialog
{
    Q_OBJECT
public:
    struct Services
    {
        NolvarisPetTimelineModel::Items items;
        UserDefaults *defaults = nullptr;
        VeskTimelineMediaCache *cache = nullptr;
    };

    static constexpr int minimumWidth = 950;
    static constexpr int minimumHeight = 670;
    static constexpr int sidebarWidth = 265;

    explicit NolvarisPetTimelineView(VeskStore &store, QWidget *parent = nullptr);
    explicit NolvarisPetTimelineView(Services services, QWidget *parent = nullptr);
    ~NolvarisPetTimelineView() override;

    NolvarisPetTimelineModel &pets() { return m_pets; }
    VeskTimelineMediaCache &mediaCache() const { return *m_cache; }
    // Recomputes the sidebar, the header and the grid from the pets and the library.
    void refresh();

    // "Name a Pet", "Remove this pet timeline?" and the photo chooser.
    void beginAddingPet();
    void confirmRemovingPet();
    void openPhotoChooser();
    void selectPet(const std::optional<QUuid> &id);

    QString search;

    QListWidget *sidebar() const { return m_sidebar; }
    NolvarisButton *addButton() const { return m_add; }
    NolvarisButton *removeButton() const { return m_remove; }
    NolvarisButton *chooseButton() const { return m_choose; }
    NolvarisButton *doneButton() const { return m_done; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    PaletteWidgets::UnavailableView *emptyState() const;
    timelines::TimelinePhotoGrid *grid() const { return m_grid; }
    QDialog *namePrompt() const { return m_namePrompt; }
    QMessageBox *removalConfirmation() const;
    timelines::PetPhotoChooser *photoChooser() const;

    // The shown photos as the grid has them.
    const QVector<VeskItem> &shownPhotos() const { return m_shown; }
    // Where a cell's "Remove from Timeline" sits inside a cell of `cellSize`.
    static QRectF removeButtonRect(const QSizeF &cellSize);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void paintCell(QPainter &painter, int index, const QRectF &cell, bool buttonHovered);

    VeskTimelineMediaCache *m_cache;
    NolvarisPetTimelineModel m_pets;
    QVector<VeskItem> m_shown;
    bool m_following = false;

    QListWidget *m_sidebar = nullptr;
    NolvarisButton *m_add = nullptr;
    NolvarisButton *m_remove = nullptr;
    NolvarisButton *m_choose = nullptr;
    NolvarisButton *m_done = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_content = nullptr;
    PaletteWidgets::UnavailableView *m_empty = nullptr;
    timelines::TimelinePhotoGrid *m_grid = nullptr;
    QPointer<QDialog> m_namePrompt;
    QPointer<QMessageBox> m_removal;
    QPointer<timelines::PetPhotoChooser> m_chooser;
};
