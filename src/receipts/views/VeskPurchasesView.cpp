/*
 * Presents the receipts held by m_state and passes the user's commands on to it. Search, filters
 * and Refresh call m_state directly; its changed signal leads to redraw, which writes the state
 * back into the cards, the filter controls and one of four stacked list pages. Import and export
 * first ask a replaceable chooser function for paths, and the end of an export arrives later as
 * exportFinished. The editor, the library picker, the preview and the result alert open without
 * blocking and delete themselves on close; the QPointers to them then turn null. The constructor
 * must create the widgets before its final redraw, which uses them unchecked.
 */
#include "receipts/views/VeskPurchasesView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "platform/FileManagerReveal.h"
#include "receipts/views/AccountantPackagePreview.h"
#include "receipts/views/NolvarisPoolReceiptPicker.h"
#include "receipts/views/PurchaseEditor.h"
#include "receipts/views/ReceiptList.h"
#include "ui/PaletteWidgets.h"
#include "store/VeskStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Name patterns of PDFs and of every image type the system knows.
QString purchasesImportFilter()
{
    QStringList patterns = {QStringLiteral("*.pdf")};
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("image/")))
            patterns << type.globPatterns();
    }
    // Several image types can share a pattern, so repeats are dropped before the list is doubled.
    patterns.removeDuplicates();
    // Each pattern is also offered in capitals, so "*.jpg" brings "*.JPG" for dialogs that match
    // names by case. The loop appends to a second list because it must not grow the one it walks.
    QStringList withCapitals = patterns;
    for (const QString &pattern : std::as_const(patterns))
        withCapitals << pattern.toUpper();
    // Qt takes the part in parentheses as the patterns, separated by spaces, as in "PDFs and
    // images (*.pdf *.PDF)".
    return QStringLiteral("PDFs and images (%1)").arg(withCapitals.join(QLatin1Char(' ')));
}

// The default file chooser. It blocks until the dialog closes, and a cancelled dialog gives an
// empty list, which showReceiptImporter takes as nothing to do.
QStringList purchasesChooseFiles(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Import Receipt"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(purchasesImportFilter());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

std::optional<QString> purchasesChooseFolder(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Choose Where to Save the Receipts Export"));
    // Qt's own dialog is needed here: the changed button text and the added message below rely on
    // its widgets and layout, which a native dialog would not show. The option comes before the
    // other settings because changing it later can lose them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Export Here"));
    // If the dialog's layout is not a grid, the chooser still works, just without the message.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        auto *message = new QLabel(
            QStringLiteral("A new NOLVARIS Receipts export folder will be created inside the selected folder."), &dialog);
        message->setWordWrap(true);
        // rowCount() is the first row after those in use: with rows 0 to 3 taken, the message goes
        // into row 4, across the full width.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    // Cancelling and an empty selection give the same answer, and first() below is never called on
    // an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// Builds a filter box whose entries show a title and carry a raw value as data; the raw value is
// what reaches the state. The "all" entry must stay at index 0, where redraw falls back to.
QComboBox *purchasesPicker(const QString &allLabel, const QList<std::pair<QString, QString>> &choices, QWidget *parent)
{
    auto *picker = new QComboBox(parent);
    picker->addItem(allLabel, QStringLiteral("all"));
    for (const auto &[title, raw] : choices)
        picker->addItem(title, raw);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // As tall as the search field above it.
    picker->setMinimumHeight(30);
    return picker;
}

} // namespace

