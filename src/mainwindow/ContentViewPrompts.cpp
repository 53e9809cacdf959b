// The main window's prompts, sheets and alerts. Each is shown while the state of the window says
// so, and every way out of it (its buttons, Escape, closing it) clears that state.
#include "mainwindow/ContentView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "mainwindow/HeaderBar.h"
#include "mainview/MainWindowActions.h"
#include "mainview/MainWindowReactions.h"
#include "mainwindow/WorkspaceViews.h"
#include "people/views/VeskFaceClusterInspector.h"
#include "store/VeskStore.h"
#include "timelines/views/NolvarisPetTimelineView.h"
#include "timelines/views/VeskPersonTimelineView.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row of the cleanup sheet: the old title, and under it the proposed one after an arrow.
QWidget *cleanupRow(const VeskFilenameCleanupCandidate &candidate, const NolvarisTheme &theme, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    QLabel *oldTitle = NolvarisPrompts::label(candidate.oldTitle, NolvarisFonts::ui(13), theme.secondary, row);
    // A long old title stays on one line, so it adds no height to its row.
    oldTitle->setWordWrap(false);
    column->addWidget(oldTitle);
    auto *proposal = new QHBoxLayout();
    proposal->setSpacing(6);
    auto *arrow = new QLabel(row);
    arrow->setPixmap(Artwork::symbol(QStringLiteral("arrow.turn.down.right"), 14, theme.primary,
                                     row->devicePixelRatioF()));
    proposal->addWidget(arrow);
    proposal->addWidget(
        NolvarisPrompts::label(candidate.newTitle, NolvarisFonts::ui(13, QFont::Medium), theme.primary, row), 1);
    column->addLayout(proposal);
    return row;
}

// A plain line of height 1 drawn by its own background: the palette colour shows because the frame
// fills itself, not through a frame style.
QFrame *promptDivider(const NolvarisTheme &theme, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, NolvarisTheme::withOpacity(theme.separator, 0.6));
    line->setPalette(palette);
    return line;
}

} // namespace

// The list is in order of opening, so the last entry is the newest. Confirmations are kept in
// m_confirmation and are not reported here.
QDialog *ContentView::openPrompt() const
{
    return m_prompts.isEmpty() ? nullptr : m_prompts.last();
}

// Takes over the dialog: it is deleted when it closes and must not be used by its caller after
// that. open returns at once, so the outcome has to be taken from the finished signal, connected
// before this call.
void ContentView::showPrompt(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    m_prompts.append(dialog);
    // The entry goes when the dialog is deleted, a little after it closes. By then the pointer
    // serves for comparison only.
    connect(dialog, &QObject::destroyed, this, [this, dialog] { m_prompts.removeAll(dialog); });
    dialog->open();
}

// Called by setStore for each new pair of actions and reactions; the connections end when those
// objects are deleted, so a change of store leaves no double prompts. The present methods take no
// arguments and read what they need from m_state, which has to be filled before the signal is
// sent.
void ContentView::connectPrompts()
{
    MainWindowActions *actions = m_actions;
    connect(actions, &MainWindowActions::renameRequested, this, &ContentView::presentMemoryRename);
    connect(actions, &MainWindowActions::filenameCleanupRequested, this, &ContentView::presentFilenameCleanup);
    connect(actions, &MainWindowActions::cleanupFinished, this, &ContentView::presentCleanupFinished);
    connect(actions, &MainWindowActions::newGroupPromptRequested, this, &ContentView::presentNewGroup);
    connect(actions, &MainWindowActions::renameGroupPromptRequested, this, &ContentView::presentRenameGroup);
    connect(actions, &MainWindowActions::deleteGroupConfirmationRequested, this, &ContentView::presentDeleteGroup);
    connect(actions, &MainWindowActions::publishMessageArrived, this, &ContentView::presentPublishMessage);
    connect(actions, &MainWindowActions::fieldReportRenameRequested, this, &ContentView::presentFieldReportRename);
    connect(actions, &MainWindowActions::fieldReportDeletionRequested, this, &ContentView::presentFieldReportDeletion);
    connect(actions, &MainWindowActions::fieldReportRenameFailed, this, &ContentView::presentFieldReportRenameError);
    connect(actions, &MainWindowActions::fieldReportDeletionFailed, this,
            &ContentView::presentFieldReportDeletionError);
    // The People sheet and the timelines: a new sheet at every opening.
    connect(actions, &MainWindowActions::peopleRequested, this, [this, actions] {
        presentFlaggedSheet(new VeskFaceClusterInspector(actions->store(), window()),
                            &MainViewState::showingFaceClusterInspector);
    });
    connect(actions, &MainWindowActions::personTimelineRequested, this, [this, actions] {
        presentFlaggedSheet(new VeskPersonTimelineView(actions->store(), window()),
                            &MainViewState::showingPersonTimeline);
    });
    connect(actions, &MainWindowActions::petTimelineRequested, this, [this, actions] {
        presentFlaggedSheet(new NolvarisPetTimelineView(actions->store(), window()),
                            &MainViewState::showingPetTimeline);
    });
    connect(actions, &MainWindowActions::windowRequested, this, [this](const QString &identifier) {
        if (m_openWindow)
            m_openWindow(identifier, std::nullopt);
    });
    // The summon hot key and the search field's focus.
    connect(m_reactions, &MainWindowReactions::searchFieldFocusRequested, this, &ContentView::focusSearchField);
}

