/*
 * Builds the preview of an activity memory as one column of widgets, cleared and made anew
 * whenever the item, the package data or the palette changes. The package is read on a pool at the
 * first show, unless data from a finished load is handed over before, and its arrival replaces the
 * loading line. Timeline rows or photo tiles then follow in batches, and the load is announced
 * once the last of them stands. Two counters guard these asynchronous steps: one turns away the
 * answers of superseded loads, the other stops the batches of superseded builds. Edits go through
 * a window-modal sheet, which closes only after a successful save.
 */
#include "phone/views/VeskActivityPreview.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "capture/CaptureText.h"
#include "phone/ActivityTexts.h"
#include "phone/views/ActivityMediaViews.h"
#include "phone/views/ActivityTimelineEventRow.h"
#include "platform/Async.h"
#include "preview/views/PreviewSheets.h"
#include "ui/ThemedWidgets.h"
#include "store/VeskStore.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <utility>

namespace {

constexpr double activityPreviewCaption = 10;
constexpr double activityPreviewCaption2 = 10;
constexpr double activityPreviewSubheadline = 11;

// The photo grid: as many columns of 118 to 190 points as the width holds, 8 points apart, centred.
class ActivityPhotoGrid : public QWidget
{
public:
    // The count is the number of photos to come, not of tiles present. It is fixed here so that
    // the height can be worked out before the first tile exists.
    ActivityPhotoGrid(qsizetype count, QWidget *parent) : QWidget(parent), m_count(count)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Tiles take their cells in the order they are added, so the caller has to add them in the
    // photos' order.
    void addTile(const QString &photo)
    {
        auto *tile = new ActivityPhotoTile(photo, this);
        m_tiles << tile;
        placeTiles();
        // A child made after its parent was shown stays hidden until it is shown itself, and tiles
        // usually arrive that late.
        tile->show();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The height is the whole grid's from the start, so the column does not move as tiles arrive.
        const int columns = columnCount(width);
        // Rounds up, so a part-filled last row counts: 7 photos in 3 columns give (7 + 2) / 3 = 3
        // rows.
        const int rows = int((m_count + columns - 1) / columns);
        // Without the test an empty grid would come out at minus one gap, a height of -8.
        return rows ? rows * tileHeight() + (rows - 1) * spacing : 0;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    QSize minimumSizeHint() const override { return {minimumTile, heightForWidth(minimumTile)}; }

protected:
    void resizeEvent(QResizeEvent *) override { placeTiles(); }

private:
    // Sets every tile's place again from the current width. At 300 wide there are 2 columns, each
    // tile is (300 - 8) / 2 = 146 wide and the row fills the width exactly.
    void placeTiles()
    {
        const int columns = columnCount(width());
        // The upper limit only takes hold with a single column: at 240 wide the lone tile stops at
        // 190 and 25 points stay free on its left. From 244 on a second column fits and the tiles
        // are narrower than the limit.
        const int tile = std::min(maximumTile, (width() - (columns - 1) * spacing) / columns);
        const int used = columns * tile + (columns - 1) * spacing;
        const int left = (width() - used) / 2;
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            const int column = int(i % columns);
            const int row = int(i / columns);
            m_tiles.at(i)->setGeometry(left + column * (tile + spacing), row * (tileHeight() + spacing), tile, tileHeight());
        }
    }

    static constexpr int minimumTile = 118;
    static constexpr int maximumTile = 190;
    static constexpr int spacing = 8;
    // The height does not depend on the tile's width, which lets heightForWidth work from the
    // number of rows alone.
    static int tileHeight() { return ActivityPhotoTile::preferredHeight(); }
    // n columns need only n - 1 gaps, so one gap is added to the width before dividing: 243 gives
    // 251 / 126 = 1 column, 244 gives 252 / 126 = 2. At least one column is returned, since both
    // callers divide by the result and a grid not yet laid out may have no width.
    static int columnCount(int width) { return std::max(1, (width + spacing) / (minimumTile + spacing)); }

