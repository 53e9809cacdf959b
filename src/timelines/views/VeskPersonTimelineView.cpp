/*
 * Builds the window in which one person's photos are browsed, rearranged by drag and drop, pasted
 * and exported as a PDF. The photos and edits live in m_timeline; an action changes them there and
 * then calls refresh(), which reads everything back into the picker, buttons and list. A drag
 * shares two values between its methods, the dragged occurrence and the one it would be inserted
 * before, and both must be cleared however the drag ends. Export state lives in the controller,
 * whose change signal leads to followExportState(), which opens, updates or closes the status
 * sheet and the error alert. The saved edits are loaded at the first show, before that show's
 * refresh.
 */
#include "timelines/views/VeskPersonTimelineView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "platform/FileManagerReveal.h"
#include "ui/ThemedWidgets.h"
#include "ui/PaletteWidgets.h"
#include "store/VeskStore.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/PersonTimelineList.h"
#include "timelines/views/VeskTimelineEdgeScroller.h"
#include "people/PeopleSummaries.h"
#include "store/PeopleCoordinator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace timelines {

// The export's progress and outcome over the timeline; it cannot be dismissed while the book is made.
class PhotoBookStatusSheet : public QDialog
{
public:
    // Builds a pane for the running export and one for the finished one, then lets follow() choose
    // between them. That call has to stay last, since it uses widgets created above it.
    PhotoBookStatusSheet(VeskTimelineExportController &exporter, QWidget *parent) : QDialog(parent), m_exporter(exporter)
    {
        setObjectName(QStringLiteral("PhotoBookStatusSheet"));
        setWindowTitle(QStringLiteral("Photo Book"));
        setWindowModality(Qt::WindowModal);
        setFixedWidth(390);
        setMinimumHeight(230);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(28, 28, 28, 28);
        column->setSpacing(16);
        column->addStretch(1);

        m_running = new QWidget(this);
        auto *running = new QVBoxLayout(m_running);
        running->setContentsMargins(0, 0, 0, 0);
        running->setSpacing(16);
        auto *progress = new QProgressBar(m_running);
        // An empty range makes the bar a busy indicator, as no measure of progress is shown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(220, 8);
        running->addWidget(progress, 0, Qt::AlignHCenter);
        running->addWidget(centred(new QLabel(QStringLiteral("Exporting photo book\u2026"), m_running),
                                   NolvarisFonts::ui(13, QFont::DemiBold)));
        running->addWidget(
            centred(PaletteWidgets::secondaryLabel(QStringLiteral("Preparing photographs and creating your PDF."),
                                                   NolvarisFonts::ui(11), m_running),
                    NolvarisFonts::ui(11)));
        running->addWidget(centred(PaletteWidgets::secondaryLabel(
                                       QStringLiteral("You can keep this window open while the book is created."),
                                       NolvarisFonts::ui(10), m_running),
                                   NolvarisFonts::ui(10)));
        column->addWidget(m_running);

        m_finished = new QWidget(this);
        auto *finished = new QVBoxLayout(m_finished);
        finished->setContentsMargins(0, 0, 0, 0);
        finished->setSpacing(16);
        auto *check = new QLabel(m_finished);
        check->setPixmap(Artwork::symbol(QStringLiteral("checkmark.circle.fill"), 38, QColor(52, 199, 89), devicePixelRatioF()));
        finished->addWidget(check, 0, Qt::AlignHCenter);
        finished->addWidget(centred(new QLabel(QStringLiteral("PDF created"), m_finished), NolvarisFonts::ui(15, QFont::Bold)));
        m_fileName = centred(PaletteWidgets::secondaryLabel(QString(), NolvarisFonts::ui(11), m_finished),
                             NolvarisFonts::ui(11));
        m_fileName->setObjectName(QStringLiteral("PhotoBookFileName"));
        // A file name that happens to contain markup is shown as typed.
        m_fileName->setTextFormat(Qt::PlainText);
        m_fileName->setWordWrap(true);
        finished->addWidget(m_fileName);
        auto *buttons = new QHBoxLayout();
        buttons->setSpacing(12);
        buttons->addStretch(1);
        m_done = new NolvarisButton(QStringLiteral("Done"), QString(), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::regular, m_finished);
        m_show = new NolvarisButton(QStringLiteral("Show in File Manager"), QString(), NolvarisButton::Style::prominent,
                                    NolvarisButton::Size::regular, m_finished);
        buttons->addWidget(m_done);
        buttons->addWidget(m_show);
        buttons->addStretch(1);
        finished->addLayout(buttons);
        column->addWidget(m_finished);
        column->addStretch(1);
        follow();
    }