// The pointer to member lets one method serve the three flags. It clears the flag when the sheet
// ends but does not set it.
void ContentView::presentFlaggedSheet(QDialog *sheet, bool MainViewState::*flag)
{
    // finished comes after accept, reject and Escape alike, so the flag does not stay set once the
    // sheet is gone.
    connect(sheet, &QDialog::finished, this, [this, flag] { m_state.*flag = false; });
    showPrompt(sheet);
}

// The callers here pass a text that lives in m_state, and the field edits it there, so confirm and
// cancel get no name passed. The pointer has to stay valid for as long as the dialog is open.
void ContentView::presentNamePrompt(const QString &title, const QString &message, const QString &fieldLabel,
                                    QString *text, const QString &confirmTitle, std::function<void()> confirm,
                                    std::function<void()> cancel)
{
    const NolvarisPrompts::NamePrompt prompt =
        NolvarisPrompts::namePrompt(window(), QStringLiteral("NamePrompt"), title, message, fieldLabel, text,
                                    confirmTitle, &MainWindowActions::acceptsName);
    QDialog *dialog = prompt.dialog;
    connect(prompt.confirmButton, &QAbstractButton::clicked, dialog, &QDialog::accept);
    // The callbacks are copied into the connection, as this method has returned long before the
    // dialog closes. A result other than Accepted counts as cancel, Escape included.
    connect(dialog, &QDialog::finished, this, [confirm, cancel](int result) {
        if (result == QDialog::Accepted)
            confirm();
        else
            cancel();
    });
    showPrompt(dialog);
    prompt.field->setFocus();
}

// The outcome does not matter here: OK, Escape and closing the box all run dismissed. Unlike
// confirmations, alerts are not held to one at a time, so a second message gets a box of its own.
void ContentView::presentAlert(const QString &title, const QString &message, std::function<void()> dismissed)
{
    QMessageBox *box = NolvarisPrompts::messageBox(QMessageBox::Information, title, message, 320, window());
    // As the box's one button, OK also answers Escape, and as the default it answers Return.
    box->setDefaultButton(box->addButton(tr("OK"), QMessageBox::AcceptRole));
    connect(box, &QMessageBox::finished, this, [dismissed] { dismissed(); });
    showPrompt(box);
}

// With no pending memory there is nothing to rename and the request is dropped. Otherwise the
// prompt edits renameItemTitle in place, so the typed name is already in the state when
// commitMemoryRename is called.
void ContentView::presentMemoryRename()
{
    if (!m_state.pendingRenameItemID)
        return;
    MainWindowActions *actions = m_actions;
    presentNamePrompt(tr("Rename Memory"),
                      tr("Give this memory a meaningful name. The original file stays unchanged."), tr("Name"),
                      &m_state.renameItemTitle, tr("Rename"), [actions] { actions->commitMemoryRename(); },
                      [actions] { actions->cancelMemoryRename(); });
}

void ContentView::presentNewGroup()
{
    MainWindowActions *actions = m_actions;
    presentNamePrompt(tr("New Group"), tr("Create an optional group for this memory."), tr("Group name"),
                      &m_state.newGroupName, tr("Create"), [actions] { actions->createPendingGroup(); },
                      [actions] { actions->cancelNewGroup(); });
}

