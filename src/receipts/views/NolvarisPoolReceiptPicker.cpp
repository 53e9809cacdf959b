/*
 * Shows a searchable list of library items, lets the user select several and hands the chosen
 * files to a callback. redraw() is the centre: it works out the candidates from m_items, filters
 * them by the search text and shows one of three pages, the list or one of two empty states. The
 * selection lives in m_selectedIDs and not in the list widget, so it outlasts searches and
 * rebuilds; the list is filled from that set and user changes are written back to it. The
 * constructor must create all widgets before its closing redraw(), which uses them.
 */
#include "receipts/views/NolvarisPoolReceiptPicker.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "platform/LocalizedText.h"
#include "receipts/PoolReceiptCandidates.h"
#include "ui/PaletteWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Builds the visible part of one list entry. Images get the photo symbol and every other kind the
// document symbol.
QWidget *pickerRow(const VeskItem &item, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 5, 6, 5);
    layout->setSpacing(14);
    auto *symbol = new PaletteWidgets::SymbolView(item.kind == VeskKind::image ? QStringLiteral("photo")
                                                                             : QStringLiteral("doc.richtext"),
                                                22, QPalette::PlaceholderText, row);
    symbol->setFixedSize(35, 26);
    layout->addWidget(symbol);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto *title = new QLabel(item.title, row);
    title->setFont(NolvarisFonts::ui(13, QFont::Medium));
    texts->addWidget(title);
    texts->addWidget(
        PaletteWidgets::secondaryLabel(LocalizedText::abbreviatedDate(item.createdAt), NolvarisFonts::ui(11), row));
    layout->addLayout(texts, 1);
    // Lets clicks pass through to the list underneath, which does the selecting; the row widget
    // only draws.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

NolvarisPoolReceiptPicker::NolvarisPoolReceiptPicker(QVector<VeskItem> items,
                                                     std::function<void(const QStringList &)> onSelect, QWidget *parent)
    : QDialog(parent), m_items(std::move(items)), m_onSelect(std::move(onSelect))
{
    setWindowTitle(QStringLiteral("Choose from NOLVARIS"));
    setFixedSize(680, 610);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(16);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(5);
    auto *title = new QLabel(QStringLiteral("Choose from NOLVARIS"), this);
    title->setFont(NolvarisFonts::ui(25, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Select one or more images or PDFs, then choose Add to Receipts."), NolvarisFonts::ui(13), this));
    header->addLayout(titles);
    header->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, this);
    // Plain QDialog::reject() hides the dialog without calling m_onSelect, so the selection goes
    // nowhere.
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(QStringLiteral("Search memories"));
    m_query->setClearButtonEnabled(true);
    m_query->setMinimumHeight(30);
    // Connected while the list, footer and pages do not exist yet. That works because nothing
    // changes the text during construction, so redraw() first runs at the constructor's end.
    connect(m_query, &QLineEdit::textChanged, this, &NolvarisPoolReceiptPicker::redraw);
    column->addWidget(m_query);

    auto *content = new QWidget(this);
    m_content = new QStackedLayout(content);
    m_none = new PaletteWidgets::UnavailableView(
        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("No Images or PDFs Available"),
        QStringLiteral("There are no accessible image or PDF originals in your NOLVARIS collection."), content);
    // Created without texts because the title quotes the search; redraw() fills them in before
    // showing this page.
    m_noResults = new PaletteWidgets::UnavailableView(QStringLiteral("doc.text.magnifyingglass"), QString(), QString(),
                                                      content);
    m_list = new QListWidget(content);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: palette(base); border-radius: 10px; padding: 6px; }"
                                         "QListWidget::item { border-radius: 6px; }"));
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing the list and restoring selected rows in redraw() emit this signal too. Taken
        // for a user's choice, the clearing could remove the very ids that redraw() is about to
        // restore.
        if (m_redrawing)
            return;
        // Rows hidden by the search keep their selection.
        for (int row = 0; row < m_list->count(); ++row) {
            // Only listed rows are visited, so other ids are untouched. Select A, search until
            // only B is listed, click B: the set holds A and B and the footer reads "2 selected".
            QListWidgetItem *entry = m_list->item(row);
            const QUuid id = entry->data(Qt::UserRole).toUuid();
            if (entry->isSelected())
                m_selectedIDs.insert(id);
            else
                m_selectedIDs.remove(id);
        }
        // A selection change does not run redraw(), so the footer and the button are updated here
        // as well.
        m_footer->setText(footerText());
        m_add->setEnabled(!m_selectedIDs.isEmpty());
    });
    m_content->addWidget(m_none);
    m_content->addWidget(m_noResults);
    m_content->addWidget(m_list);
    column->addWidget(content, 1);

    auto *footer = new QHBoxLayout();
    m_footer = PaletteWidgets::secondaryLabel(QString(), NolvarisFonts::ui(13), this);
    footer->addWidget(m_footer);
    footer->addStretch(1);
    m_add = new NolvarisButton(QStringLiteral("Add to Receipts"), QString(), NolvarisButton::Style::prominent,
                               NolvarisButton::Size::regular, this);
    connect(m_add, &QAbstractButton::clicked, this, &NolvarisPoolReceiptPicker::addToReceipts);
    footer->addWidget(m_add);
    column->addLayout(footer);

    QLabel *note = PaletteWidgets::secondaryLabel(
        QStringLiteral("NOLVARIS preserves your saved memory. Receipts keeps its own unchanged copy for records and "
                       "reports."),
        NolvarisFonts::ui(11), this);
    note->setWordWrap(true);
    column->addWidget(note);
    redraw();
}