// Nothing is loaded here: the closing redraw shows the state as it stands, and showEvent asks for
// the receipts.
VeskPurchasesView::VeskPurchasesView(VeskStore *store, PurchasesState::Services services, QWidget *parent)
    : QWidget(parent), m_state(std::move(services)), m_store(store), m_chooseFiles(purchasesChooseFiles),
      m_chooseFolder(purchasesChooseFolder)
{
    setObjectName(QStringLiteral("VeskPurchasesView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setMinimumSize(750, 500);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(20);
    column->addWidget(makeHeader());
    column->addWidget(makeCards());
    column->addWidget(makeFilters());

    auto *listArea = new QWidget(this);
    // Holds the four pages that take turns in the same place; redraw chooses among them.
    m_listStack = new QStackedLayout(listArea);
    m_error = new QLabel(listArea);
    m_error->setObjectName(QStringLiteral("receiptsError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A message that contains markup, such as a file name with "<b>", is shown literally.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: #e5484d;"));
    m_empty = new PaletteWidgets::UnavailableView(
        QStringLiteral("receipt"), QStringLiteral("No Receipts Yet"),
        QStringLiteral("Select Import Receipt to add a PDF or image. We’ll preserve a copy and flag it for review."), listArea);
    m_noMatch = new PaletteWidgets::UnavailableView(QStringLiteral("line.3.horizontal.decrease.circle"),
                                                    QStringLiteral("No Matching Receipts"),
                                                  QStringLiteral("Try a different search or clear the filters."), listArea);
    m_list = new QListView(listArea);
    m_list->setObjectName(QStringLiteral("receiptsList"));
    // The view does not take ownership of its model or delegate, so both get the list as parent
    // and are freed with it.
    m_model = new ReceiptViews::ReceiptListModel(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ReceiptViews::ReceiptRowDelegate(m_list));
    // The view may measure a single row and reuse that size, so the delegate has to give each row
    // the same height.
    m_list->setUniformItemSizes(true);
    // Lets the list receive mouse moves while no button is pressed.
    m_list->setMouseTracking(true);
    // A row acts like a button: a click still reports its index, but no row stays selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::NoContextMenu);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    styleList();
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            editReceipt(m_model->receiptAt(index.row()));
    });
    // The element type is spelled out because the pages have different classes, which a plain
    // braced list could not deduce.
    for (QWidget *page : std::initializer_list<QWidget *>{m_error, m_empty, m_noMatch, m_list})
        m_listStack->addWidget(page);
    column->addWidget(listArea, 1);

    connect(&m_state, &PurchasesState::changed, this, &VeskPurchasesView::redraw);
    connect(&m_state, &PurchasesState::exportFinished, this, [this] {
        using Outcome = PurchasesState::ExportOutcome;
        const Outcome outcome = m_state.exportOutcome();
        // An outcome other than ready or needsAttention is shown as an error.
        const QMessageBox::Icon icon = outcome == Outcome::ready            ? QMessageBox::Information
                                       : outcome == Outcome::needsAttention ? QMessageBox::Warning
                                                                            : QMessageBox::Critical;
        // Wide enough that each paragraph of the message reads in a few lines.
        QMessageBox *alert =
            NolvarisPrompts::messageBox(icon, m_state.exportResultTitle(), m_state.exportResultMessage(), 520, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // The button depends on there being a folder, not on the outcome. The path is copied into
        // the handler, so a later change of the state does not alter what this alert opens.
        if (const std::optional<QString> folder = m_state.exportedFolderURL()) {
            QPushButton *show = alert->addButton(QStringLiteral("Show in File Manager"), QMessageBox::ActionRole);
            connect(show, &QPushButton::clicked, this, [this, folder = *folder] { showInFinder(folder); });
        }
        QPushButton *ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        // Enter and Escape both choose OK, so dismissing the alert by keyboard does not open the
        // file manager.
        alert->setDefaultButton(ok);
        alert->setEscapeButton(ok);
        m_alert = alert;
        // open() returns at once, so the state's signal handler does not wait for the user.
        alert->open();
    });
    redraw();
}

VeskPurchasesView::~VeskPurchasesView() = default;

// Replaces both default dialogs. An empty function is allowed and counts as a cancelled choice.
void VeskPurchasesView::setChoosers(ChooseFiles files, ChooseFolder folder)
{
    m_chooseFiles = std::move(files);
    m_chooseFolder = std::move(folder);
}

QWidget *VeskPurchasesView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);

    auto *titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Receipts"), header);
    title->setFont(NolvarisFonts::ui(30, QFont::Bold));
    titles->addWidget(title);
    titles->addWidget(
        PaletteWidgets::secondaryLabel(QStringLiteral("Capture. Send. Done."), NolvarisFonts::ui(13), header));
    row->addLayout(titles);
    row->addStretch(1);

    m_import = new NolvarisButton(QStringLiteral("Import Receipt"), QStringLiteral("plus"), NolvarisButton::Style::prominent,
                                  NolvarisButton::Size::regular, header);
    m_importMenu = new QMenu(m_import);
    QAction *fromLibrary = m_importMenu->addAction(QStringLiteral("Choose from NOLVARIS"));
    fromLibrary->setObjectName(QStringLiteral("chooseFromLibrary"));
    QAction *fromDisk = m_importMenu->addAction(QStringLiteral("Choose from Linux"));
    fromDisk->setObjectName(QStringLiteral("chooseFromDisk"));
    // The icons are drawn anew each time the menu opens, so they take the text colour of the
    // current palette.
    connect(m_importMenu, &QMenu::aboutToShow, this, [this, fromLibrary, fromDisk] {
        const QColor colour = palette().color(QPalette::WindowText);
        fromLibrary->setIcon(Artwork::symbolIcon(QStringLiteral("square.stack"), 16, colour));
        fromDisk->setIcon(Artwork::symbolIcon(QStringLiteral("folder"), 16, colour));
    });
    connect(fromLibrary, &QAction::triggered, this, &VeskPurchasesView::showPoolReceiptPicker);
    connect(fromDisk, &QAction::triggered, this, &VeskPurchasesView::showReceiptImporter);
    // The menu opens under the button's left edge with a gap of 2: for a button 30 high at screen
    // position (100, 50) it appears at (100, 82).
    connect(m_import, &QAbstractButton::clicked, this,
            [this] { m_importMenu->popup(m_import->mapToGlobal(QPoint(0, m_import->height() + 2))); });
    row->addWidget(m_import, 0, Qt::AlignTop);

    m_prepare = new NolvarisButton(QStringLiteral("Prepare for Accountant"), QStringLiteral("square.and.arrow.up"),
                                   NolvarisButton::Style::bordered, NolvarisButton::Size::regular, header);
    connect(m_prepare, &QAbstractButton::clicked, this, &VeskPurchasesView::showAccountantPreview);
    row->addWidget(m_prepare, 0, Qt::AlignTop);

    auto *refresh = new NolvarisButton(QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                       NolvarisButton::Style::bordered, NolvarisButton::Size::regular, header);
    connect(refresh, &QAbstractButton::clicked, &m_state, &PurchasesState::loadReceipts);
    row->addWidget(refresh, 0, Qt::AlignTop);
    return header;
}

