#include "preview/views/PreviewSetup.h"

#include "ui/NolvarisWindow.h"
#include "ui/NoticeMotion.h"
#include "mainview/WindowCatalog.h"
#include "mainwindow/PreviewContainer.h"
#include "preview/views/NolvarisOriginalWindow.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/VeskPreview.h"
#include "store/VeskStore.h"
#include "ui/Shell.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <QPointer>

namespace {

// Shows the store's bring-back notice over a main window's content, at the trailing side 132
// points below the top, or just below the preview's header row where it would cover its controls
// (the bring-back menu the notice answers among them); the main window's reactions clear it.
class BringBackNoticeOverlay : public QObject
{
public:
    BringBackNoticeOverlay(VeskStore &store, QWidget *area) : QObject(area), m_store(&store), m_area(area)
    {
        connect(&store, &VeskStore::bringBackNoticeChanged, this, &BringBackNoticeOverlay::follow);
        area->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_area && event->type() == QEvent::Resize && m_card)
            NoticeMotion::settle(m_card, restingPosition());
        // The pane lays its header row out after the change that raised the notice: the card moves with it.
        const QEvent::Type type = event->type();
        if (watched != m_area && m_card && !NoticeMotion::isLeaving(m_card)
            && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize))
            NoticeMotion::settle(m_card, restingPosition());
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint restingPosition() const
    {
        const QSize size = m_card->sizeHint();
        int top = 132;
        const QRect card(m_area->width() - 18 - (size.width() - 2 * 14), top, size.width() - 2 * 14,
                         size.height() - 2 * 14);
        for (const QWidget *row : m_area->findChildren<QWidget *>(QStringLiteral("PreviewHeaderRow"))) {
            if (!row->isVisible())
                continue;
            const QRect shown(row->mapTo(m_area, QPoint(0, 0)), row->size());
            if (shown.intersects(card))
                top = std::max(top, shown.bottom() + 1 + 10);
        }
        // The card's painted shadow margin lies outside the 18-point inset.
        return {m_area->width() - 18 - size.width() + 14, top - 14 + 4};
    }

    void follow()
    {
        const std::optional<VeskBringBackNotice> notice = m_store ? m_store->bringBackNotice() : std::nullopt;
        if (m_card && notice && m_card->notice() == *notice)
            return;
        NoticeMotion::leave(m_card);
        m_card = nullptr;
        if (!notice)
            return;
        for (QWidget *row : m_area->findChildren<QWidget *>(QStringLiteral("PreviewHeaderRow")))
            row->installEventFilter(this);
        m_card = new VeskBringBackNoticeView(*notice, m_area);
        m_card->resize(m_card->sizeHint());
        NoticeMotion::enter(m_card, restingPosition());
    }

    QPointer<VeskStore> m_store;
    QWidget *m_area;
    QPointer<VeskBringBackNoticeView> m_card;
};

} // namespace

void setupPreview(Shell &app)
{
    Shell *shell = &app;
    PreviewContainer::setMemoryPreviewFactory([shell](const VeskItem &item, bool isSyncPending, QWidget *parent) -> QWidget * {
        VeskStore *store = shell->store();
        if (!store)
            return new QWidget(parent);
        return new VeskPreview(*store, item, isSyncPending,
                               [shell](const QString &path) { shell->openWindow(WindowIDs::original, path); }, parent);
    });
    // The Original window shows a stored file inside the application; it never launches it.
    app.setContentFactory(WindowIDs::original, [](const std::optional<QString> &path) -> QWidget * {
        return path ? new NolvarisOriginalWindow(*path) : nullptr;
    });
    QObject::connect(&app, &Shell::windowOpened, &app, [shell](NolvarisWindow *window) {
        if (window->identifier() != WindowIDs::main || !shell->store() || !window->contentArea())
            return;
        new BringBackNoticeOverlay(*shell->store(), window->contentArea());
    });
}