    qsizetype m_count;
    QList<ActivityPhotoTile *> m_tiles;
};

// A card painted as a rounded rectangle with an optional outline.
QWidget *activityCard(double radius, const QColor &fill, const QColor &stroke, QWidget *parent)
{
    return new ThemedWidgets::RoundedPanel(radius, fill, stroke, parent);
}

// The labels belong to `parent`, but the returned row belongs to no layout yet: the caller has to
// add it to its own. The stretch pushes whatever is added later to the right edge, and an empty
// count leaves its label out.
QHBoxLayout *activitySectionHeader(const QString &title, const QString &count, QWidget *parent)
{
    const NolvarisTheme theme = NolvarisTheme::of(parent);
    auto *row = new QHBoxLayout();
    row->addWidget(ThemedWidgets::textLabel(title, NolvarisFonts::ui(activityPreviewCaption2, QFont::DemiBold),
                                            theme.tertiary, parent));
    row->addStretch(1);
    if (!count.isEmpty()) {
        auto *label = ThemedWidgets::textLabel(count, NolvarisFonts::ui(activityPreviewCaption2), theme.tertiary,
                                               parent);
        label->setObjectName(QStringLiteral("ActivitySectionCount"));
        row->addWidget(label);
    }
    return row;
}

} // namespace

// --- Edit sheet ---

ActivityEditSheet::ActivityEditSheet(const QString &titleDraft, const QString &notesDraft, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("EditActivitySheet"));
    setWindowTitle(QStringLiteral("Edit Activity"));
    setMinimumSize(440, 370);
    const NolvarisTheme theme = NolvarisTheme::of(parent ? parent : this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(ThemedWidgets::textLabel(QStringLiteral("Activity Name"), NolvarisFonts::ui(16, QFont::DemiBold),
                                               theme.primary, this));
    m_name = new QLineEdit(titleDraft, this);
    m_name->setObjectName(QStringLiteral("ActivityNameField"));
    m_name->setPlaceholderText(QStringLiteral("Activity Name"));
    m_name->setFont(NolvarisFonts::ui(16));
    m_name->setMinimumHeight(34);
    column->addWidget(m_name);
    column->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Notes"), NolvarisFonts::ui(16, QFont::DemiBold), theme.primary, this));
    // The helper makes the editor and both buttons; the sheet keeps the pointers for its accessors
    // and for the connections below.
    const preview::SheetNotesBlock block = preview::addSheetNotesBlock(
        this, column, notesDraft, 200, QStringLiteral("The session timeline and original attachments are preserved."));
    m_notes = block.editor;
    m_notes->setObjectName(QStringLiteral("ActivityNotesEditor"));
    m_cancel = block.cancel;
    m_save = block.save;
    const auto follow = [this] { m_save->setEnabled(phone::canSaveActivityEdits(m_name->text())); };
    connect(m_name, &QLineEdit::textChanged, this, follow);
    // textChanged does not fire for the text the field was constructed with, so the button's first
    // state is set by hand.
    follow();
    // The sheet stores nothing and does not close itself on Save. It only reports the request, and
    // the preview accepts the sheet when the save went through.
    connect(m_save, &QAbstractButton::clicked, this, &ActivityEditSheet::saveRequested);
    // Return in the name field presses Save while it is enabled.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (m_save->isEnabled())
            Q_EMIT saveRequested();
    });
    m_name->setFocus();
}

// --- Preview ---

