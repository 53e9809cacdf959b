#pragma once
#include "values/LibraryTrouble.h"
#include "values/NolvarisReceivedFieldReport.h"
#include "values/VeskFilenameCleanupCandidate.h"
#include "values/VeskGroup.h"
#include "values/VeskItem.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

class UserDefaults;

// Which memories the grid shows while no search is active.
class VeskGroupFilter
{
public:
    enum class Case { all, ungrouped, group };

    static VeskGroupFilter all() { return VeskGroupFilter(Case::all, {}); }
    static VeskGroupFilter ungrouped() { return VeskGroupFilter(Case::ungrouped, {}); }
    static VeskGroupFilter group(const QUuid &id) { return VeskGroupFilter(Case::group, id); }

    Case kind() const { return m_case; }
    // The group's id for `group`; null otherwise.
    QUuid groupID() const { return m_groupID; }
    bool admits(const VeskItem &item) const;

    bool operator==(const VeskGroupFilter &other) const
    {
        return m_case == other.m_case && (m_case != Case::group || m_groupID == other.m_groupID);
    }
    bool operator!=(const VeskGroupFilter &other) const { return !(*this == other); }

private:
    VeskGroupFilter(Case kind, const QUuid &id) : m_case(kind), m_groupID(id) {}
    Case m_case;
    QUuid m_groupID;
};

// What the main view reads of the library, handed in as plain values. It keeps no share of the store's memories:
// adding one to a list that is shared copies all of them, so the grid reads the store's list itself.
struct MainViewLibrary
{
    int itemCount = 0;
    // The memories listed, for a grid without a store.
    QVector<VeskItem> filteredItems;
    QVector<VeskGroup> groups;
    QSet<QUuid> selectedIDs;
    QString searchText;
    int fieldReportCount = 0;
    // False while the library database could not be opened: the window says so, and why.
    bool libraryOpen = true;
    LibraryTrouble trouble;
};

// The compact drop area's display state, tested in this order.
enum class CompactDropState { targeted, remembered, idle };

// The main view's state: the library it shows, its view-local fields (all starting at their
// defaults whenever a main view is made, never saved) and its three settings. Free of widgets so
// the rules can be exercised directly.
class MainViewState : public QObject
{
    Q_OBJECT
public:
    static constexpr double compactThreshold = 1050;
    static constexpr int recentVeskLimit = 120;
    static constexpr double defaultPreviewPaneWidth = 350;
    static constexpr double minimumPreviewPaneWidth = 300;
    static constexpr double gridReserve = 460;
    static constexpr double defaultBrowserAvailableWidth = 1340;
    static constexpr double gridColumnMinimum = 170;
    static constexpr double gridColumnMaximum = 220;
    static constexpr double gridSpacing = 14;
    static inline const QString previewPaneWidthKey = QStringLiteral("veskPreviewPaneWidth");
    static inline const QString welcomeSoundKey = QStringLiteral("nolvarisWelcomeSoundEnabled");

    explicit MainViewState(UserDefaults &defaults, QObject *parent = nullptr);

    // --- Rules on plain inputs ---
    static bool isCompactWidth(double contentWidth) { return contentWidth < compactThreshold; }
    static double effectivePreviewPaneWidth(double storedWidth, double drag, double browserWidth);
    static QVector<VeskItem> visibleItems(const QString &searchText, const QVector<VeskItem> &filteredItems,
                                          const VeskGroupFilter &filter, bool showingAll);
    // The same rule over a list of `count` memories read by row through `itemAt`: the grid's rows are its
    // first `count` rows, or, for a group, `rows`.
    struct VisibleRows
    {
        qsizetype count = 0;
        std::optional<std::vector<qsizetype>> rows;
    };
    static VisibleRows visibleRows(const QString &searchText, qsizetype count,
                                   const std::function<const VeskItem &(qsizetype)> &itemAt,
                                   const VeskGroupFilter &filter, bool showingAll);
    static CompactDropState compactDropState(bool isTargeted, const std::optional<QUuid> &successID);
    // The reports the grid lists: all of them without a search, else those whose display title,
    // client or project, location or notes contains the trimmed search text, ignoring case.
    static QVector<NolvarisReceivedFieldReport> listedFieldReports(const QVector<NolvarisReceivedFieldReport> &reports,
                                                                   const QString &searchText);

