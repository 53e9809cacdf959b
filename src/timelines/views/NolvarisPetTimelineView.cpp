/*
 * Shows the pets in a sidebar and the selected pet's photos in a painted grid, and lets the user
 * add or remove a pet and change its photos. build() makes the widgets once and leaves them
 * without data; refresh() then copies the state of the model m_pets into them. User actions change
 * the model first and call refresh() after. m_shown is the list behind the grid: the cell indexes
 * used for painting and for clicks refer to it. The name prompt and the removal question open
 * without blocking and act once they report that they have finished.
 */
#include "timelines/views/NolvarisPetTimelineView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "ui/BrowserPainting.h"
#include "platform/LocalizedText.h"
#include "ui/ThemedWidgets.h"
#include "ui/PaletteWidgets.h"
#include "store/VeskStore.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/PetPhotoChooser.h"
#include "timelines/views/TimelinePhotoGrid.h"
#include "timelines/views/TimelinePreviewRequests.h"
#include "timelines/views/VeskTimelineThumbnail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <cmath>

namespace {

// petCellHeight(), removeButtonRect() and paintCell() each add up these parts for themselves, so a
// change to the order or number of gaps has to be made in all three. Otherwise the date can run
// into the button, or the button can leave the cell.
constexpr int kPetCellPadding = 12;
constexpr int kPetThumbnailHeight = 185;
constexpr int kPetCellSpacing = 8;
constexpr int kPetTitleLines = 2;

QFont petTitleFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::subheadline, QFont::Medium); }
QFont petCaptionFont() { return NolvarisFonts::ui(BrowserPainting::TextStyle::caption); }

// From the top: padding 12, thumbnail 185, gap 8, two title lines, gap 8, the date, gap 8, the
// button (caption height plus 6), padding 12. The fixed parts come to 239 and the rest follows the
// fonts; the sum is rounded up so that a fraction does not cut the bottom.
int petCellHeight()
{
    const QFontMetricsF title(petTitleFont());
    const QFontMetricsF caption(petCaptionFont());
    return int(std::ceil(kPetCellPadding * 2 + kPetThumbnailHeight + kPetCellSpacing * 3 + title.lineSpacing() * kPetTitleLines
                         + caption.height() + caption.height() + 6));
}

// A pet in the sidebar: the paw, the name as typed, and how many photos were chosen for it.
class PetSidebarRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(200, 30); }

    // Takes the name from the display text and the photo count, already turned into text, from
    // Qt::UserRole + 1; refresh() writes both. The painter is shared with the other rows, so its
    // state is saved and restored around the drawing.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const NolvarisTheme theme = NolvarisTheme::of(option.widget->window());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 1, 0, -1);
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        // Selection is tested first, so a selected row under the mouse keeps its accent fill.
        if (selected)
            painter->fillPath(BrowserPainting::roundedPath(row, 6), NolvarisTheme::withOpacity(theme.accent, 0.22));
        else if (option.state.testFlag(QStyle::State_MouseOver))
            painter->fillPath(BrowserPainting::roundedPath(row, 6), NolvarisTheme::withOpacity(theme.primary, 0.05));
        BrowserPainting::drawSymbol(*painter, QStringLiteral("pawprint"), 14, selected ? theme.accent : theme.secondary,
                                    QPointF(row.left() + 16, row.center().y()), option.widget->devicePixelRatioF());
        const QString count = index.data(Qt::UserRole + 1).toString();
        const QFont font = NolvarisFonts::ui(13);
        const double countWidth = QFontMetricsF(font).horizontalAdvance(count);
        painter->setFont(font);
        painter->setPen(theme.secondary);
        painter->drawText(QRectF(row.right() - 10 - countWidth, row.top(), countWidth + 1, row.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, count);
        painter->setPen(theme.primary);
        // The name ends 8 before the count. In a row 229 wide with a count 14 wide, the name runs
        // from 32 to 197 and the count starts at 229 - 10 - 14 = 205. A longer name is elided to
        // that width.
        const QRectF name(row.left() + 32, row.top(), row.width() - 32 - 18 - countWidth, row.height());
        painter->drawText(name, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetricsF(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));
        painter->restore();
    }
};

// Plain text format matters because labels made here also show pet names: a name typed as
// "<b>Rex</b>" appears with its brackets instead of being read as markup.
QLabel *petLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The memories of the store; the store must outlive the model.
NolvarisPetTimelineModel::Items storeItems(const VeskStore &store)
{
    return [&store] { return store.items(); };
}

} // namespace

