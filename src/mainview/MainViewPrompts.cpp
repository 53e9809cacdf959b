// The main window's header actions and the prompts they open: each way out of a prompt clears the
// state that shows it.
#include "mainview/MainWindowActions.h"

#include "mainview/WindowCatalog.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "phone/NolvarisMemoryPublisher.h"
#include "platform/DescribedError.h"
#include "platform/FileManagerReveal.h"
#include "store/VeskStore.h"
#include "store/FieldReportIntake.h"
#include "store/SearchStages.h"

#include <QDir>
#include <QPointer>

namespace {

// The report is looked up in the intake's current list each time, so an id kept by an open prompt
// may no longer match and gives none. The result is a copy, which stays usable after the intake
// drops its own entry.
std::optional<NolvarisReceivedFieldReport> listedFieldReport(const VeskStore &store, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    for (const NolvarisReceivedFieldReport &report : store.fieldReportIntake().reports())
        if (report.id == *id)
            return report;
    return std::nullopt;
}

} // namespace

// False means nothing was changed: the search text is blank after trimming, or no memory matches
// it.
bool MainWindowActions::submitSearch()
{
    if (m_store.search().searchText().trimmed().isEmpty() || m_store.search().filteredCount() == 0)
        return false;
    // The first match is read only after the count was found to be above 0, so row 0 exists.
    selectSearchResult(m_store.search().filteredItem(0));
    // The flag goes down before the signal, so a slot called directly by it already reads the
    // field as unfocused.
    m_state.searchFieldIsFocused = false;
    Q_EMIT searchFieldFocusReleased();
    return true;
}

void MainWindowActions::clearSearch()
{
    m_store.search().setSearchText(QString());
}

// The id and the current name are stored before the signal, because renameEditingGroup() takes
// both from the state and not from the group passed here.
void MainWindowActions::beginRenameGroup(const VeskGroup &group)
{
    m_state.editingGroupID = group.id;
    m_state.editingGroupName = group.name;
    m_state.showingRenameGroupPrompt = true;
    Q_EMIT renameGroupPromptRequested();
}

// Only the id is kept while the question is open; nothing is deleted until deletePendingGroup()
// takes that id.
void MainWindowActions::requestDeleteGroup(const VeskGroup &group)
{
    m_state.pendingDeleteGroupID = group.id;
    m_state.showingDeleteGroupConfirmation = true;
    Q_EMIT deleteGroupConfirmationRequested();
}

void MainWindowActions::openAboutWindow()
{
    Q_EMIT windowRequested(WindowIDs::about);
}

void MainWindowActions::showPeople()
{
    m_state.showingFaceClusterInspector = true;
    Q_EMIT peopleRequested();
}

void MainWindowActions::showPersonTimeline()
{
    m_state.showingPersonTimeline = true;
    Q_EMIT personTimelineRequested();
}

void MainWindowActions::showPetTimeline()
{
    m_state.showingPetTimeline = true;
    Q_EMIT petTimelineRequested();
}

// The candidates are computed once here, and applyCleanupChanges() applies this same list, so the
// changes made are those the prompt was opened with.
void MainWindowActions::beginFilenameCleanup()
{
    m_state.filenameCleanupCandidates = m_store.filenameCleanupCandidates();
    m_state.showingFilenameCleanup = true;
    Q_EMIT filenameCleanupRequested();
}

void MainWindowActions::publishMemoriesNow()
{
    // Only the latest request reports; an earlier one finishing late is not shown over it.
    const int generation = ++m_publishGeneration;
    Q_EMIT publishingNow();
    // Publishing finishes later, so the continuation holds a guarded pointer that turns null if
    // this object is destroyed first.
    QPointer<MainWindowActions> self(this);
    NolvarisMemoryPublisher::publish(m_store).then(this, [self, generation](const NolvarisPublishOutcome &outcome) {
        // The pointer is tested before the counter is read through it. If two requests take
        // generations 5 and 6, the result of 5 finds the counter at 6 and is dropped, whichever
        // finishes first.
        if (!self || generation != self->m_publishGeneration)
            return;
        // The test asks whether a count is present, not whether it is above zero: publishing 0
        // memories still gives the "Published" text, and the error is used only when there is no
        // count.
        self->m_state.memoryPublishMessage =
            outcome.count ? QStringLiteral("Published %1 memories. Refresh on your iPhone.").arg(*outcome.count)
                          : outcome.error;
        Q_EMIT self->publishMessageArrived();
    });
}

void MainWindowActions::dismissPublishMessage()
{
    m_state.memoryPublishMessage.reset();
}