    NolvarisButton *doneButton() const { return m_done; }
    NolvarisButton *showButton() const { return m_show; }
    QLabel *fileNameLabel() const { return m_fileName; }

    // Brings the sheet in line with the controller; to be called again after each change of the
    // export's state. When nothing runs and no file was completed, as after a failure, neither
    // pane is shown.
    void follow()
    {
        m_running->setVisible(m_exporter.exporting);
        const bool finished = !m_exporter.exporting && m_exporter.completedExportURL;
        m_finished->setVisible(finished);
        if (finished) {
            const QString name = QFileInfo(*m_exporter.completedExportURL).fileName();
            m_fileName->setText(name);
            // At most two lines.
            const QFontMetrics metrics(m_fileName->font());
            // With a line spacing of 14 the label is at most 30 high; longer names are cut off
            // there.
            m_fileName->setMaximumHeight(metrics.lineSpacing() * 2 + 2);
        }
    }

    // Escape ends up here, and while the export runs it has no effect. The window's close button
    // comes through closeEvent(), which holds the same rule.
    void reject() override
    {
        if (!m_exporter.exporting)
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_exporter.exporting)
            event->ignore();
        else
            QDialog::closeEvent(event);
    }

private:
    // Returns the label it was given, so that it can be wrapped around a new label inside an
    // addWidget() call.
    static QLabel *centred(QLabel *label, const QFont &font)
    {
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        return label;
    }

    // Read anew by follow(), reject() and closeEvent(), so the controller must outlive the sheet.
    VeskTimelineExportController &m_exporter;
    QWidget *m_running;
    QWidget *m_finished;
    QLabel *m_fileName;
    NolvarisButton *m_done;
    NolvarisButton *m_show;
};

} // namespace timelines