// The delegated constructor has built the widgets by the time the signal is connected, so
// refresh() finds them in place. From then on a change in the store reaches the sidebar, the
// header and the grid.
NolvarisPetTimelineView::NolvarisPetTimelineView(VeskStore &store, QWidget *parent)
    : NolvarisPetTimelineView(Services{storeItems(store), nullptr, nullptr}, parent)
{
    connect(&store, &VeskStore::itemsChanged, this, &NolvarisPetTimelineView::refresh);
}

// Without a cache in `services` the shared one is used. m_cache is declared before m_pets and so
// is initialised first, which the model relies on since it receives the pointer. Nothing is loaded
// here; the pets are read in showEvent().
NolvarisPetTimelineView::NolvarisPetTimelineView(Services services, QWidget *parent)
    : QDialog(parent), m_cache(services.cache ? services.cache : &VeskTimelineMediaCache::shared()),
      m_pets(std::move(services.items), services.defaults, m_cache)
{
    build();
}

NolvarisPetTimelineView::~NolvarisPetTimelineView() = default;

// Defined here because the header only forward-declares QMessageBox, and getting the raw pointer
// out of a QPointer needs the complete type. The result is null before the first question and
// again once the box has been deleted.
QMessageBox *NolvarisPetTimelineView::removalConfirmation() const
{
    return m_removal;
}

// Out of line for the same reason as removalConfirmation(), and null while no chooser exists.
timelines::PetPhotoChooser *NolvarisPetTimelineView::photoChooser() const
{
    return m_chooser;
}

// The result is relative to the cell's top left corner, so callers either pass positions in cell
// coordinates or translate the rectangle, as paintCell() does. The width is that of the text plus
// 4, limited to the space between the paddings: at most 176 in a cell 200 wide.
QRectF NolvarisPetTimelineView::removeButtonRect(const QSizeF &cellSize)
{
    const QFontMetricsF title(petTitleFont());
    const QFontMetricsF caption(petCaptionFont());
    const double top = kPetCellPadding + kPetThumbnailHeight + kPetCellSpacing * 3 + title.lineSpacing() * kPetTitleLines
                       + caption.height();
    const double width = caption.horizontalAdvance(QStringLiteral("Remove from Timeline")) + 4;
    return QRectF(kPetCellPadding, top, std::min(width, cellSize.width() - 2 * kPetCellPadding), caption.height() + 6);
}