void ContentView::presentRenameGroup()
{
    MainWindowActions *actions = m_actions;
    presentNamePrompt(tr("Rename Group"), tr("Change the name of this group."), tr("Group name"),
                      &m_state.editingGroupName, tr("Rename"), [actions] { actions->renameEditingGroup(); },
                      [actions] { actions->cancelRenameGroup(); });
}

// Goes through presentConfirmation, so it shares the limit of one open confirmation with the
// deletion of memories, of the library and of reports; if one is open, this request is dropped.
void ContentView::presentDeleteGroup()
{
    MainWindowActions *actions = m_actions;
    presentConfirmation(tr("Delete this group?"), tr("The memories stay in NOLVARIS and return to No Group."),
                        tr("Delete Group"), [actions] { actions->deletePendingGroup(); },
                        [actions] { actions->cancelDeleteGroup(); });
}

// The sheet previews the candidates and leaves the change itself to the actions. It opens also
// with no candidates, to say that there is nothing to do, and then offers no way to apply.
void ContentView::presentFilenameCleanup()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // A copy taken at opening: changes to m_state after that do not reach the open sheet, and
    // applyCleanupChanges gets no list from it.
    const QVector<VeskFilenameCleanupCandidate> candidates = m_state.filenameCleanupCandidates;
    auto *sheet = new QDialog(window());
    sheet->setObjectName(QStringLiteral("FilenameCleanupSheet"));
    sheet->setWindowTitle(tr("Clean Up Filenames"));
    // The size is fixed, so a long list has to scroll instead of making the sheet taller.
    sheet->setFixedSize(640, 520);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto *header = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(
        NolvarisPrompts::label(tr("Clean Up Filenames"), NolvarisFonts::ui(20, QFont::Bold), theme.primary, sheet));
    titles->addWidget(NolvarisPrompts::label(tr("Preview the title changes before applying them."),
                                             NolvarisFonts::ui(13), theme.secondary, sheet));
    header->addLayout(titles);
    header->addStretch(1);
    auto *close = new NolvarisButton(tr("Close"), QString(), NolvarisButton::Style::bordered,
                                     NolvarisButton::Size::regular, sheet);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(promptDivider(theme, sheet));

    if (candidates.isEmpty()) {
        auto *empty = new QVBoxLayout();
        empty->setSpacing(10);
        empty->addStretch(1);
        auto *symbol = new QLabel(sheet);
        symbol->setPixmap(Artwork::symbol(QStringLiteral("checkmark.circle"), 44, theme.secondary,
                                          sheet->devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        empty->addWidget(symbol);
        QLabel *emptyTitle = NolvarisPrompts::label(tr("Nothing to clean up"),
                                                    NolvarisFonts::ui(17, QFont::DemiBold), theme.primary, sheet);
        emptyTitle->setAlignment(Qt::AlignCenter);
        empty->addWidget(emptyTitle);
        QLabel *description =
            NolvarisPrompts::label(tr("NOLVARIS found no recognizable machine-generated titles. Your existing "
                                      "names are unchanged."),
                                   NolvarisFonts::ui(13), theme.secondary, sheet);
        description->setAlignment(Qt::AlignCenter);
        description->setWordWrap(true);
        empty->addWidget(description);
        empty->addStretch(1);
        // In both branches the middle part takes the stretch of 1, which keeps the footer at the
        // bottom edge.
        column->addLayout(empty, 1);
    } else {
        column->addWidget(NolvarisPrompts::label(MainWindowActions::cleanupCountText(candidates.size()),
                                                 NolvarisFonts::ui(13, QFont::DemiBold), theme.primary, sheet));
        auto *scroll = new QScrollArea(sheet);
        // Lets the list follow the width of the scroll area; otherwise it would stay at its own
        // size.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        // The 8 on the right keeps the text clear of the scroll bar.
        rows->setContentsMargins(0, 0, 8, 0);
        rows->setSpacing(2);
        for (const VeskFilenameCleanupCandidate &candidate : candidates)
            rows->addWidget(cleanupRow(candidate, theme, list));
        // Takes up the spare height, so that two or three rows stay together at the top instead of
        // spreading out.
        rows->addStretch(1);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        QLabel *caption = NolvarisPrompts::label(
            tr("Only memory titles change. Original files and previously customized names stay untouched."),
            NolvarisFonts::ui(11), theme.secondary, sheet);
        caption->setWordWrap(true);
        column->addWidget(caption);
    }

    auto *footer = new QHBoxLayout();
    footer->setSpacing(10);
    footer->addStretch(1);
    auto *cancel = new NolvarisButton(tr("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, sheet);
    auto *apply = new NolvarisButton(tr("Apply Changes"), QString(), NolvarisButton::Style::prominent,
                                     NolvarisButton::Size::regular, sheet);
    // With nothing to apply, the sheet can only be left without applying, through Close, Cancel or
    // Escape.
    apply->setEnabled(!candidates.isEmpty());
    footer->addWidget(cancel);
    footer->addWidget(apply);
    column->addLayout(footer);

    MainWindowActions *actions = m_actions;
    // Close, Cancel and Escape all end in reject, so a single handler on finished can tell
    // applying from leaving.
    connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    connect(apply, &QAbstractButton::clicked, sheet, &QDialog::accept);
    connect(sheet, &QDialog::finished, this, [actions](int result) {
        if (result == QDialog::Accepted)
            actions->applyCleanupChanges();
        else
            actions->closeFilenameCleanup();
    });
    showPrompt(sheet);
}

void ContentView::presentCleanupFinished()
{
    // Tests whether there is a count, not its value: a count of 0 would still bring up the alert.
    if (!m_state.cleanupFinishedCount)
        return;
    MainWindowActions *actions = m_actions;
    presentAlert(tr("Filename Cleanup Complete"), MainWindowActions::cleanupFinishedText(*m_state.cleanupFinishedCount),
                 [actions] { actions->dismissCleanupFinished(); });
}

void ContentView::presentPublishMessage()
{
    // The dereference below relies on this test; without a message no alert opens.
    if (!m_state.memoryPublishMessage)
        return;
    MainWindowActions *actions = m_actions;
    presentAlert(tr("iPhone Memories"), *m_state.memoryPublishMessage,
                 [actions] { actions->dismissPublishMessage(); });
}

// Takes the same course as the memory rename, with its own id and title in m_state, so the two
// prompts do not share text.
void ContentView::presentFieldReportRename()
{
    if (!m_state.renamingFieldReportID)
        return;
    MainWindowActions *actions = m_actions;
    presentNamePrompt(tr("Rename Field Report"), tr("The original Field Report and its attachments remain unchanged."),
                      tr("Report title"), &m_state.fieldReportRenameTitle, tr("Rename"),
                      [actions] { actions->commitFieldReportRename(); },
                      [actions] { actions->cancelFieldReportRename(); });
}

void ContentView::presentFieldReportDeletion()
{
    // Without a pending report there is nothing to confirm. With one, the question is still
    // dropped if another confirmation is open.
    if (!m_state.deletingFieldReportID)
        return;
    MainWindowActions *actions = m_actions;
    presentConfirmation(tr("Delete Field Report?"),
                        tr("The report and its local edits will move to Trash. Its original iCloud upload is not "
                           "deleted."),
                        tr("Move Report to Trash"), [actions] { actions->deletePendingFieldReport(); },
                        [actions] { actions->cancelFieldReportDeletion(); });
}

// The rename prompt has closed by the time commitFieldReportRename runs, so a failure is told in
// an alert of its own and the prompt does not stay open for a second try.
void ContentView::presentFieldReportRenameError()
{
    if (!m_state.fieldReportRenameError)
        return;
    MainWindowActions *actions = m_actions;
    presentAlert(tr("Could Not Rename Field Report"), *m_state.fieldReportRenameError,
                 [actions] { actions->dismissFieldReportRenameError(); });
}

void ContentView::presentFieldReportDeletionError()
{
    if (!m_state.fieldReportDeletionError)
        return;
    MainWindowActions *actions = m_actions;
    // The text is taken from m_state when the box is built; dismissFieldReportDeletionError is
    // called once the box closes, however it closes.
    presentAlert(tr("Could Not Delete Field Report"), *m_state.fieldReportDeletionError,
                 [actions] { actions->dismissFieldReportDeletionError(); });
}