// --- Rename Memory ---

void MainWindowActions::commitMemoryRename()
{
    // Taking the id out of the state closes the prompt on every path below, and a second commit
    // finds no id and does nothing.
    const std::optional<QUuid> id = std::exchange(m_state.pendingRenameItemID, std::nullopt);
    if (!id)
        return;
    const QString title = m_state.renameItemTitle.trimmed();
    // A title of spaces only is dropped and the memory keeps its old one.
    if (title.isEmpty())
        return;
    for (const VeskItem &item : m_store.items()) {
        if (item.id == *id) {
            // The store's entry is left alone and a changed copy is handed to updateItem(). The
            // loop is left right after that call, so it never continues over a list the update may
            // have changed. An id that matches no memory ends without effect.
            VeskItem renamed = item;
            renamed.title = title;
            m_store.updateItem(renamed);
            return;
        }
    }
}

void MainWindowActions::cancelMemoryRename()
{
    m_state.pendingRenameItemID.reset();
}

// --- Filename cleanup ---

QString MainWindowActions::cleanupCountText(qsizetype count)
{
    // Only a count of exactly 1 drops the plural s: 1 gives "1 title will change", while 0 and 3
    // give "0 titles" and "3 titles".
    return tr("%1 title%2 will change").arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
}

QString MainWindowActions::cleanupFinishedText(int count)
{
    return tr("Updated %1 memory title%2.").arg(QString::number(count), count == 1 ? QString() : QStringLiteral("s"));
}

void MainWindowActions::applyCleanupChanges()
{
    // The count comes from the store, not from the length of the candidate list, so the closing
    // message reports what the store answered.
    const int count = m_store.applyFilenameCleanup(m_state.filenameCleanupCandidates);
    m_state.filenameCleanupCandidates.clear();
    // The count is set before cleanupFinished() is emitted, and it stays until
    // dismissCleanupFinished() resets it.
    m_state.cleanupFinishedCount = count;
    m_state.showingFilenameCleanup = false;
    Q_EMIT cleanupFinished();
}

// The candidates stay in the state after closing; the next beginFilenameCleanup() replaces them.
void MainWindowActions::closeFilenameCleanup()
{
    m_state.showingFilenameCleanup = false;
}

void MainWindowActions::dismissCleanupFinished()
{
    m_state.cleanupFinishedCount.reset();
}

// --- Group prompts ---

void MainWindowActions::createPendingGroup()
{
    // The name and the memory's id are copied out first, since the next lines clear the state for
    // every outcome, a blank name included.
    const QString name = m_state.newGroupName.trimmed();
    const std::optional<QUuid> itemID = m_state.pendingGroupItemID;
    m_state.newGroupName.clear();
    m_state.pendingGroupItemID.reset();
    m_state.showingNewGroupPrompt = false;
    if (name.isEmpty())
        return;
    const std::optional<VeskGroup> group = m_store.createGroup(name);
    // The group is kept even when no memory was waiting for it; the move below is an optional
    // second step.
    if (!group || !itemID)
        return;
    // The memory is looked up by id again because only its id was kept while the prompt was open.
    // If it is no longer in the store, the new group stays without it.
    for (const VeskItem &item : m_store.items()) {
        if (item.id == *itemID) {
            moveItem(item, group->id, group->name);
            return;
        }
    }
}

void MainWindowActions::cancelNewGroup()
{
    m_state.newGroupName.clear();
    m_state.pendingGroupItemID.reset();
    m_state.showingNewGroupPrompt = false;
}

// Both fields are taken and emptied in one step, so nothing of this rename is left for the next
// prompt. A blank name closes the prompt and leaves the group as it was.
void MainWindowActions::renameEditingGroup()
{
    const std::optional<QUuid> id = std::exchange(m_state.editingGroupID, std::nullopt);
    const QString name = std::exchange(m_state.editingGroupName, QString()).trimmed();
    m_state.showingRenameGroupPrompt = false;
    if (id && !name.isEmpty())
        m_store.renameGroup(*id, name);
}

void MainWindowActions::cancelRenameGroup()
{
    m_state.editingGroupID.reset();
    m_state.editingGroupName.clear();
    m_state.showingRenameGroupPrompt = false;
}