// Called once, from the constructor. Selection, title text and grid count are left to refresh(),
// which needs the widgets created here to exist.
void NolvarisPetTimelineView::build()
{
    setObjectName(QStringLiteral("PetTimelinesWindow"));
    setWindowTitle(QStringLiteral("Pets"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1060, 760);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new QWidget(this);
    sidebar->setFixedWidth(sidebarWidth);
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(18, 18, 18, 18);
    side->setSpacing(12);
    auto *sideHeader = new QHBoxLayout();
    sideHeader->addWidget(petLabel(QStringLiteral("Pets"), NolvarisFonts::ui(17, QFont::Bold), sidebar));
    sideHeader->addStretch(1);
    m_add = new NolvarisButton(QString(), QStringLiteral("plus"), NolvarisButton::Style::borderless,
                               NolvarisButton::Size::regular, sidebar);
    m_add->setSymbolSize(15);
    m_add->setToolTip(QStringLiteral("Name a pet"));
    m_add->setAccessibleName(QStringLiteral("Name a pet"));
    sideHeader->addWidget(m_add);
    side->addLayout(sideHeader);
    QLabel *intro = PaletteWidgets::secondaryLabel(
        QStringLiteral("Name a pet, confirm their photos, and watch their story unfold."), NolvarisFonts::ui(10), sidebar);
    intro->setWordWrap(true);
    side->addWidget(intro);
    m_sidebar = new QListWidget(sidebar);
    m_sidebar->setObjectName(QStringLiteral("PetList"));
    m_sidebar->setItemDelegate(new PetSidebarRowDelegate(m_sidebar));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setMouseTracking(true);
    m_sidebar->viewport()->setAutoFillBackground(false);
    m_sidebar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->addWidget(m_sidebar, 1);
    m_remove = new NolvarisButton(QStringLiteral("Remove Pet\u2026"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, sidebar);
    m_remove->setDestructive(true);
    side->addWidget(m_remove, 0, Qt::AlignLeft);
    row->addWidget(sidebar);

    auto *divider = new ThemedWidgets::Divider(1.0, this);
    // The divider under the header lies flat; this one gets its height limits lifted and its width
    // fixed at 1, so that it stands between the two columns.
    divider->setMinimumHeight(0);
    divider->setMaximumHeight(QWIDGETSIZE_MAX);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    auto *detail = new QWidget(this);
    auto *column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(10);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(3);
    m_title = petLabel(QString(), NolvarisFonts::ui(17, QFont::Bold), detail);
    m_subtitle = PaletteWidgets::secondaryLabel(QString(), NolvarisFonts::ui(10), detail);
    // The subtitle label comes from another helper than petLabel(), so its plain text format is
    // set separately.
    m_subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_choose = new NolvarisButton(QStringLiteral("Choose Photos\u2026"), QString(), NolvarisButton::Style::prominent,
                                  NolvarisButton::Size::regular, detail);
    m_done = new NolvarisButton(QStringLiteral("Done"), QString(), NolvarisButton::Style::bordered,
                                NolvarisButton::Size::regular, detail);
    header->addWidget(m_choose);
    header->addWidget(m_done);
    column->addLayout(header);
    column->addWidget(new ThemedWidgets::Divider(1.0, detail));

    m_content = new QStackedWidget(detail);
    m_empty = new PaletteWidgets::UnavailableView(QStringLiteral("pawprint"), QStringLiteral("Your Pets"), QString(),
                                                  m_content);
    timelines::TimelinePhotoGrid::Metrics metrics;
    metrics.minimumWidth = 200;
    metrics.maximumWidth = 280;
    metrics.columnSpacing = 16;
    metrics.rowSpacing = 16;
    metrics.padding = QMargins(20, 20, 20, 20);
    metrics.cellHeight = petCellHeight();
    // The grid knows nothing about pets: it calls back with an index and a rectangle, and the
    // hover state is worked out here by testing the pointer, when there is one, against the
    // button's place inside the cell.
    m_grid = new timelines::TimelinePhotoGrid(
        metrics, *m_cache,
        [this](QPainter &painter, int index, const QRectF &cell, const timelines::TimelinePhotoGrid::CellState &state) {
            paintCell(painter, index, cell,
                      state.pointer && removeButtonRect(cell.size()).contains(*state.pointer));
        },
        m_content);
    m_grid->setObjectName(QStringLiteral("PetPhotoGrid"));
    m_content->addWidget(m_empty);
    m_content->addWidget(m_grid);
    column->addWidget(m_content, 1);
    row->addWidget(detail, 1);

    connect(m_add, &QAbstractButton::clicked, this, &NolvarisPetTimelineView::beginAddingPet);
    connect(m_remove, &QAbstractButton::clicked, this, &NolvarisPetTimelineView::confirmRemovingPet);
    connect(m_choose, &QAbstractButton::clicked, this, &NolvarisPetTimelineView::openPhotoChooser);
    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    // refresh() selects and clears rows itself, which raises this signal too. Without the
    // m_following check, clearing the list would store an empty selection in the model and start a
    // second refresh() inside the first.
    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        if (m_following)
            return;
        const QList<QListWidgetItem *> chosen = m_sidebar->selectedItems();
        selectPet(chosen.isEmpty() ? std::optional<QUuid>() : std::optional<QUuid>(chosen.first()->data(Qt::UserRole).toUuid()));
    });
    // Only the "Remove from Timeline" text reacts; a click elsewhere in the cell does nothing. The
    // index is checked against m_shown before it is used.
    connect(m_grid, &timelines::TimelinePhotoGrid::cellClicked, this, [this](int index, const QPointF &position) {
        if (index >= m_shown.size() || !removeButtonRect(m_grid->cellRect(index).size()).contains(position))
            return;
        // The photos in m_shown come from selectedPetPhotos(), so toggling one of them takes it
        // out of the selected pet's set.
        m_pets.togglePhoto(m_shown.at(index));
        refresh();
    });
}

// An empty id means that no pet is selected; refresh() then hides the remove and choose buttons
// and shows the introduction.
void NolvarisPetTimelineView::selectPet(const std::optional<QUuid> &id)
{
    m_pets.selectedID = id;
    refresh();
}

