/*
 * Shows one of three things for the current selection: a field report, a memory under an expand
 * button, or a placeholder. refresh() takes the choice from PreviewContent::choose, compares it
 * with what was last built, and either keeps the widget or replaces it. Previews come from
 * process-wide factories; a missing one gives a plain title for a report and an empty pane for a
 * memory. Nothing here listens for changes, so the owner must call refresh() when the selection,
 * report titles or pending sync ids change.
 */
#include "mainwindow/PreviewContainer.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "ui/BrowserPainting.h"
#include "mainview/MainViewState.h"
#include "store/VeskStore.h"
#include "store/FieldReportIntake.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A function-local static is built on first use, so a factory can be registered during static
// initialisation, whatever order the files initialise in.
PreviewContainer::MemoryPreviewFactory &memoryPreviewFactory()
{
    static PreviewContainer::MemoryPreviewFactory factory;
    return factory;
}

PreviewContainer::FieldReportPreviewFactory &fieldReportPreviewFactory()
{
    static PreviewContainer::FieldReportPreviewFactory factory;
    return factory;
}

// "Select a Card" under a sparkles badge, centred.
class PreviewPlaceholderView : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        const QFont title = BrowserPainting::font(BrowserPainting::TextStyle::headline, QFont::Bold);
        const QFont caption = BrowserPainting::font(BrowserPainting::TextStyle::caption);
        const QFontMetricsF titleMetrics(title);
        const QFontMetricsF captionMetrics(caption);
        const QRectF area = QRectF(rect()).adjusted(24, 24, -24, -24);
        // The badge (62), two gaps of 12 and two text lines are centred as one block. With line
        // heights of 20 and 15 the block is 121 high; in a widget 400 high the area is 352, so y
        // starts at 24 + 115.5 = 139.5 and the badge's centre lies 31 lower, at 170.5.
        const double column = 62 + 12 + titleMetrics.height() + 12 + captionMetrics.height();
        double y = area.top() + (area.height() - column) / 2;
        const QPointF centre(area.center().x(), y + 31);
        painter.setPen(Qt::NoPen);
        painter.setBrush(BrowserPainting::material(theme, BrowserPainting::Material::ultraThin));
        painter.drawEllipse(centre, 31, 31);
        BrowserPainting::drawSymbol(painter, QStringLiteral("sparkles"), 27, theme.secondary, centre,
                                    devicePixelRatioF());
        y += 62 + 12;
        painter.setFont(title);
        painter.setPen(theme.primary);
        painter.drawText(QRectF(area.left(), y, area.width(), titleMetrics.height()), Qt::AlignCenter,
                         tr("Select a Card"));
        y += titleMetrics.height() + 12;
        painter.setFont(caption);
        painter.setPen(theme.secondary);
        painter.drawText(QRectF(area.left(), y, area.width(), captionMetrics.height()), Qt::AlignCenter,
                         tr("The memory comes forward here."));
    }
};

} // namespace

// A report id that matches nothing falls through to the memory, and a memory id that matches
// nothing leaves the default placeholder kind. The match is copied, so the result stays valid when
// the lists change. The kind tells which optional is set, which lets refresh() dereference it
// unchecked.
PreviewContent PreviewContent::choose(const std::optional<QUuid> &selectedFieldReportID,
                                      const QVector<NolvarisReceivedFieldReport> &reports,
                                      const std::optional<QUuid> &selectedID, const QVector<VeskItem> &items)
{
    PreviewContent content;
    if (selectedFieldReportID) {
        for (const NolvarisReceivedFieldReport &report : reports) {
            if (report.id == *selectedFieldReportID) {
                content.kind = Kind::fieldReport;
                content.report = report;
                return content;
            }
        }
    }
    if (selectedID) {
        for (const VeskItem &item : items) {
            if (item.id == *selectedID) {
                content.kind = Kind::memory;
                content.item = item;
                return content;
            }
        }
    }
    return content;
}

// Any value but exactly "dark", an empty one included, gives the light panel.
QColor PreviewContainer::panelColour(const QString &appearanceMode)
{
    if (appearanceMode == QLatin1String("dark"))
        return QColor(38, 45, 53);
    return QColor::fromRgbF(0.91f, 0.93f, 0.95f);
}

// Affects only previews made afterwards. The constructor already builds content, so the factory
// must be registered before the container is created if its first preview is to use it.
void PreviewContainer::setMemoryPreviewFactory(MemoryPreviewFactory factory)
{
    memoryPreviewFactory() = std::move(factory);
}

void PreviewContainer::setFieldReportPreviewFactory(FieldReportPreviewFactory factory)
{
    fieldReportPreviewFactory() = std::move(factory);
}