VeskActivityPreview::VeskActivityPreview(VeskStore &store, const VeskItem &item, Clock &clock, QWidget *parent)
    : QWidget(parent), m_store(store), m_clock(clock), m_item(item)
{
    setObjectName(QStringLiteral("VeskActivityPreview"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 4, 0);
    m_column->setSpacing(14);
    // Nothing is loaded yet, so this first build shows the header, the notes and the loading line.
    // Reading waits for showEvent, which leaves time to adopt data before.
    rebuild();
}

// Runs on every show, yet only the first can start a load. Adopted data or a load begun by setItem
// sets the same flag, so the package is not read a second time.
void VeskActivityPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The package is read when the preview first comes on screen; the loading line shows already.
    if (!m_loadStarted)
        loadPackage(true);
}

void VeskActivityPreview::setItem(const VeskItem &item)
{
    // Compared before m_item is overwritten; afterwards the two ids would always match and another
    // memory would keep the old package data.
    const bool another = item.id != m_item.id;
    m_item = item;
    if (another)
        loadPackage();
    else
        rebuild();
}

// The data is not checked against the item here. The caller must make sure that both belong to the
// same memory, as setupPhoneViews does by comparing ids.
void VeskActivityPreview::adoptPackageData(const VeskActivityPackageData &data)
{
    m_loadStarted = true;
    // A load may still be under way; raising the number makes its answer stale, so it cannot
    // replace the adopted data.
    ++m_loadGeneration;
    m_loadedPackageData = data;
    m_packageLoaded = true;
    // Adopted data is no new load, so packageLoadFinished is not emitted for it.
    m_announceWhenBuilt = false;
    rebuild();
}

// Resets the state of the previous load, then reads on the pool and continues in the answer on
// this object. `loadingShown` spares a rebuild that would only produce the same loading line
// again.
void VeskActivityPreview::loadPackage(bool loadingShown)
{
    m_loadStarted = true;
    const quint64 generation = ++m_loadGeneration;
    m_packageLoaded = false;
    m_announceWhenBuilt = false;
    // Emptied at once, so that the facts and photos of the earlier memory do not stand under the
    // new one while it loads.
    m_loadedPackageData = VeskActivityPackageData::empty();
    // An item without a file has nothing to wait for: it counts as loaded with empty data, and no
    // signal is emitted.
    if (!m_item.filePath) {
        m_packageLoaded = true;
        rebuild();
        return;
    }
    if (!loadingShown)
        rebuild();
    // The worker gets its own copy of the path, because m_item may be replaced on the main thread
    // while the package is being read.
    Async::run(
        Pool::Shared, this, [path = *m_item.filePath] { return VeskActivityPackageData::load(path); },
        [this, generation](const VeskActivityPackageData &data) {
            // An answer for an earlier memory is dropped.
            if (generation != m_loadGeneration)
                return;
            m_loadedPackageData = data;
            m_packageLoaded = true;
            // Set before the rebuild, since a package without rows or photos finishes its build,
            // and announces it, within that very call.
            m_announceWhenBuilt = true;
            rebuild();
        });
}

// Both the notes section and the edit draft take their text from here, so the sheet opens with the
// same notes the preview shows.
QString VeskActivityPreview::activityNotes() const
{
    return phone::activityNotes(m_item.note, m_loadedPackageData.manifest);
}

// With a sheet already open only the drafts are reset. Its fields keep what was typed, and saving
// or closing copies them into the drafts again.
void VeskActivityPreview::beginActivityEdit()
{
    m_activityNotesDraft = activityNotes();
    m_activityTitleDraft = m_item.title;
    if (m_sheet)
        return;
    m_sheet = new ActivityEditSheet(m_activityTitleDraft, m_activityNotesDraft, this);
    connect(m_sheet, &ActivityEditSheet::saveRequested, this, &VeskActivityPreview::saveActivityEdits);
    // Any way out keeps what was typed for the next look, never for the next opening.
    connect(m_sheet, &QDialog::finished, this, [this] {
        if (m_sheet) {
            m_activityTitleDraft = m_sheet->nameField()->text();
            m_activityNotesDraft = m_sheet->notesEditor()->toPlainText();
        }
    });
    // Once the closed sheet is deleted, the QPointer m_sheet turns null by itself. That is what
    // lets the next edit create a new sheet and ends showingActivityNotesEditor.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // Returns at once instead of waiting for the sheet; the outcome arrives through the two
    // connections above.
    m_sheet->open();
}

