#pragma once
#include "values/VeskItem.h"

#include <QDialog>
#include <QVector>
#include <memory>

class NolvarisButton;
class NolvarisPetTimelineView;
class QLabel;
class QLineEdit;

namespace timelines {
class TimelinePhotoGrid;
class TimelinePreviewRequests;

// The photos of the library offered for the selected pet: a click ticks or unticks a card and is
// saved at once; the search looks at titles and notes only.
class PetPhotoChooser : public QDialog
{
    Q_OBJECT
public:
    static constexpr int fixedWidth = 850;
    static constexpr int fixedHeight = 660;

    explicit PetPhotoChooser(NolvarisPetTimelineView &window);
    ~PetPhotoChooser() override;

    // Follows the pets, the selection and the library.
    void refresh();

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *searchField() const { return m_search; }
    TimelinePhotoGrid *grid() const { return m_grid; }
    NolvarisButton *doneButton() const { return m_done; }
    // The memories offered, in the library's order.
    QVector<VeskItem> candidates() const;
    // A click on the card of a candidate.
    void toggle(int index);

private:
    void paintCard(QPainter &painter, int index, const QRectF &cell, bool hovered);

    NolvarisPetTimelineView &m_window;
    QLabel *m_title;
    QLineEdit *m_search;
    TimelinePhotoGrid *m_grid;
    NolvarisButton *m_done;
    QVector<VeskItem> m_library;
    QVector<qsizetype> m_candidates; // positions in m_library
};

} // namespace timelines