// Can be called at any time after build(). It reads the whole state from m_pets again, so callers
// need not say what has changed.
void NolvarisPetTimelineView::refresh()
{
    m_following = true;
    // The sidebar: one row per pet, in creation order, with the size of its set.
    bool sameRows = m_sidebar->count() == m_pets.pets.size();
    // The loop stops at the first difference, and does not run when the counts differ, so item()
    // is not asked for a row beyond the end.
    for (qsizetype i = 0; sameRows && i < m_pets.pets.size(); ++i)
        sameRows = m_sidebar->item(int(i))->data(Qt::UserRole).toUuid() == m_pets.pets[i].id;
    // Rows are rebuilt only when the ids or their order differ: going from pets A, B to A, B, C
    // clears the list, while a new photo count for B leaves the rows standing. New rows get just
    // the name and id here; the loop below fills in the rest.
    if (!sameRows) {
        m_sidebar->clear();
        for (const NolvarisPet &pet : m_pets.pets) {
            auto *item = new QListWidgetItem(pet.name, m_sidebar);
            item->setData(Qt::UserRole, pet.id);
        }
    }
    for (qsizetype i = 0; i < m_pets.pets.size(); ++i) {
        QListWidgetItem *item = m_sidebar->item(int(i));
        item->setText(m_pets.pets[i].name);
        item->setData(Qt::UserRole + 1, QString::number(m_pets.pets[i].photoIDs.size()));
        // With no selected id the comparison is false for each pet, so the rows end up deselected.
        item->setSelected(m_pets.selectedID == m_pets.pets[i].id);
    }
    // Selections made from here on are the user's and must reach the model again.
    m_following = false;

    const std::optional<qsizetype> index = m_pets.selectedPetIndex();
    m_remove->setVisible(index.has_value());
    m_choose->setVisible(index.has_value());
    // Set before the grid learns its new count, so that the indexes it paints and the list they
    // point into belong together.
    m_shown = m_pets.selectedPetPhotos();
    if (index) {
        m_title->setText(m_pets.pets[*index].name);
        m_subtitle->setText(QString::number(m_shown.size()) + QStringLiteral(" confirmed photos \u00b7 Oldest to newest"));
    } else {
        m_title->setText(QStringLiteral("Pet Timelines"));
        m_subtitle->setText(QStringLiteral("Create a pet to get started."));
    }
    // One widget serves both empty states, with its text exchanged: no pet selected, or a selected
    // pet without photos.
    if (!index) {
        m_empty->setContent(QStringLiteral("pawprint"), QStringLiteral("Your Pets"),
                            QStringLiteral("Create a pet, then choose the photos that belong to them."));
        m_content->setCurrentWidget(m_empty);
    } else if (m_shown.isEmpty()) {
        m_empty->setContent(QStringLiteral("photo.on.rectangle"), QStringLiteral("No Photos Yet"),
                            QStringLiteral("Choose photos to begin this pet\u2019s timeline."));
        m_content->setCurrentWidget(m_empty);
    } else {
        m_content->setCurrentWidget(m_grid);
    }
    // Also set to 0 when the grid is hidden behind an empty state, so that it keeps no cells of
    // the pet shown before.
    m_grid->setCount(int(m_shown.size()));
    // An open chooser shows the same pet and has to follow changes made in this window or in the
    // store.
    if (m_chooser)
        m_chooser->refresh();
}

// Returns the view only while it is the visible page, so a null result tells the caller that the
// grid is showing.
PaletteWidgets::UnavailableView *NolvarisPetTimelineView::emptyState() const
{
    return m_content->currentWidget() == m_empty ? m_empty : nullptr;
}