// Copies the fields into the drafts and saves them under the item's id. If the save fails, the
// sheet stays open with the text still in it.
void VeskActivityPreview::saveActivityEdits()
{
    if (!m_sheet)
        return;
    m_activityTitleDraft = m_sheet->nameField()->text();
    m_activityNotesDraft = m_sheet->notesEditor()->toPlainText();
    // Held in a local, because the save may end with this preview replaced. Should the sheet be
    // gone by then, the pointer is null and accept is skipped.
    QPointer<ActivityEditSheet> sheet = m_sheet;
    if (phone::saveActivityEdits(m_store, m_item.id, m_activityTitleDraft, m_activityNotesDraft) && sheet)
        sheet->accept();
}

void VeskActivityPreview::showPackage()
{
    if (m_item.filePath)
        phone::openPackageFile(*m_item.filePath);
}

// The widgets take their colours from the theme when they are made, so a new palette needs new
// widgets. The loaded data is kept and the package is not read again.
void VeskActivityPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void VeskActivityPreview::rebuild()
{
    // Raised before the column is cleared: batches still pending hold plain pointers into the old
    // widgets and must find themselves outdated before they add another row.
    ++m_buildGeneration;
    m_buildingRows = false;
    phone::clearColumn(m_column);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    m_column->addWidget(ThemedWidgets::textLabel(
        QStringLiteral("Activity"), NolvarisFonts::ui(activityPreviewCaption, QFont::DemiBold), theme.tertiary, this));
    m_column->addWidget(makeHeaderCard());
    if (!m_packageLoaded) {
        auto *loading = new QWidget(this);
        loading->setObjectName(QStringLiteral("ActivityLoading"));
        auto *row = new QHBoxLayout(loading);
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(7);
        row->addWidget(new phone::ActivitySpinner(loading));
        row->addWidget(ThemedWidgets::textLabel(QStringLiteral("Loading activity\u2026"),
                                                NolvarisFonts::ui(activityPreviewCaption), theme.tertiary, loading));
        row->addStretch(1);
        m_column->addWidget(loading);
    }
    // The manifest is tested here because makeFactsCard dereferences it unchecked.
    if (m_loadedPackageData.manifest)
        m_column->addWidget(makeFactsCard());
    m_column->addWidget(makeNotesSection());
    // The photos are a fallback: they appear only when the package yields no timeline, so at most
    // one of the two sections runs batches.
    if (QWidget *timeline = makeTimelineSection())
        m_column->addWidget(timeline);
    else if (QWidget *photos = makePhotoSection())
        m_column->addWidget(photos);
    if (QWidget *package = makePackageRow())
        m_column->addWidget(package);
    // If neither section started batches, nothing else would end the build, so it is ended here.
    // This also happens while the package is loading, when there is nothing to announce yet.
    if (!m_buildingRows)
        rowsBuilt();
}

// The flag is cleared before the signal goes out, so one load is announced once and later rebuilds
// stay silent. A palette change halfway through leaves the flag set, and the build that replaces
// the old one announces instead.
void VeskActivityPreview::rowsBuilt()
{
    m_buildingRows = false;
    if (std::exchange(m_announceWhenBuilt, false))
        Q_EMIT packageLoadFinished();
}

