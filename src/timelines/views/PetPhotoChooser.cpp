/*
 * Shows a window-modal sheet in which photos of the selected pet are ticked and unticked in a
 * searchable grid. A refresh copies the items from the window's pet model and keeps the positions
 * of those that match the search; grid indexes go through these positions to reach an item, both
 * for painting and for clicks. The ticks are not stored here: painting asks the model for them,
 * and a click changes the model at once and then refreshes the window. The search text also lives
 * in the window, so the field starts with it and writes each edit back.
 */
#include "timelines/views/PetPhotoChooser.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/BrowserPainting.h"
#include "ui/PaletteWidgets.h"
#include "timelines/views/NolvarisPetTimelineView.h"
#include "timelines/views/TimelinePhotoGrid.h"
#include "timelines/views/TimelinePreviewRequests.h"
#include "timelines/views/VeskTimelineThumbnail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace timelines {

namespace {

constexpr int kCardPadding = 9;
constexpr int kCardSpacing = 7;
constexpr int kCardThumbnailHeight = 120;

QFont chooserCaptionFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption); }

// The sum must match what paintCard lays out: 9 + 120 + 7 + 16 + 9 = 161, where 16 is the height
// of the caption line. Changing a height in one place only would cut the caption off or leave a
// gap.
int chooserCardHeight()
{
    return int(std::ceil(kCardPadding * 2 + kCardThumbnailHeight + kCardSpacing + 16));
}

} // namespace

PetPhotoChooser::PetPhotoChooser(NolvarisPetTimelineView &window) : QDialog(&window), m_window(window)
{
    setObjectName(QStringLiteral("PetPhotoChooser"));
    setWindowTitle(QStringLiteral("Choose Photos"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(fixedWidth, fixedHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto *header = new QHBoxLayout();
    m_title = new QLabel(this);
    // The title contains the pet's name, which Qt could otherwise take for rich text if it held
    // markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(NolvarisFonts::ui(17, QFont::Bold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_done = new NolvarisButton(QStringLiteral("Done"), QString(), NolvarisButton::Style::prominent,
                                NolvarisButton::Size::regular, this);
    header->addWidget(m_done);
    column->addLayout(header);
    column->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Select photographs of this pet. NOLVARIS keeps the originals unchanged."), NolvarisFonts::ui(13), this));
    m_search = new QLineEdit(window.search, this);
    m_search->setObjectName(QStringLiteral("ChooserSearch"));
    m_search->setPlaceholderText(QStringLiteral("Find photos"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(28);
    column->addWidget(m_search);

    TimelinePhotoGrid::Metrics metrics;
    metrics.minimumWidth = 155;
    metrics.maximumWidth = 215;
    metrics.columnSpacing = 12;
    metrics.rowSpacing = 8;
    metrics.padding = QMargins(0, 8, 0, 8);
    metrics.cellHeight = chooserCardHeight();
    m_grid = new TimelinePhotoGrid(
        metrics, window.mediaCache(),
        [this](QPainter &painter, int index, const QRectF &cell, const TimelinePhotoGrid::CellState &state) {
            paintCard(painter, index, cell, state.hovered);
        },
        this);
    m_grid->setObjectName(QStringLiteral("ChooserGrid"));
    m_grid->viewport()->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_grid, 1);

    // Closing has nothing to save, because toggle has already passed each change to the model.
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    // The window's text is set before refresh, which filters by that text and not by the field.
    // Connecting after the grid exists matters too, since refresh uses the grid.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_window.search = text;
        refresh();
    });
    connect(m_grid, &TimelinePhotoGrid::cellClicked, this, [this](int index, const QPointF &) { toggle(index); });
    refresh();
}

PetPhotoChooser::~PetPhotoChooser() = default;

QVector<VeskItem> PetPhotoChooser::candidates() const
{
    QVector<VeskItem> items;
    for (const qsizetype position : m_candidates)
        items.append(m_library.at(position));
    return items;
}

// The library copy and the positions are replaced together, as a position is only meaningful in
// the list it was computed from. Without a selected pet the title falls back to "Photos of Pet".
void PetPhotoChooser::refresh()
{
    NolvarisPetTimelineModel &pets = m_window.pets();
    const std::optional<qsizetype> index = pets.selectedPetIndex();
    m_title->setText(QStringLiteral("Photos of ") + (index ? pets.pets[*index].name : QStringLiteral("Pet")));
    m_library = pets.items();
    m_candidates = NolvarisPetTimelineModel::chooserCandidatePositions(m_library, m_window.search);
    m_grid->setCount(int(m_candidates.size()));
    // The count can stay the same while the photos or their ticks differ, for example when another
    // search also finds five, so a repaint is requested regardless.
    m_grid->viewport()->update();
}

// The index counts matching photos, not library items: with positions {4, 9}, index 1 toggles
// library item 9. An index outside the matches is ignored.
void PetPhotoChooser::toggle(int index)
{
    if (index < 0 || index >= m_candidates.size())
        return;
    m_window.pets().togglePhoto(m_library.at(m_candidates.at(index)));
    // The timeline behind follows every click, and with it this sheet.
    m_window.refresh();
}

void PetPhotoChooser::paintCard(QPainter &painter, int index, const QRectF &cell, bool hovered)
{
    if (index >= m_candidates.size())
        return;
    const VeskItem &item = m_library.at(m_candidates.at(index));
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const bool ticked = m_window.pets().isChosen(item.id);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = ticked ? NolvarisTheme::withOpacity(theme.accent, 0.11) : NolvarisTheme::withOpacity(theme.primary, 0.035);
    // Hovering changes only unticked cards, so a ticked one keeps its accent fill under the
    // pointer.
    if (hovered && !ticked)
        fill = NolvarisTheme::withOpacity(theme.primary, 0.06);
    painter.fillPath(BrowserPainting::roundedPath(cell, 10), fill);
    const QRectF content = cell.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    const QRectF thumbnail(content.left(), content.top(), content.width(), kCardThumbnailHeight);
    m_grid->paintThumbnail(painter, item.filePath, thumbnail, theme.primary);
    const QRectF line(content.left(), thumbnail.bottom() + kCardSpacing, content.width(), 16);
    const double mark = 14;
    BrowserPainting::drawSymbol(painter, ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), mark,
                                ticked ? theme.accent : theme.secondary,
                                QPointF(line.right() - mark / 2, line.center().y()), m_grid->devicePixelRatioF());
    const QFont font = chooserCaptionFont();
    painter.setFont(font);
    painter.setPen(theme.primary);
    // The title stops 20 short of the right edge, 14 for the mark and 6 as a gap. A cell 155 wide
    // has 137 inside its padding, which leaves 117 for the text.
    const QRectF title(line.left(), line.top(), line.width() - mark - 6, line.height());
    // Line breaks become spaces in a copy of the title, so the caption stays on its single line
    // and the item is left unchanged.
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(QString(item.title).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                    Qt::ElideRight, title.width()));
}

} // namespace timelines
