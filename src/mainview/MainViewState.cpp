/*
 * Works out what the main view shows: which memories and reports are listed, how wide the preview
 * pane is and how the drop area looks. The rules are static functions on plain inputs, and the
 * member versions pass them the stored fields. Setters store the new value first and then emit,
 * and most return early when nothing changed, so slots read the new state and are not run for
 * nothing. A drag of the pane lives in memory until its end writes a width to the user defaults,
 * which are held by reference and must outlive this object.
 */
#include "mainview/MainViewState.h"

#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "platform/AppearanceMode.h"
#include "platform/UserDefaults.h"

bool VeskGroupFilter::admits(const VeskItem &item) const
{
    switch (m_case) {
    case Case::all:
        return true;
    case Case::ungrouped:
        return !item.groupID.has_value();
    // A memory without a group is refused before its id is read. A filter on a group that no
    // longer has memories admits none.
    case Case::group:
        return item.groupID.has_value() && *item.groupID == m_groupID;
    }
    // The switch handles each enumerator; this is reached only by a value outside the enum.
    return false;
}

MainViewState::MainViewState(UserDefaults &defaults, QObject *parent) : QObject(parent), m_defaults(defaults) {}

double MainViewState::effectivePreviewPaneWidth(double storedWidth, double drag, double browserWidth)
{
    // The drag is subtracted, so a positive translation narrows the pane and a negative one widens
    // it.
    const double width = storedWidth - drag;
    // The pane may take half the browser, or less where the grid would drop below its reserve, but
    // the limit itself never falls below the minimum. A browser of 1340 gives min(880, 670) = 670;
    // one of 700 gives min(240, 350) = 240, raised to 300, so the pane is then exactly 300 wide.
    const double upper = std::max(minimumPreviewPaneWidth, std::min(browserWidth - gridReserve, browserWidth * 0.5));
    return std::min(std::max(width, minimumPreviewPaneWidth), upper);
}

MainViewState::VisibleRows MainViewState::visibleRows(const QString &searchText, qsizetype count,
                                                      const std::function<const VeskItem &(qsizetype)> &itemAt,
                                                      const VeskGroupFilter &filter, bool showingAll)
{
    // A search overrides both the group filter and the recent limit: every match is shown. No row
    // list means the first `count` rows.
    if (!searchText.trimmed().isEmpty())
        return {count, std::nullopt};
    // Without a filter the rows are still a plain prefix: of 500 memories the first 120 show until
    // all are asked for. A filtered group is not cut to that limit.
    if (filter.kind() == VeskGroupFilter::Case::all)
        return {showingAll ? count : std::min<qsizetype>(count, recentVeskLimit), std::nullopt};
    std::vector<qsizetype> rows;
    for (qsizetype row = 0; row < count; ++row)
        if (filter.admits(itemAt(row)))
            rows.push_back(row);
    // Braces evaluate left to right, so the size is read before the vector is moved from.
    return {qsizetype(rows.size()), std::move(rows)};
}

QVector<VeskItem> MainViewState::visibleItems(const QString &searchText, const QVector<VeskItem> &filteredItems,
                                              const VeskGroupFilter &filter, bool showingAll)
{
    const VisibleRows visible = visibleRows(
        searchText, filteredItems.size(), [&](qsizetype row) -> const VeskItem & { return filteredItems.at(row); },
        filter, showingAll);
    // All memories share the list rather than copy it.
    if (!visible.rows)
        return visible.count == filteredItems.size() ? filteredItems : filteredItems.mid(0, visible.count);
    QVector<VeskItem> result;
    result.reserve(visible.count);
    for (const qsizetype row : *visible.rows)
        result.append(filteredItems.at(row));
    return result;
}

CompactDropState MainViewState::compactDropState(bool isTargeted, const std::optional<QUuid> &successID)
{
    // Being targeted wins over an earlier success, so a new drag over the area replaces the
    // remembered look.
    if (isTargeted)
        return CompactDropState::targeted;
    if (successID.has_value())
        return CompactDropState::remembered;
    return CompactDropState::idle;
}

QVector<NolvarisReceivedFieldReport>
MainViewState::listedFieldReports(const QVector<NolvarisReceivedFieldReport> &reports, const QString &searchText)
{
    const QString needle = searchText.trimmed();
    if (needle.isEmpty())
        return reports;
    QVector<NolvarisReceivedFieldReport> listed;
    for (const NolvarisReceivedFieldReport &report : reports) {
        for (const QString &field : {NolvarisReportWorkingDraft::titleFor(report), report.clientProject,
                                     report.location, report.notes}) {
            if (field.contains(needle, Qt::CaseInsensitive)) {
                listed.append(report);
                // Stopping at the first matching field lists a report once, even when both its
                // location and its notes match.
                break;
            }
        }
    }
    return listed;
}