void NolvarisPetTimelineView::paintCell(QPainter &painter, int index, const QRectF &cell, bool buttonHovered)
{
    // A paint may arrive for an index that m_shown no longer has; such a cell stays blank.
    if (index >= m_shown.size())
        return;
    const VeskItem &item = m_shown.at(index);
    const NolvarisTheme theme = NolvarisTheme::of(window());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(BrowserPainting::roundedPath(cell, 13), NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.06 : 0.045));
    const QRectF content = cell.adjusted(kPetCellPadding, kPetCellPadding, -kPetCellPadding, -kPetCellPadding);
    const QRectF thumbnail(content.left(), content.top(), content.width(), kPetThumbnailHeight);
    m_grid->paintThumbnail(painter, item.filePath, thumbnail, theme.primary);

    double y = thumbnail.bottom() + kPetCellSpacing;
    const QFont title = petTitleFont();
    const double titleLine = QFontMetricsF(title).lineSpacing();
    painter.setFont(title);
    painter.setPen(theme.primary);
    for (const QString &line : timelines::wrappedTextLines(item.title, title, content.width(), kPetTitleLines)) {
        painter.drawText(QRectF(content.left(), y, content.width(), titleLine), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleLine;
    }
    const QFont caption = petCaptionFont();
    const double captionHeight = QFontMetricsF(caption).height();
    // Measured from the thumbnail and not from the last title line drawn, so a one-line title
    // leaves its second line empty and the dates in a row of cells stay level.
    y = thumbnail.bottom() + kPetCellSpacing * 2 + titleLine * kPetTitleLines;
    // When no capture date is known, the day the memory was created stands in for it.
    const QDateTime date = m_cache->captureDate(item).value_or(item.createdAt);
    painter.setFont(caption);
    painter.setPen(theme.secondary);
    painter.drawText(QRectF(content.left(), y, content.width(), captionHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     LocalizedText::abbreviatedDate(date));
    const QRectF button = removeButtonRect(cell.size()).translated(cell.topLeft());
    painter.setPen(buttonHovered ? theme.primary : theme.secondary);
    painter.drawText(button, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Remove from Timeline"));
}

// Returns at once after opening the prompt; the pet is created later, in the handler for finished.
// A second call while the prompt exists does nothing.
void NolvarisPetTimelineView::beginAddingPet()
{
    if (m_namePrompt)
        return;
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("NameAPetPrompt"));
    dialog->setWindowTitle(QStringLiteral("Name a Pet"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    column->addWidget(petLabel(QStringLiteral("Name a Pet"), NolvarisFonts::ui(15, QFont::Bold), dialog));
    QLabel *message = PaletteWidgets::secondaryLabel(
        QStringLiteral("You can create a separate timeline for each animal."), NolvarisFonts::ui(13), dialog);
    message->setMinimumWidth(320);
    column->addWidget(message);
    // The text is given before textChanged is connected, since it comes from m_pets.newName and
    // need not be written back.
    auto *field = new QLineEdit(m_pets.newName, dialog);
    field->setObjectName(QStringLiteral("PetNameField"));
    field->setPlaceholderText(QStringLiteral("Pet\u2019s name"));
    field->setMinimumHeight(30);
    column->addWidget(field);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, dialog);
    auto *create = new NolvarisButton(QStringLiteral("Create"), QString(), NolvarisButton::Style::prominent,
                                      NolvarisButton::Size::regular, dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    create->setObjectName(QStringLiteral("CreateButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(create);
    column->addLayout(buttons);
    // Keeps the model's newName equal to the field while the user types. createPet() is passed no
    // name, so accepting the dialog depends on this connection.
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_pets.newName = text; });
    connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    connect(create, &QAbstractButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    // Return, Create, Cancel and closing the window all end here. Cancelling clears the typed
    // name, so the next prompt does not open with it.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        if (result == QDialog::Accepted)
            m_pets.createPet();
        else
            m_pets.newName.clear();
        refresh();
    });
    // A QPointer, so it turns null when the dialog deletes itself on closing, and the next prompt
    // can open.
    m_namePrompt = dialog;
    dialog->open();
    field->setFocus();
}

// Needs a selected pet and no question already open. Cancel is the default button, so pressing
// Return keeps the pet.
void NolvarisPetTimelineView::confirmRemovingPet()
{
    if (!m_pets.selectedPetIndex() || m_removal)
        return;
    QMessageBox *box = NolvarisPrompts::messageBox(QMessageBox::Warning, QStringLiteral("Remove this pet timeline?"),
                                                   QStringLiteral("The pet\u2019s photos remain safely in NOLVARIS."),
                                                   300, this);
    box->setObjectName(QStringLiteral("RemovePetConfirmation"));
    QPushButton *remove = box->addButton(QStringLiteral("Remove Timeline"), QMessageBox::DestructiveRole);
    NolvarisPrompts::markDestructive(remove);
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The clicked button is compared because the result code is not meaningful for buttons added
    // with a text of their own. removeSelectedPet() acts on the selection at the time of the
    // answer; the window-modal box keeps the user from changing it meanwhile.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        if (box->clickedButton() == remove) {
            m_pets.removeSelectedPet();
            refresh();
        }
    });
    m_removal = box;
    box->open();
}

// The chooser works on the selected pet, so it is not opened without one. It deletes itself on
// closing, which empties m_chooser and lets the next call open a new one.
void NolvarisPetTimelineView::openPhotoChooser()
{
    if (m_chooser || !m_pets.selectedPetIndex())
        return;
    auto *chooser = new timelines::PetPhotoChooser(*this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser = chooser;
    chooser->open();
}

void NolvarisPetTimelineView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Read each time the window comes on screen; a pet already selected stays selected.
    m_pets.loadPets();
    // The constructor leaves the widgets empty, so this call is what first puts the loaded pets on
    // screen.
    refresh();
}
