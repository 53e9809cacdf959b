/*
 * Previews one URL at a time in a reused panel; toggling the URL already on show closes it.
 */
#include "mainwindow/VeskQuickLookController.h"

#include "mainwindow/QuickLookPanel.h"

#include <QApplication>

VeskQuickLookController &VeskQuickLookController::shared()
{
    // Never deleted, so no destructor runs during static teardown.
    static auto *controller = new VeskQuickLookController();
    return *controller;
}

std::optional<QUrl> VeskQuickLookController::previewItem(int) const
{
    return m_previewURL;
}

bool VeskQuickLookController::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

QuickLookPanel *VeskQuickLookController::panel()
{
    if (!m_panel)
        m_panel = new QuickLookPanel();
    return m_panel;
}

void VeskQuickLookController::toggle(const QUrl &url)
{
    // Visibility counts too: a panel hidden other than through close() leaves m_previewURL set.
    if (isPanelVisible() && m_previewURL == url) {
        close();
        return;
    }
    // Stored first because previewItem() reads it for the reload below.
    m_previewURL = url;
    QuickLookPanel *shown = panel();
    shown->reloadData(numberOfPreviewItems() > 0 ? previewItem(0) : std::nullopt);
    shown->present(QApplication::activeWindow());
}

void VeskQuickLookController::close()
{
    if (m_panel)
        m_panel->hide();
    m_previewURL.reset();
}