namespace {

// Blocks in the file dialog until the user decides, and returns nothing on cancel. A name typed
// without an extension gets "pdf".
std::optional<QString> choosePhotoBookDestination(QWidget *parent, const QString &suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({QStringLiteral("application/pdf")});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(VeskPersonTimelineView::suggestedFileName(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

QLabel *timelineLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The people of the store; the store must outlive the model.
VeskPersonTimelineModel::People storePeople(VeskStore &store)
{
    // Both entries are functions that read the store when called, so they give its current people
    // and photos rather than a copy from construction.
    return VeskPersonTimelineModel::People{[&store] { return PeopleSummaries::personPoolSummaries(store.parts().faces.contents()); },
                                           [&store](const QUuid &poolID) { return store.people().personPhotos(poolID); }};
}

} // namespace

// Runs on the store's people with the defaults for everything else, and refreshes when the items
// or the face data change.
VeskPersonTimelineView::VeskPersonTimelineView(VeskStore &store, QWidget *parent)
    : VeskPersonTimelineView(Services{storePeople(store), nullptr, nullptr, {}}, parent)
{
    connect(&store, &VeskStore::itemsChanged, this, &VeskPersonTimelineView::refresh);
    connect(&store, &VeskStore::faceDataRevisionChanged, this, &VeskPersonTimelineView::refresh);
}

// The shared media cache and the file dialog stand in for services not given. m_timeline is
// initialized from m_cache, so m_cache has to be declared before it in the class.
VeskPersonTimelineView::VeskPersonTimelineView(Services services, QWidget *parent)
    : QDialog(parent), m_cache(services.cache ? services.cache : &VeskTimelineMediaCache::shared()),
      m_timeline(std::move(services.people), services.defaults, m_cache),
      m_chooseDestination(std::move(services.chooseDestination))
{
    // Captures this window as the dialog's parent. A chooser passed in the services replaces it,
    // and the export then opens no file dialog of this window.
    if (!m_chooseDestination)
        m_chooseDestination = [this](const QString &suggested) { return choosePhotoBookDestination(this, suggested); };
    m_exporter = new VeskTimelineExportController(
        m_timeline, [this](const QString &suggested) { return m_chooseDestination(suggested); }, this, m_cache);
    // Has to exist before build(), which hands it the list to scroll.
    m_edgeScroller = new VeskTimelineEdgeScroller(this);
    connect(m_exporter, &VeskTimelineExportController::exportStateChanged, this, [this] {
        // The sheet and alert follow first; refresh() then sets the export button, which is
        // disabled while an export runs.
        followExportState();
        refresh();
    });
    build();
}

VeskPersonTimelineView::~VeskPersonTimelineView()
{
    m_edgeScroller->stop();
}

// A slash would be read as a folder separator in the save dialog, so "Ann/Bo" becomes "Ann-Bo".
QString VeskPersonTimelineView::suggestedFileName(const QString &personName)
{
    QString name = personName;
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

// Creates the widgets and connections once and leaves the photos, count and enabled states to
// refresh(). The list and the empty state share one stacked widget, so one of them is visible at a
// time.
void VeskPersonTimelineView::build()
{
    setObjectName(QStringLiteral("PersonTimelineWindow"));
    setWindowTitle(QStringLiteral("Through the Years"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1040, 760);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(3);
    titles->addWidget(timelineLabel(QStringLiteral("Through the Years"), NolvarisFonts::ui(17, QFont::Bold), this));
    titles->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Drag near the top or bottom edge to scroll through the years"), NolvarisFonts::ui(10), this));
    header->addLayout(titles);
    header->addStretch(1);
    m_done = new NolvarisButton(QStringLiteral("Done"), QString(), NolvarisButton::Style::bordered,
                                NolvarisButton::Size::regular, this);
    header->addWidget(m_done);
    column->addLayout(header);
    column->addWidget(new ThemedWidgets::Divider(1.0, this));

    auto *toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(20, 12, 20, 12);
    toolbar->setSpacing(12);
    toolbar->addWidget(timelineLabel(QStringLiteral("Person"), NolvarisFonts::ui(11, QFont::DemiBold), this));
    m_picker = new QComboBox(this);
    m_picker->setObjectName(QStringLiteral("PersonPicker"));
    m_picker->setAccessibleName(QStringLiteral("Person"));
    m_picker->setMaximumWidth(pickerMaximumWidth);
    m_picker->setMinimumWidth(180);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    toolbar->addWidget(m_picker);
    toolbar->addStretch(1);
    m_count = PaletteWidgets::secondaryLabel(QString(), NolvarisFonts::ui(13), this);
    m_count->setObjectName(QStringLiteral("PhotoCount"));
    toolbar->addWidget(m_count);
    m_paste = new NolvarisButton(QStringLiteral("Paste at End"), QString(), NolvarisButton::Style::bordered,
                                 NolvarisButton::Size::regular, this);
    m_arrange = new NolvarisButton(QStringLiteral("Arrange"), QStringLiteral("chevron.down"), NolvarisButton::Style::bordered,
                                   NolvarisButton::Size::regular, this);
    m_arrange->setSymbolAfterTitle(true);
    m_arrange->setSymbolSize(9);
    m_export = new NolvarisButton(QStringLiteral("Export Photo Book PDF\u2026"), QString(), NolvarisButton::Style::prominent,
                                  NolvarisButton::Size::regular, this);
    toolbar->addWidget(m_paste);
    toolbar->addWidget(m_arrange);
    toolbar->addWidget(m_export);
    // As tall as the buttons on its line.
    m_picker->setFixedHeight(m_paste->sizeHint().height());
    column->addLayout(toolbar);
    column->addWidget(new ThemedWidgets::Divider(1.0, this));

    m_content = new QStackedWidget(this);
    m_empty = new PaletteWidgets::UnavailableView(QStringLiteral("person.crop.rectangle.stack"),
                                                  QStringLiteral("No named people yet"), QString(), m_content);
    m_list = new timelines::PersonTimelineList(*this, *m_cache, m_content);
    m_edgeScroller->setScrollView(m_list);
    m_content->addWidget(m_empty);
    m_content->addWidget(m_list);
    column->addWidget(m_content, 1);

    connect(m_done, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_paste, &QAbstractButton::clicked, this, &VeskPersonTimelineView::pasteAtEnd);
    connect(m_export, &QAbstractButton::clicked, this, &VeskPersonTimelineView::exportPhotoBook);
    connect(m_arrange, &QAbstractButton::clicked, this, [this] {
        // Built anew for each click, so its titles and enabled entries match the timeline at that
        // moment. popup() returns at once, and the menu deletes itself when it closes.
        QMenu *menu = makeArrangeMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_arrange->mapToGlobal(QPoint(0, m_arrange->height() + 2)));
    });
    // activated is sent only for a choice by the user. The index changes made by refresh() do not
    // send it, so the two cannot call each other in a loop.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        m_timeline.selectedPersonID = m_picker->itemData(index).toUuid();
        refresh();
    });
}

// The entries' enabled state is worked out once, here, so a menu should be shown soon after it is
// made. The menu is also the context of the connections, which end with it.
QMenu *VeskPersonTimelineView::makeArrangeMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *chronological = menu->addAction(QStringLiteral("Restore Chronological Order"), menu, [this] {
        m_timeline.restoreChronologicalOrder();
        refresh();
    });
    chronological->setEnabled(m_timeline.canRestoreChronologicalOrder());
    QAction *removed = menu->addAction(m_timeline.restoreRemovedPhotosTitle(), menu, [this] {
        m_timeline.restoreRemovedPhotos();
        refresh();
    });
    removed->setEnabled(m_timeline.canRestoreRemovedPhotos());
    return menu;
}

// Reads the whole state from m_timeline and edits nothing there, so it can be called after any
// change, and more than once.
void VeskPersonTimelineView::refresh()
{
    const QVector<VeskPersonPoolSummary> pools = m_timeline.peoplePools();
    const std::optional<VeskPersonPoolSummary> pool = m_timeline.selectedPool();

    // The picker: one option per named person; no choice shown without people.
    bool samePools = m_picker->count() == pools.size();
    for (qsizetype i = 0; samePools && i < pools.size(); ++i)
        samePools = m_picker->itemData(int(i)).toUuid() == pools[i].id && m_picker->itemText(int(i)) == pools[i].name;
    // The options are rebuilt only when an id, a name or the order differs; otherwise the existing
    // ones stay as they are.
    if (!samePools) {
        m_picker->clear();
        for (const VeskPersonPoolSummary &person : pools)
            m_picker->addItem(person.name, person.id);
    }
    // Stays at -1 when no person is selected, which clears the picker's choice.
    int current = -1;
    for (qsizetype i = 0; pool && i < pools.size(); ++i)
        if (pools[i].id == pool->id)
            current = int(i);
    m_picker->setCurrentIndex(current);

    const QVector<VeskTimelinePhoto> shown = m_timeline.shownPhotos();
    m_count->setText(QStringLiteral("%1 photos").arg(shown.size()));
    m_paste->setEnabled(m_timeline.canPaste());
    m_arrange->setEnabled(pool.has_value());
    // Needs a person, at least one shown photo and no export under way. The end of an export comes
    // back through exportStateChanged, which refreshes this.
    m_export->setEnabled(pool && !shown.isEmpty() && !m_exporter->exporting);

    // Having no people is tested first, since it needs other advice than a person without shown
    // photos. For the latter the hint depends on the cause: if photos were removed, it points to
    // the Arrange menu, otherwise to confirming faces.
    if (pools.isEmpty()) {
        m_empty->setContent(QStringLiteral("person.crop.rectangle.stack"), QStringLiteral("No named people yet"),
                            QStringLiteral("Open People and confirm photographs for a named person first."));
        m_content->setCurrentWidget(m_empty);
    } else if (shown.isEmpty()) {
        m_empty->setContent(QStringLiteral("photo.on.rectangle"), QStringLiteral("No photos in this timeline"),
                            m_timeline.removedPhotoCount() > 0
                                ? QStringLiteral("Use Arrange \u2192 Restore Removed Photos to show them again.")
                                : QStringLiteral("Confirm faces in People to build this timeline."));
        m_content->setCurrentWidget(m_empty);
    } else {
        m_content->setCurrentWidget(m_list);
    }
    // Also passed on when empty, so the hidden list keeps no photos of an earlier person.
    m_list->setPhotos(shown);
}

// Null while the list is showing.
PaletteWidgets::UnavailableView *VeskPersonTimelineView::emptyState() const
{
    return m_content->currentWidget() == m_empty ? m_empty : nullptr;
}

void VeskPersonTimelineView::pasteAtEnd()
{
    m_timeline.paste(std::nullopt);
    refresh();
}

// Remembers the dragged occurrence, clears an old target and starts the edge scrolling; endDrag()
// must follow whatever the outcome. The returned data has no parent, so the caller takes
// ownership. Its text is the occurrence's id, but a drop back into this window uses the remembered
// one instead.
QMimeData *VeskPersonTimelineView::beginDrag(const VeskTimelinePhoto &photo)
{
    m_draggingOccurrenceID = photo.id();
    m_insertionTargetID.reset();
    m_edgeScroller->start();
    m_list->relayout();
    auto *data = new QMimeData();
    data->setText(uuidText(photo.id()));
    return data;
}

void VeskPersonTimelineView::endDrag()
{
    // A drag released outside the list must not leave its occurrence behind for a later drop.
    m_edgeScroller->stop();
    m_draggingOccurrenceID.reset();
    // After a drop handled here the target is already cleared, and the second layout is skipped.
    if (m_insertionTargetID) {
        m_insertionTargetID.reset();
        m_list->relayout();
    }
}

bool VeskPersonTimelineView::isDropTarget(const QUuid &occurrence) const
{
    return m_insertionTargetID == occurrence;
}

// Called as the drag enters and leaves cards. The dragged photo itself never becomes the target,
// as it cannot be inserted before itself.
void VeskPersonTimelineView::setDropTarget(const QUuid &occurrence, bool over)
{
    const std::optional<QUuid> before = m_insertionTargetID;
    if (over) {
        if (m_draggingOccurrenceID != occurrence)
            m_insertionTargetID = occurrence;
    } else if (m_insertionTargetID == occurrence) {
        // Only the current target can clear itself. If the drag enters B before leaving A is
        // reported, the target is already B and the late message from A changes nothing.
        m_insertionTargetID.reset();
    }
    // Laid out again only on a real change, since the same card may report the drag many times.
    if (before != m_insertionTargetID)
        m_list->relayout();
}

bool VeskPersonTimelineView::showsInsertionLine(const QUuid &occurrence) const
{
    return m_insertionTargetID == occurrence && m_draggingOccurrenceID != occurrence;
}

// Returns whether the drop was accepted. The scrolling and insertion line end in every case, even
// when no person is selected and the drop is refused.
bool VeskPersonTimelineView::handleDrop(const QMimeData &data, const std::optional<QUuid> &before)
{
    m_edgeScroller->stop();
    if (m_insertionTargetID) {
        m_insertionTargetID.reset();
        m_list->relayout();
    }
    const std::optional<VeskPersonPoolSummary> pool = m_timeline.selectedPool();
    if (!pool)
        return false;
    // A drag begun in this window is moved directly, without looking at the data. The id is
    // cleared first, so a later drop from elsewhere is not taken for this one.
    if (m_draggingOccurrenceID) {
        const QUuid dragged = *m_draggingOccurrenceID;
        m_draggingOccurrenceID.reset();
        m_timeline.move(dragged, before, pool->id);
        refresh();
        return true;
    }
    if (!data.hasText())
        return false;
    // From elsewhere: the text is read now, the move runs once the drop has been answered.
    const QString text = data.text();
    // Fixed now, so the photo goes to the person shown at the time of the drop even if another is
    // selected before the timer fires.
    const QUuid personID = pool->id;
    QPointer<VeskPersonTimelineView> self(this);
    QTimer::singleShot(0, this, [self, text, before, personID] {
        if (!self)
            return;
        // The drop was already accepted because it carried text; text that is not an id simply
        // changes nothing.
        const std::optional<QUuid> dropped = parseUuid(text);
        if (!dropped)
            return;
        self->m_timeline.move(*dropped, before, personID);
        self->refresh();
    });
    return true;
}

// Unlike endDrag() it lays nothing out again; hideEvent() uses it when the list is going out of
// view.
void VeskPersonTimelineView::clearDragState()
{
    m_edgeScroller->stop();
    m_draggingOccurrenceID.reset();
    m_insertionTargetID.reset();
}

// Progress and outcome come back through exportStateChanged, which the constructor ties to the
// sheet, the alert and refresh().
void VeskPersonTimelineView::exportPhotoBook()
{
    m_exporter->exportPhotoBook();
}

// Revealing the file also ends the status sheet: the flag is cleared, and followExportState()
// closes the sheet because of it.
void VeskPersonTimelineView::showInFileManager(const QString &path)
{
    FileManagerReveal::showItem(path);
    m_exporter->showingExportStatus = false;
    followExportState();
}

QDialog *VeskPersonTimelineView::exportStatusSheet() const
{
    return m_statusSheet;
}

QMessageBox *VeskPersonTimelineView::exportErrorAlert() const
{
    return m_errorAlert;
}

// Makes the sheet and alert match the controller's flags. To close the sheet, other code clears
// showingExportStatus and calls this, rather than closing it directly. Repeated calls are
// harmless: an open sheet is updated, not opened twice.
void VeskPersonTimelineView::followExportState()
{
    if (m_exporter->showingExportStatus && !m_statusSheet) {
        auto *sheet = new timelines::PhotoBookStatusSheet(*m_exporter, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_statusSheet = sheet;
        connect(sheet->doneButton(), &QAbstractButton::clicked, this, [this] {
            m_exporter->showingExportStatus = false;
            followExportState();
        });
        connect(sheet->showButton(), &QAbstractButton::clicked, this, [this] {
            if (m_exporter->completedExportURL)
                showInFileManager(*m_exporter->completedExportURL);
        });
        // Any other way out of the finished sheet closes it too.
        connect(sheet, &QDialog::finished, this, [this] {
            // Done and the file manager button clear the flag before the sheet closes, so nothing
            // is left to do for them. Escape and the window's close button arrive with the flag
            // still set.
            if (m_exporter->showingExportStatus && !m_exporter->exporting) {
                m_exporter->showingExportStatus = false;
                followExportState();
            }
        });
        // Window-modal without blocking, so control returns here and the export's later state
        // changes can reach the sheet.
        sheet->open();
    }
    if (m_statusSheet) {
        m_statusSheet->follow();
        if (!m_exporter->showingExportStatus) {
            // The member is cleared before close(), because the sheet deletes itself on closing
            // and its finished signal runs code that looks at this state.
            QPointer<timelines::PhotoBookStatusSheet> sheet = m_statusSheet;
            m_statusSheet = nullptr;
            sheet->close();
        }
    }
    if (m_exporter->exportError && !m_errorAlert)
        showExportError();
}

// Opens the alert without blocking. The error stays set while it is open, and m_errorAlert keeps
// followExportState() from opening a second one.
void VeskPersonTimelineView::showExportError()
{
    QMessageBox *box = NolvarisPrompts::messageBox(QMessageBox::Warning, QStringLiteral("Could not export photo book"),
                                                   m_exporter->exportError.value_or(QStringLiteral("Unknown error")),
                                                   340, this);
    box->setObjectName(QStringLiteral("PhotoBookErrorAlert"));
    box->setDefaultButton(box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this] {
        // Cleared once the alert is dismissed; otherwise the next state change would show the same
        // error again.
        m_exporter->exportError.reset();
    });
    m_errorAlert = box;
    box->open();
}

void VeskPersonTimelineView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loaded only at the first show; later shows keep the edits in memory and just refresh. The
    // order matters, since refresh() displays what the edits leave.
    if (!m_editsLoaded) {
        m_editsLoaded = true;
        m_timeline.loadEdits();
    }
    refresh();
}

// A window hidden in mid-drag must not go on scrolling or keep a dragged occurrence for the next
// time it is shown.
void VeskPersonTimelineView::hideEvent(QHideEvent *event)
{
    clearDragState();
    QDialog::hideEvent(event);
}