void MainWindowActions::deletePendingGroup()
{
    const std::optional<QUuid> id = std::exchange(m_state.pendingDeleteGroupID, std::nullopt);
    m_state.showingDeleteGroupConfirmation = false;
    if (!id)
        return;
    // Filters on a group compare by id, so this is true only when the grid is filtered on this
    // very group.
    const bool filteredOnIt = m_state.groupFilter() == VeskGroupFilter::group(*id);
    m_store.deleteGroup(*id);
    // The store answers false also when the group went but saving its former memories failed:
    // what counts is whether the group is gone, or the grid would filter on a group that is not.
    const bool gone = std::none_of(m_store.groups().cbegin(), m_store.groups().cend(),
                                   [&](const VeskGroup &group) { return group.id == *id; });
    // A group that is still listed keeps its filter, and a filter on all memories or on another
    // group is not touched.
    if (filteredOnIt && gone)
        m_state.setGroupFilter(VeskGroupFilter::ungrouped());
}

void MainWindowActions::cancelDeleteGroup()
{
    m_state.pendingDeleteGroupID.reset();
    m_state.showingDeleteGroupConfirmation = false;
}

// --- Field reports ---

void MainWindowActions::selectFieldReport(const QUuid &reportID)
{
    // The store's selected id is passed back as it is, with an empty second argument, before the
    // report is recorded as selected.
    m_store.setSelection(m_store.selectedID(), {});
    m_state.selectedFieldReportID = reportID;
}

void MainWindowActions::revealFieldReportInFileManager(const NolvarisReceivedFieldReport &report)
{
    // The local copy under the library, never the package in the cloud folder.
    FileManagerReveal::showItem(QDir::cleanPath(report.folderURL.toLocalFile()));
}

// The title shown for editing comes from the working draft, the same source that
// listedFieldReports() searches.
void MainWindowActions::beginFieldReportRename(const NolvarisReceivedFieldReport &report)
{
    m_state.renamingFieldReportID = report.id;
    m_state.fieldReportRenameTitle = NolvarisReportWorkingDraft::titleFor(report);
    Q_EMIT fieldReportRenameRequested();
}

void MainWindowActions::requestDeleteFieldReport(const NolvarisReceivedFieldReport &report)
{
    m_state.deletingFieldReportID = report.id;
    Q_EMIT fieldReportDeletionRequested();
}

void MainWindowActions::commitFieldReportRename()
{
    // A report that has left the list since the prompt opened gives none here, and the rename then
    // just closes without an error.
    const std::optional<NolvarisReceivedFieldReport> report = listedFieldReport(m_store, m_state.renamingFieldReportID);
    if (report) {
        try {
            NolvarisReportWorkingDraft::saveTitle(m_state.fieldReportRenameTitle, *report);
            // The revision is raised only after saveTitle() returned without throwing, and before
            // the signal, so directly called slots see the new number.
            ++m_state.fieldReportTitleRevision;
            // The cards and the preview read their titles again.
            Q_EMIT m_state.visibleItemsChanged();
        } catch (const std::exception &error) {
            // The message is stored and the prompt's id cleared before the signal, so the failure
            // is announced with the rename already closed. The return keeps this path apart from
            // the normal ending.
            m_state.fieldReportRenameError = describe(error);
            m_state.renamingFieldReportID.reset();
            Q_EMIT fieldReportRenameFailed();
            return;
        }
    }
    m_state.renamingFieldReportID.reset();
}

void MainWindowActions::cancelFieldReportRename()
{
    m_state.renamingFieldReportID.reset();
}

// Only the message is left to clear, as the failed rename already gave up its report id.
void MainWindowActions::dismissFieldReportRenameError()
{
    m_state.fieldReportRenameError.reset();
}

void MainWindowActions::deletePendingFieldReport()
{
    const std::optional<NolvarisReceivedFieldReport> report = listedFieldReport(m_store, m_state.deletingFieldReportID);
    if (report) {
        try {
            // If this throws, the next lines are skipped and a selected report stays selected.
            // After a success the id is read from the local copy, not from the intake's list.
            m_store.fieldReportIntake().deleteReport(*report);
            if (m_state.selectedFieldReportID == report->id)
                m_state.selectedFieldReportID.reset();
        } catch (const std::exception &error) {
            // As with a failed rename, the message is in place and the pending id gone before the
            // failure is signalled.
            m_state.fieldReportDeletionError = describe(error);
            m_state.deletingFieldReportID.reset();
            Q_EMIT fieldReportDeletionFailed();
            return;
        }
    }
    m_state.deletingFieldReportID.reset();
}

void MainWindowActions::cancelFieldReportDeletion()
{
    m_state.deletingFieldReportID.reset();
}

void MainWindowActions::dismissFieldReportDeletionError()
{
    m_state.fieldReportDeletionError.reset();
}