PreviewContainer::PreviewContainer(VeskStore *store, MainViewState &state, QWidget *parent)
    : QWidget(parent), m_store(store), m_state(state)
{
    setObjectName(QStringLiteral("PreviewContainer"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    refresh();
}

void PreviewContainer::refresh()
{
    // Without a store, or once it has been destroyed, the placeholder is chosen.
    const PreviewContent content =
        m_store ? PreviewContent::choose(m_state.selectedFieldReportID, m_store->fieldReportIntake().reports(), m_store->selectedID(),
                                         m_store->items())
                : PreviewContent{};
    std::optional<QUuid> id;
    bool syncPending = false;
    if (content.kind == PreviewContent::Kind::fieldReport)
        id = content.report->id;
    if (content.kind == PreviewContent::Kind::memory) {
        id = content.item->id;
        syncPending = m_state.pendingMobileMemoryIDs.contains(*id);
    }
    // A renamed report's preview is made again, so it reads its title afresh.
    const int revision = content.kind == PreviewContent::Kind::fieldReport ? m_state.fieldReportTitleRevision : 0;
    // m_hasContent covers the first call: with nothing selected, the kind, empty id and revision 0
    // already equal the members' defaults, and the container would stay without a widget.
    if (m_hasContent && content.kind == m_kind && id == m_shownID && revision == m_shownRevision) {
        // The memory stays chosen: its pane, with any sheet it has open, stays too.
        if (syncPending != m_shownSyncPending && m_memoryPreview) {
            m_shownSyncPending = syncPending;
            // A property set by name works for whatever widget the factory returned, without this
            // class knowing its type.
            m_memoryPreview->setProperty("isSyncPending", syncPending);
        }
        applyExpandedState();
        return;
    }
    m_hasContent = true;
    m_kind = content.kind;
    m_shownID = id;
    m_shownSyncPending = syncPending;
    m_shownRevision = revision;
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deleted later rather than now, so a refresh() started by one of the old content's own
        // signals does not destroy the sender in mid-call.
        m_content->deleteLater();
    }
    // Both point into the old content. They must be null before the switch, as only the memory
    // case sets them again.
    m_expand = nullptr;
    m_memoryPreview = nullptr;
    switch (content.kind) {
    case PreviewContent::Kind::fieldReport: {
        const auto &factory = fieldReportPreviewFactory();
        if (factory) {
            m_content = factory(*content.report, m_state.fieldReportTitleRevision, this);
        } else {
            auto *label = new QLabel(NolvarisReportWorkingDraft::titleFor(*content.report), this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setContentsMargins(18, 18, 18, 18);
            label->setFont(BrowserPainting::font(17, QFont::Bold));
            m_content = label;
        }
        break;
    }
    case PreviewContent::Kind::memory:
        m_content = makeMemoryPreview(*content.item);
        break;
    case PreviewContent::Kind::placeholder:
        m_content = makePlaceholder();
        break;
    }
    m_layout->addWidget(m_content, 1);
    m_content->show();
    applyExpandedState();
}

QWidget *PreviewContainer::makePlaceholder()
{
    auto *placeholder = new PreviewPlaceholderView(this);
    placeholder->setObjectName(QStringLiteral("PreviewPlaceholder"));
    return placeholder;
}

QWidget *PreviewContainer::makeMemoryPreview(const VeskItem &item)
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(18, 9, 18, 0);
    bar->addStretch(1);
    // Text, symbol and tooltip come from applyExpandedState(), which refresh() calls after the
    // build.
    m_expand = new NolvarisButton(QString(), QString(), NolvarisButton::Style::borderless, NolvarisButton::Size::small,
                                  column);
    m_expand->setObjectName(QStringLiteral("PreviewExpandButton"));
    connect(m_expand, &QAbstractButton::clicked, this, &PreviewContainer::expandToggled);
    bar->addWidget(m_expand);
    layout->addLayout(bar);
    const bool syncPending = m_state.pendingMobileMemoryIDs.contains(item.id);
    // The preview pane registers its factory at start-up; without one the column stays empty.
    const auto &factory = memoryPreviewFactory();
    QWidget *preview = factory ? factory(item, syncPending, column) : new QWidget(column);
    layout->addWidget(preview, 1);
    m_memoryPreview = preview;
    return column;
}

void PreviewContainer::applyExpandedState()
{
    // Reports and the placeholder have no expand button.
    if (!m_expand)
        return;
    const bool expanded = m_state.isPreviewExpanded;
    m_expand->setText(expanded ? tr("Restore Split") : tr("Expand Preview"));
    m_expand->setSymbol(expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                 : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    m_expand->setToolTip(expanded ? tr("Restore card grid (Escape)") : tr("Expand selected memory"));
}

void PreviewContainer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The mode is read at each paint, so after a change of mode a repaint is enough.
    painter.fillRect(rect(), panelColour(m_state.appearanceMode()));
}