QString NolvarisPoolReceiptPicker::footerText() const
{
    return QString::number(m_selectedIDs.size()) + QStringLiteral(" selected");
}

// The cast relies on the stack holding only the list and two UnavailableView pages. A further page
// of another type would need its own branch here.
QString NolvarisPoolReceiptPicker::contentTitle() const
{
    if (m_content->currentWidget() == m_list)
        return QString();
    return static_cast<PaletteWidgets::UnavailableView *>(m_content->currentWidget())->title();
}

// The selection is left alone, so items that are still listed come back selected.
void NolvarisPoolReceiptPicker::setItems(QVector<VeskItem> items)
{
    m_items = std::move(items);
    redraw();
}

void NolvarisPoolReceiptPicker::redraw()
{
    m_candidates = PoolReceiptCandidates::candidates(m_items);
    // Done before the early returns below, so the footer and the button are right on all three
    // pages.
    m_footer->setText(footerText());
    m_add->setEnabled(!m_selectedIDs.isEmpty());
    // Having no candidates at all comes before having no search results: with nothing to choose
    // from, a typed search still shows the general empty page.
    if (m_candidates.isEmpty()) {
        m_content->setCurrentWidget(m_none);
        return;
    }
    const QVector<VeskItem> shown = PoolReceiptCandidates::filtered(m_candidates, m_query->text());
    if (shown.isEmpty()) {
        m_noResults->setContent(QStringLiteral("doc.text.magnifyingglass"),
                                QStringLiteral("No Results for “%1”").arg(m_query->text()),
                                QStringLiteral("Check the spelling or try a new search."));
        m_content->setCurrentWidget(m_noResults);
        return;
    }
    m_redrawing = true;
    m_list->clear();
    for (const VeskItem &item : shown) {
        auto *entry = new QListWidgetItem(m_list);
        // The selection handler reads the id back from this role to tie a row to its item.
        entry->setData(Qt::UserRole, item.id);
        // The entry has no text of its own, as the row widget draws it, so the title is supplied
        // separately for screen readers.
        entry->setData(Qt::AccessibleTextRole, item.title);
        // The list does not size an entry by its item widget, so the row height of 50 must be
        // given.
        entry->setSizeHint(QSize(0, 50));
        m_list->setItemWidget(entry, pickerRow(item, m_list));
        // Restores the choice from before the rebuild; m_redrawing keeps the handler from
        // reacting.
        entry->setSelected(m_selectedIDs.contains(item.id));
    }
    m_redrawing = false;
    m_content->setCurrentWidget(m_list);
}

// Works out the candidates again at the moment of adding and ignores the search text, so selected
// rows hidden by a search are included. With no files the callback is not called. The dialog is
// not closed here.
void NolvarisPoolReceiptPicker::addToReceipts()
{
    const QStringList files = PoolReceiptCandidates::chosenFiles(PoolReceiptCandidates::candidates(m_items), m_selectedIDs);
    if (!files.isEmpty())
        m_onSelect(files);
}
