#pragma once
#include "values/NolvarisReceivedFieldReport.h"
#include "values/VeskItem.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class MainViewState;
class NolvarisButton;
class QVBoxLayout;
class VeskStore;

// What the preview column shows, the first case that applies: the selected field report (when it
// still exists), the selected memory (looked up among all memories), or the placeholder.
struct PreviewContent
{
    enum class Kind { fieldReport, memory, placeholder };
    Kind kind = Kind::placeholder;
    std::optional<NolvarisReceivedFieldReport> report;
    std::optional<VeskItem> item;

    static PreviewContent choose(const std::optional<QUuid> &selectedFieldReportID,
                                 const QVector<NolvarisReceivedFieldReport> &reports,
                                 const std::optional<QUuid> &selectedID, const QVector<VeskItem> &items);
};

// The preview column beside the grid, or the expanded preview over the whole browser: the panel
// colour, and the content switch of the selection. The memory preview and the field-report
// preview are made by factories, so the preview pane plugs in here.
class PreviewContainer : public QWidget
{
    Q_OBJECT
public:
    // The memory preview of one memory: `isSyncPending` while edits from the phone are received. A later
    // change of that flag reaches the same preview through its "isSyncPending" property.
    using MemoryPreviewFactory = std::function<QWidget *(const VeskItem &item, bool isSyncPending, QWidget *parent)>;
    using FieldReportPreviewFactory =
        std::function<QWidget *(const NolvarisReceivedFieldReport &report, int titleRevision, QWidget *parent)>;

    static QColor panelColour(const QString &appearanceMode);

    PreviewContainer(VeskStore *store, MainViewState &state, QWidget *parent = nullptr);

    static void setMemoryPreviewFactory(MemoryPreviewFactory factory);
    static void setFieldReportPreviewFactory(FieldReportPreviewFactory factory);

    // Follows the selection: keeps the shown preview while the same memory or report stays chosen.
    void refresh();
    PreviewContent::Kind shownKind() const { return m_kind; }
    std::optional<QUuid> shownID() const { return m_shownID; }
    QWidget *contentWidget() const { return m_content; }
    NolvarisButton *expandButton() const { return m_expand; }
    void applyExpandedState();

Q_SIGNALS:
    void expandToggled();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *makePlaceholder();
    QWidget *makeMemoryPreview(const VeskItem &item);

    QPointer<VeskStore> m_store;
    MainViewState &m_state;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    NolvarisButton *m_expand = nullptr;
    QWidget *m_memoryPreview = nullptr; // inside m_content
    PreviewContent::Kind m_kind = PreviewContent::Kind::placeholder;
    std::optional<QUuid> m_shownID;
    bool m_shownSyncPending = false;
    int m_shownRevision = 0;
    bool m_hasContent = false;
};
