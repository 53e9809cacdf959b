#pragma once
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelineExportController.h"

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>

class NolvarisButton;
class QComboBox;
class QLabel;
class QMenu;
class QMessageBox;
class QMimeData;
class QStackedWidget;
class UserDefaults;
class VeskStore;
class VeskTimelineEdgeScroller;
class VeskTimelineMediaCache;
namespace PaletteWidgets {
class UnavailableView;
}
namespace timelines {
class PersonTimelineList;
class PhotoBookStatusSheet;
} // namespace timelines

// "Through the Years": one named person's photos as a vertical timeline that can be arranged by
// dragging, cut, copy and paste, and exported as a photo book. A window-modal sheet; everything
// but the edits (kept in the settings) goes away with it.
class VeskPersonTimelineView : public QDialog
{
    Q_OBJECT
public:
    struct Services
    {
        VeskPersonTimelineModel::People people;
        UserDefaults *defaults = nullptr;
        VeskTimelineMediaCache *cache = nullptr;
        // Where to save the book; a save dialog unless replaced.
        VeskTimelineExportController::DestinationChooser chooseDestination;
    };

    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 650;
    static constexpr int pickerMaximumWidth = 270;

    // Follows the store: its memories and faces redraw the window.
    explicit VeskPersonTimelineView(VeskStore &store, QWidget *parent = nullptr);
    explicit VeskPersonTimelineView(Services services, QWidget *parent = nullptr);
    ~VeskPersonTimelineView() override;

    VeskPersonTimelineModel &timeline() { return m_timeline; }
    VeskTimelineExportController &exporter() { return *m_exporter; }
    VeskTimelineEdgeScroller &edgeScroller() { return *m_edgeScroller; }
    VeskTimelineMediaCache &mediaCache() const { return *m_cache; }

    // Recomputes the people, the shown list, the count, the enabling and the content.
    void refresh();

    void pasteAtEnd();
    // The "Arrange" menu as it stands now.
    QMenu *makeArrangeMenu(QWidget *parent);

    // Arranging: the drag of a row, the hover of an entry and the drop on an entry or the list.
    QMimeData *beginDrag(const VeskTimelinePhoto &photo);
    // After the drag has ended wherever it ended: nothing of it is left behind.
    void endDrag();
    bool isDropTarget(const QUuid &occurrence) const;
    void setDropTarget(const QUuid &occurrence, bool over);
    bool showsInsertionLine(const QUuid &occurrence) const;
    bool handleDrop(const QMimeData &data, const std::optional<QUuid> &before);
    void clearDragState();
    const std::optional<QUuid> &draggingOccurrenceID() const { return m_draggingOccurrenceID; }
    const std::optional<QUuid> &insertionTargetID() const { return m_insertionTargetID; }

    // Starts the export: asks where to save, then shows its progress and outcome.
    void exportPhotoBook();
    void showInFileManager(const QString &path);

    QComboBox *picker() const { return m_picker; }
    QLabel *countLabel() const { return m_count; }
    NolvarisButton *pasteButton() const { return m_paste; }
    NolvarisButton *arrangeButton() const { return m_arrange; }
    NolvarisButton *exportButton() const { return m_export; }
    NolvarisButton *doneButton() const { return m_done; }
    // The empty state while it shows, else none.
    PaletteWidgets::UnavailableView *emptyState() const;
    timelines::PersonTimelineList *list() const { return m_list; }
    QDialog *exportStatusSheet() const;
    QMessageBox *exportErrorAlert() const;

    // The suggested file name of a person's book; "/" cannot stand in a file name here.
    static QString suggestedFileName(const QString &personName);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void followExportState();
    void showExportError();

    VeskTimelineMediaCache *m_cache;
    VeskPersonTimelineModel m_timeline;
    VeskTimelineExportController *m_exporter = nullptr;
    VeskTimelineEdgeScroller *m_edgeScroller = nullptr;
    VeskTimelineExportController::DestinationChooser m_chooseDestination;
    bool m_editsLoaded = false;

    std::optional<QUuid> m_draggingOccurrenceID;
    std::optional<QUuid> m_insertionTargetID;

    QComboBox *m_picker = nullptr;
    QLabel *m_count = nullptr;
    NolvarisButton *m_paste = nullptr;
    NolvarisButton *m_arrange = nullptr;
    NolvarisButton *m_export = nullptr;
    NolvarisButton *m_done = nullptr;
    QStackedWidget *m_content = nullptr;
    PaletteWidgets::UnavailableView *m_empty = nullptr;
    timelines::PersonTimelineList *m_list = nullptr;
    QPointer<timelines::PhotoBookStatusSheet> m_statusSheet;
    QPointer<QMessageBox> m_errorAlert;
};