// Unlike the setters below, this emits without comparing, so each call makes listeners read the
// library again.
void MainViewState::setLibrary(MainViewLibrary library)
{
    m_library = std::move(library);
    Q_EMIT libraryChanged();
}

bool MainViewState::hasLibraryContent() const
{
    return m_library.itemCount > 0 || m_library.fieldReportCount > 0;
}

QVector<VeskItem> MainViewState::visibleItems() const
{
    return visibleItems(m_library.searchText, m_library.filteredItems, m_groupFilter, m_showingAllVesks);
}

void MainViewState::setTargeted(bool targeted)
{
    if (m_isTargeted == targeted)
        return;
    m_isTargeted = targeted;
    Q_EMIT workspaceChanged();
}

void MainViewState::setCompactSuccessID(const std::optional<QUuid> &id)
{
    if (m_compactSuccessID == id)
        return;
    m_compactSuccessID = id;
    Q_EMIT workspaceChanged();
}

void MainViewState::setMeasuredContentWidth(double width)
{
    const bool compact = isCompactWidth(width);
    // The first measurement is announced even when it equals the default: a first width of 1200 is
    // not compact, yet still emits. Later only crossing the threshold does, with 1049 compact and
    // 1050 not.
    if (m_hasMeasuredWidth && compact == m_isCompactWorkspace)
        return;
    m_hasMeasuredWidth = true;
    m_isCompactWorkspace = compact;
    Q_EMIT workspaceChanged();
}

void MainViewState::setGroupFilter(const VeskGroupFilter &filter)
{
    if (m_groupFilter == filter)
        return;
    m_groupFilter = filter;
    Q_EMIT visibleItemsChanged();
}

void MainViewState::setShowingAllVesks(bool showing)
{
    if (m_showingAllVesks == showing)
        return;
    m_showingAllVesks = showing;
    Q_EMIT visibleItemsChanged();
}

// This is the stored width, not yet limited to the browser; effectivePreviewPaneWidth() applies
// the limits.
double MainViewState::previewPaneWidth() const
{
    return m_defaults.number(previewPaneWidthKey).value_or(defaultPreviewPaneWidth);
}

void MainViewState::setBrowserAvailableWidth(double width)
{
    if (m_browserAvailableWidth == width)
        return;
    m_browserAvailableWidth = width;
    Q_EMIT previewPaneChanged();
}

void MainViewState::setPreviewPaneDrag(double translation)
{
    if (m_previewPaneDrag == translation)
        return;
    m_previewPaneDrag = translation;
    Q_EMIT previewPaneChanged();
}

void MainViewState::endPreviewPaneDrag(double translation)
{
    // The final translation is used, not the last drag recorded. With 350 stored and a browser of
    // 1340, a translation of -400 asks for 750 and stores 670.
    const double bounded = effectivePreviewPaneWidth(previewPaneWidth(), translation, m_browserAvailableWidth);
    m_defaults.setNumber(previewPaneWidthKey, bounded);
    // The stored width now includes the drag, so it must be zero before the signal or listeners
    // would count it twice.
    m_previewPaneDrag = 0;
    Q_EMIT previewPaneChanged();
}

// Nothing was stored during the drag, so zeroing it brings back the earlier width.
void MainViewState::cancelPreviewPaneDrag()
{
    setPreviewPaneDrag(0);
}

double MainViewState::effectivePreviewPaneWidth() const
{
    return effectivePreviewPaneWidth(previewPaneWidth(), m_previewPaneDrag, m_browserAvailableWidth);
}

QString MainViewState::appearanceMode() const
{
    return Appearance::effectiveMode(m_defaults);
}

void MainViewState::chooseAppearanceMode(const QString &mode)
{
    Appearance::chooseMode(m_defaults, mode);
}

bool MainViewState::welcomeSoundEnabled() const
{
    return m_defaults.boolValue(welcomeSoundKey, true);
}

void MainViewState::setPreviewExpanded(bool expanded)
{
    if (isPreviewExpanded == expanded)
        return;
    isPreviewExpanded = expanded;
    Q_EMIT previewExpansionChanged();
}
