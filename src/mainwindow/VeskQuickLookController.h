#pragma once
#include "mainview/QuickLook.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <optional>

class QuickLookPanel;

// Feeds the one Quick Look panel of the process a single file, shows it and hides it. Main
// thread only.
class VeskQuickLookController : public QObject, public QuickLook
{
    Q_OBJECT
public:
    static VeskQuickLookController &shared();

    // The file the panel shows; none when it has nothing to show.
    std::optional<QUrl> previewURL() const { return m_previewURL; }
    // Shows the panel with `url`, or closes it when it already shows that file.
    void toggle(const QUrl &url) override;
    // Hides the panel and forgets the file.
    void close() override;

    // The panel's data: one item while a file is set, none otherwise.
    int numberOfPreviewItems() const { return m_previewURL ? 1 : 0; }
    std::optional<QUrl> previewItem(int index) const;

    bool isPanelVisible() const;
    bool isShowing() const override { return isPanelVisible(); }
    // The panel, made on first use.
    QuickLookPanel *panel();

private:
    std::optional<QUrl> m_previewURL;
    QPointer<QuickLookPanel> m_panel;
};