// The texts are fixed and need neither the item nor the package, so the card is complete from the
// first build on.
QWidget *VeskActivityPreview::makeHeaderCard()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QWidget *card = activityCard(12, NolvarisTheme::withOpacity(theme.accent, 0.055), Qt::transparent, this);
    card->setObjectName(QStringLiteral("ActivityHeaderCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("figure.walk.motion"), 22, theme.accent, card));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(ThemedWidgets::textLabel(QStringLiteral("Received from NOLVARIS Mobile"),
                                        NolvarisFonts::ui(activityPreviewSubheadline, QFont::DemiBold), theme.primary, card));
    texts->addWidget(ThemedWidgets::textLabel(QStringLiteral("One session, preserved as one memory."),
                                              NolvarisFonts::ui(activityPreviewCaption), theme.secondary, card));
    row->addLayout(texts, 1);
    return card;
}

QWidget *VeskActivityPreview::makeFactsCard()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const VeskActivityManifest &manifest = *m_loadedPackageData.manifest;
    QWidget *card = activityCard(11, NolvarisTheme::withOpacity(theme.primary, 0.025),
                                 NolvarisTheme::withOpacity(theme.primary, 0.055), this);
    card->setObjectName(QStringLiteral("ActivityFactsCard"));
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(11, 0, 11, 0);
    grid->setHorizontalSpacing(12);
    // The gaps come from the labels' own margins instead: 7 below one fact and 7 above the next
    // make 14 between them.
    grid->setVerticalSpacing(0);
    // The manifest's own count wins, even when it is 0. Without one the media files found are
    // counted, so 4 files show as 4.
    const qint64 captured = manifest.captureCount ? *manifest.captureCount : m_loadedPackageData.mediaURLs.size();
    const std::pair<QString, std::optional<QString>> facts[] = {
        {QStringLiteral("Type"), manifest.activityType},
        {QStringLiteral("Started"), phone::formattedActivityDate(manifest.startedAt)},
        {QStringLiteral("Finished"), phone::formattedActivityDate(manifest.endedAt)},
        {QStringLiteral("Captured"), phone::countText(captured)},
        {QStringLiteral("Location"), manifest.locationSummary},
    };
    int line = 0;
    for (const auto &[label, value] : facts) {
        // Only the test for emptiness trims: the value shows as written.
        if (!value || CaptureText::trimmed(*value).isEmpty())
            continue;
        auto *name = ThemedWidgets::textLabel(label, NolvarisFonts::ui(11.5, QFont::DemiBold), theme.tertiary, card);
        name->setFixedWidth(62);
        name->setContentsMargins(0, 7, 0, 7);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *text = ThemedWidgets::textLabel(*value, NolvarisFonts::ui(12), theme.secondary, card);
        text->setObjectName(QStringLiteral("ActivityFact") + label);
        text->setWordWrap(true);
        text->setContentsMargins(0, 7, 0, 7);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, line, 0, Qt::AlignTop);
        grid->addWidget(text, line, 1, Qt::AlignTop);
        ++line;
    }
    // The value column takes the spare width, so long values such as a location wrap there while
    // the names keep their 62.
    grid->setColumnStretch(1, 1);
    return card;
}

QWidget *VeskActivityPreview::makeNotesSection()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("ActivityNotes"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    // No count is passed, so the Edit button added below is the only thing behind the stretch and
    // sits at the right edge.
    auto *header = activitySectionHeader(QStringLiteral("Notes"), QString(), section);
    auto *edit = new NolvarisButton(QStringLiteral("Edit"), QStringLiteral("pencil"), NolvarisButton::Style::borderless,
                                    NolvarisButton::Size::small, section);
    edit->setObjectName(QStringLiteral("ActivityEditButton"));
    edit->setToolTip(QStringLiteral("Edit activity notes"));
    connect(edit, &QAbstractButton::clicked, this, &VeskActivityPreview::beginActivityEdit);
    header->addWidget(edit);
    column->addLayout(header);
    const QString notes = activityNotes();
    if (!notes.isEmpty()) {
        auto *text = new ThemedWidgets::FittedText(notes, NolvarisFonts::ui(12.5), theme.secondary, section);
        text->setObjectName(QStringLiteral("ActivityNotesText"));
        column->addWidget(text);
    } else {
        auto *placeholder = ThemedWidgets::textLabel(
            QStringLiteral("Add a note\u2026"), NolvarisFonts::ui(activityPreviewCaption), theme.tertiary, section);
        placeholder->setObjectName(QStringLiteral("ActivityNotesPlaceholder"));
        column->addWidget(placeholder);
    }
    return section;
}