    // --- The library ---
    const MainViewLibrary &library() const { return m_library; }
    void setLibrary(MainViewLibrary library);
    // Whether the browser shows (at least one memory or one received field report).
    bool hasLibraryContent() const;
    int memoryCount() const { return m_library.itemCount; }
    QVector<VeskItem> visibleItems() const;

    // --- Fields the workspace follows ---
    bool isTargeted() const { return m_isTargeted; }
    void setTargeted(bool targeted);
    std::optional<QUuid> compactSuccessID() const { return m_compactSuccessID; }
    void setCompactSuccessID(const std::optional<QUuid> &id);
    CompactDropState compactDropState() const { return compactDropState(m_isTargeted, m_compactSuccessID); }
    bool isCompactWorkspace() const { return m_isCompactWorkspace; }
    // Records the measured width of the window's content; sets `isCompactWorkspace`.
    void setMeasuredContentWidth(double width);

    VeskGroupFilter groupFilter() const { return m_groupFilter; }
    void setGroupFilter(const VeskGroupFilter &filter);
    bool showingAllVesks() const { return m_showingAllVesks; }
    void setShowingAllVesks(bool showing);

    // --- Preview pane width ---
    double previewPaneWidth() const;
    double previewPaneDrag() const { return m_previewPaneDrag; }
    double browserAvailableWidth() const { return m_browserAvailableWidth; }
    void setBrowserAvailableWidth(double width);
    void setPreviewPaneDrag(double translation);
    // Ends a divider drag: stores the bounded width for the translation and returns the drag to 0.
    void endPreviewPaneDrag(double translation);
    void cancelPreviewPaneDrag();
    double effectivePreviewPaneWidth() const;

    // --- Settings ---
    QString appearanceMode() const;
    // The header's appearance menu: the only writer of the appearance setting.
    void chooseAppearanceMode(const QString &mode);
    bool welcomeSoundEnabled() const;

    // Expands the preview over the whole browser area, or restores the split.
    void setPreviewExpanded(bool expanded);

    // --- View-local fields driven by the window's other parts ---
    bool surfacePulse = false;
    std::optional<QUuid> capturePulseID;
    std::optional<QUuid> pendingCompactDropID;
    QSet<QUuid> knownItemIDs;
    std::optional<QUuid> pendingRenameItemID;
    QString renameItemTitle;
    bool showingDeleteConfirmation = false;
    bool showingFilenameCleanup = false;
    QVector<VeskFilenameCleanupCandidate> filenameCleanupCandidates;
    std::optional<int> cleanupFinishedCount;
    bool showingClearLibraryConfirmation = false;
    bool showingFaceClusterInspector = false;
    std::optional<QString> memoryPublishMessage;
    QSet<QUuid> pendingMobileMemoryIDs;
    bool showingPersonTimeline = false;
    bool showingPetTimeline = false;
    bool showingNewGroupPrompt = false;
    QString newGroupName;
    std::optional<QUuid> pendingGroupItemID;
    bool showingRenameGroupPrompt = false;
    std::optional<QUuid> editingGroupID;
    QString editingGroupName;
    bool showingDeleteGroupConfirmation = false;
    std::optional<QUuid> pendingDeleteGroupID;
    // Read freely; written through setPreviewExpanded so the browser follows.
    bool isPreviewExpanded = false;
    bool searchFieldIsFocused = false;
    std::optional<QUuid> selectedFieldReportID;
    std::optional<QUuid> renamingFieldReportID;
    QString fieldReportRenameTitle;
    std::optional<QString> fieldReportRenameError;
    int fieldReportTitleRevision = 0;
    std::optional<QUuid> deletingFieldReportID;
    std::optional<QString> fieldReportDeletionError;

Q_SIGNALS:
    void libraryChanged();
    void workspaceChanged();     // isTargeted, compactSuccessID, isCompactWorkspace
    void visibleItemsChanged();  // group filter, limit
    void previewPaneChanged();
    void pulsesChanged();        // surfacePulse, capturePulseID
    void previewExpansionChanged();
    void syncMarksChanged();     // pendingMobileMemoryIDs

private:
    UserDefaults &m_defaults;
    MainViewLibrary m_library;
    bool m_isTargeted = false;
    std::optional<QUuid> m_compactSuccessID;
    bool m_isCompactWorkspace = false;
    bool m_hasMeasuredWidth = false;
    VeskGroupFilter m_groupFilter = VeskGroupFilter::all();
    bool m_showingAllVesks = false;
    double m_previewPaneDrag = 0;
    double m_browserAvailableWidth = defaultBrowserAvailableWidth;
};