QWidget *VeskPurchasesView::makeCards()
{
    auto *cards = new QWidget(this);
    auto *row = new QHBoxLayout(cards);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // The order is fixed: redraw fills the cards by index, and cardValue and cardTitle use the
    // same numbers.
    m_cards[0] = new PaletteWidgets::SummaryCard(QStringLiteral("Business"), QStringLiteral("briefcase"), cards);
    m_cards[1] = new PaletteWidgets::SummaryCard(QStringLiteral("Personal"), QStringLiteral("person"), cards);
    // This title stays empty until redraw sets it, since its wording depends on the count.
    m_cards[2] = new PaletteWidgets::SummaryCard(QString(), QStringLiteral("exclamationmark.circle"), cards);
    for (PaletteWidgets::SummaryCard *card : m_cards)
        row->addWidget(card, 1);
    return cards;
}

QWidget *VeskPurchasesView::makeFilters()
{
    auto *area = new QWidget(this);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_search = new QLineEdit(area);
    m_search->setPlaceholderText(QStringLiteral("Search merchant, category, or notes"));
    m_search->setAccessibleName(QStringLiteral("Search receipts"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(30);
    // The state gets the text with each change, so the list narrows while the user types.
    connect(m_search, &QLineEdit::textChanged, &m_state, &PurchasesState::setReceiptSearch);
    column->addWidget(m_search);

    auto *row = new QHBoxLayout();
    row->setSpacing(12);
    QList<std::pair<QString, QString>> classifications;
    for (const VeskReceipt::Classification value : VeskReceipt::allClassifications())
        classifications.append({VeskReceipt::title(value), VeskReceipt::rawValue(value)});
    QList<std::pair<QString, QString>> types;
    for (const VeskReceipt::ReceiptType value : VeskReceipt::allReceiptTypes())
        types.append({VeskReceipt::title(value), VeskReceipt::rawValue(value)});

    // Puts a label and its picker side by side. Both pairs get stretch 1 and so share the spare
    // width of the row equally.
    const auto addPicker = [&](const QString &label, QComboBox *picker) {
        auto *pair = new QHBoxLayout();
        pair->setSpacing(8);
        auto *text = new QLabel(label, area);
        text->setBuddy(picker);
        pair->addWidget(text);
        pair->addWidget(picker, 1);
        row->addLayout(pair, 1);
    };
    m_classification = purchasesPicker(QStringLiteral("All"), classifications, area);
    m_classification->setAccessibleName(QStringLiteral("Classification"));
    addPicker(QStringLiteral("Classification"), m_classification);
    m_type = purchasesPicker(QStringLiteral("All"), types, area);
    m_type->setAccessibleName(QStringLiteral("Receipt Type"));
    addPicker(QStringLiteral("Receipt Type"), m_type);
    // Connected after the entries were added: filling an empty box moves its index from -1 to 0,
    // which would otherwise reach the state as a choice by the user.
    connect(m_classification, &QComboBox::currentIndexChanged, this,
            [this] { m_state.setClassificationFilter(m_classification->currentData().toString()); });
    connect(m_type, &QComboBox::currentIndexChanged, this,
            [this] { m_state.setTypeFilter(m_type->currentData().toString()); });

    m_reviewOnly = new QCheckBox(QStringLiteral("Show Items to Review"), area);
    connect(m_reviewOnly, &QCheckBox::toggled, &m_state, &PurchasesState::setReviewOnly);
    row->addWidget(m_reviewOnly);
    m_clearFilters = new NolvarisButton(QStringLiteral("Clear Filters"), QString(), NolvarisButton::Style::bordered,
                                        NolvarisButton::Size::regular, area);
    connect(m_clearFilters, &QAbstractButton::clicked, &m_state, &PurchasesState::clearFilters);
    row->addWidget(m_clearFilters);
    column->addLayout(row);
    return area;
}

// Null when no editor is open, as the pointer clears itself once the dialog is deleted. The three
// accessors after it behave the same way.
PurchaseEditor *VeskPurchasesView::editor() const
{
    return m_editor;
}

NolvarisPoolReceiptPicker *VeskPurchasesView::picker() const
{
    return m_picker;
}

AccountantPackagePreview *VeskPurchasesView::accountantPreview() const
{
    return m_preview;
}

QMessageBox *VeskPurchasesView::exportResultAlert() const
{
    return m_alert;
}

QWidget *VeskPurchasesView::listArea() const
{
    return m_listStack->currentWidget();
}

// The index must be 0, 1 or 2; it is not checked.
QString VeskPurchasesView::cardValue(int card) const
{
    return m_cards[card]->value();
}

QString VeskPurchasesView::cardTitle(int card) const
{
    return m_cards[card]->title();
}

void VeskPurchasesView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still running, before the list exists.
    if (event->type() == QEvent::PaletteChange && m_list)
        styleList();
}

// The inset list: its rows on the base colour in a rounded box, and a slim scroll bar of a rounded
// handle without arrow buttons, drawn in the colours of the window's scheme.
void VeskPurchasesView::styleList()
{
    // The scroll bar colours are written into the style sheet as numbers, so they do not follow
    // the palette by themselves; changeEvent calls this again for a new one.
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Style sheets accept alpha from 0 to 255, so opaque black becomes "rgba(0, 0, 0, 255)".
    const auto rgba = [](const QColor &colour) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .arg(colour.alpha());
    };
    m_list->setStyleSheet(
        QStringLiteral("QListView { background: palette(base); border-radius: 10px; padding: 6px 0; }"
                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %2; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; "
                       "background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(rgba(NolvarisTheme::withOpacity(theme.primary, 0.24)), rgba(NolvarisTheme::withOpacity(theme.primary, 0.42))));
}

void VeskPurchasesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs for each show event, so a reopened window asks for the receipts again.
    m_state.loadReceipts();
}

// Writes the whole state into the widgets. It runs for each changed signal, so it must not itself
// change the state.
void VeskPurchasesView::redraw()
{
    const int reviews = m_state.reviewCount();
    m_cards[0]->setValue(ReceiptAmounts::moneyText(m_state.total(VeskReceipt::Classification::business)));
    m_cards[1]->setValue(ReceiptAmounts::moneyText(m_state.total(VeskReceipt::Classification::personal)));
    // The title reads on from the number: 1 "Needs Review", but 0 or 3 "Need Review".
    m_cards[2]->setTitle(reviews == 1 ? QStringLiteral("Needs Review") : QStringLiteral("Need Review"));
    m_cards[2]->setValue(QString::number(reviews));
    // Depends on all receipts, not the filtered ones, so a search without matches leaves the
    // export available.
    m_prepare->setEnabled(!m_state.receipts().isEmpty());

    // The controls show the state, also after "Clear Filters".
    const QSignalBlocker searchBlock(m_search);
    // Setting the text moves the cursor to the end, so equal text is left alone; otherwise typing
    // in the middle of the field would be disturbed.
    if (m_search->text() != m_state.receiptSearch())
        m_search->setText(m_state.receiptSearch());
    const QSignalBlocker classificationBlock(m_classification);
    // findData gives -1 for a value the picker does not have, and max(0, -1) then selects "All".
    m_classification->setCurrentIndex(std::max(0, m_classification->findData(m_state.classificationFilter())));
    const QSignalBlocker typeBlock(m_type);
    m_type->setCurrentIndex(std::max(0, m_type->findData(m_state.typeFilter())));
    const QSignalBlocker reviewBlock(m_reviewOnly);
    m_reviewOnly->setChecked(m_state.reviewOnly());
    m_clearFilters->setVisible(m_state.hasActiveFilters());

    // The order of the checks decides the page: an error hides even receipts that are present, and
    // having no receipts is told apart from having none that match. The early returns leave the
    // model's old rows in place, on a page that is not shown.
    if (m_state.loadError()) {
        m_error->setText(*m_state.loadError());
        m_listStack->setCurrentWidget(m_error);
        return;
    }
    if (m_state.receipts().isEmpty()) {
        m_listStack->setCurrentWidget(m_empty);
        return;
    }
    QVector<qsizetype> listed = m_state.filteredRows();
    if (listed.isEmpty()) {
        m_listStack->setCurrentWidget(m_noMatch);
        return;
    }
    // The filtered rows are passed beside the full receipts, so both must come from the same
    // moment of the state.
    m_model->setReceipts(m_state.receipts(), std::move(listed), m_state.recognizingIDs());
    m_listStack->setCurrentWidget(m_list);
}

void VeskPurchasesView::showReceiptImporter()
{
    const QStringList files = m_chooseFiles ? m_chooseFiles(this) : QStringList();
    if (!files.isEmpty())
        m_state.handleImporterResult(files);
}

void VeskPurchasesView::showPoolReceiptPicker()
{
    // One picker at a time: a second command does nothing while the first is open.
    if (m_picker)
        return;
    // Without a store, or after it was destroyed, the picker opens with no items.
    const QVector<VeskItem> items = m_store ? m_store->items() : QVector<VeskItem>();
    // The callback reads m_picker when it runs, because the pointer is set only after the
    // constructor returns. It closes the picker first and then hands over the files.
    m_picker = new NolvarisPoolReceiptPicker(items, [this](const QStringList &files) {
        if (m_picker)
            m_picker->accept();
        m_state.addFromLibrary(files);
    }, this);
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    // With the picker as the connection's context, updates end when it is deleted.
    if (m_store)
        connect(m_store, &VeskStore::itemsChanged, m_picker, [this] { m_picker->setItems(m_store->items()); });
    m_picker->open();
}

void VeskPurchasesView::showAccountantPreview()
{
    if (m_preview)
        return;
    // Both counts are taken now, so the preview keeps these figures while it is open.
    m_preview = new AccountantPackagePreview(
        m_state.receipts().size(), m_state.reviewCount(), [this] {
            if (m_preview)
                m_preview->done(QDialog::Rejected);
        },
        [this] { continueToExport(); }, this);
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    m_preview->open();
}

void VeskPurchasesView::continueToExport()
{
    if (m_preview)
        m_preview->done(QDialog::Accepted);
    // The folder chooser blocks, so it starts from the event loop, once the preview's callback has
    // returned and the preview has closed. With this view as context, the call is dropped if the
    // view is destroyed first.
    QTimer::singleShot(0, this, &VeskPurchasesView::exportAccountantPackage);
}

void VeskPurchasesView::exportAccountantPackage()
{
    const std::optional<QString> folder = m_chooseFolder ? m_chooseFolder(this) : std::nullopt;
    // A cancelled choice and an empty path both end the export before the state is touched.
    if (!folder || folder->isEmpty())
        return;
    m_state.exportAccountantPackage(*folder);
}

void VeskPurchasesView::showInFinder(const QString &path)
{
    FileManagerReveal::showItem(path);
}

void VeskPurchasesView::editReceipt(VeskReceipt receipt)
{
    // A copy: setting the state redraws the list, which replaces the row's receipt.
    if (m_editor)
        return;
    // Marks the receipt as being edited before the dialog exists; the finished handler below takes
    // the mark away.
    m_state.setEditingReceipt(receipt);
    m_editor = new PurchaseEditor(
        receipt, m_state.customCategories(),
        [this](const VeskReceipt &edited, const std::optional<QString> &newCategory) {
            // The editor closes only when saving succeeds, so after a failure it stays open with
            // the user's input. Removing follows the same rule.
            if (m_state.saveReceipt(edited, newCategory) && m_editor)
                m_editor->accept();
        },
        [this](const QUuid &id) {
            if (m_state.removeReceipt(id) && m_editor)
                m_editor->accept();
        },
        this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished comes after saving, removing and cancelling alike, so the mark is cleared whichever
    // way the dialog ends.
    connect(m_editor, &QDialog::finished, this, [this] {
        if (m_state.editingReceipt())
            m_state.setEditingReceipt(std::nullopt);
    });
    m_editor->open();
}