QWidget *VeskActivityPreview::makeTimelineSection()
{
    const VeskActivityPackageData &data = m_loadedPackageData;
    // Each row needs the package's location to find its files, so events without one count as no
    // timeline. The test comes before any widget is made, and the null result sends rebuild on to
    // the photos.
    if (!data.manifest || !data.manifest->events || data.manifest->events->isEmpty() || !data.packageURL)
        return nullptr;
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("ActivityTimeline"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    column->addLayout(activitySectionHeader(QStringLiteral("Timeline"), phone::countText(data.manifest->events->size()), section));
    auto *rows = new QVBoxLayout();
    rows->setSpacing(8);
    column->addLayout(rows);
    // The rows come a few per turn; a later build drops what is left of this one.
    m_buildingRows = true;
    // Kept by value, so the check compares this build's number with whatever number is current
    // when a batch's turn comes.
    const quint64 build = m_buildGeneration;
    // The events and the package location are copied into the callback, since the loaded data can
    // be replaced between two turns. The layout and section pointers hold as long as the build is
    // current, because clearing the column starts with a new number.
    phone::buildInBatches(
        this, int(data.manifest->events->size()), [this, build] { return build == m_buildGeneration; },
        [this, rows, section, events = *data.manifest->events, package = *data.packageURL](int i) {
            rows->addWidget(new ActivityTimelineEventRow(events.at(i), package, m_clock, section));
        },
        [this] { rowsBuilt(); });
    return section;
}

QWidget *VeskActivityPreview::makePhotoSection()
{
    const QStringList &photos = m_loadedPackageData.mediaURLs;
    if (photos.isEmpty())
        return nullptr;
    auto *section = new QWidget(this);
    section->setObjectName(QStringLiteral("ActivityPhotos"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addLayout(activitySectionHeader(photos.size() == 1 ? QStringLiteral("Photo") : QStringLiteral("Photos"),
                                            phone::countText(photos.size()), section));
    // The grid learns the full number at once and takes its final height before the first tile is
    // added.
    auto *grid = new ActivityPhotoGrid(photos.size(), section);
    column->addWidget(grid);
    m_buildingRows = true;
    const quint64 build = m_buildGeneration;
    // `photos` refers to a member, but the callback captures a copy of the list, so a later load
    // cannot change it under the pending tiles.
    phone::buildInBatches(
        this, int(photos.size()), [this, build] { return build == m_buildGeneration; },
        [grid, photos](int i) { grid->addTile(photos.at(i)); }, [this] { rowsBuilt(); });
    return section;
}

// Depends on the item's path alone, so the package can be shown in its folder while it is still
// loading or when it held no manifest.
QWidget *VeskActivityPreview::makePackageRow()
{
    if (!m_item.filePath)
        return nullptr;
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *block = new QWidget(this);
    block->setObjectName(QStringLiteral("ActivityPackageRow"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ThemedWidgets::Divider(1.0, block));
    auto *row = new QHBoxLayout();
    row->addWidget(ThemedWidgets::textLabel(QStringLiteral("Activity package"),
                                      NolvarisFonts::ui(activityPreviewCaption2, QFont::DemiBold), theme.secondary, block));
    row->addStretch(1);
    auto *show = new NolvarisButton(QStringLiteral("Show Package"), QStringLiteral("folder"), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::small, block);
    show->setObjectName(QStringLiteral("ActivityShowPackage"));
    connect(show, &QAbstractButton::clicked, this, &VeskActivityPreview::showPackage);
    row->addWidget(show);
    column->addLayout(row);
    return block;
}
