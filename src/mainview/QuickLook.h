#pragma once

class QUrl;

// The panel that shows one stored file over the main window, as the main view's keys drive it.
class QuickLook
{
public:
    virtual ~QuickLook() = default;

    // Whether the panel is on screen.
    virtual bool isShowing() const = 0;
    // Shows the panel with `url`, or closes it when it already shows that file.
    virtual void toggle(const QUrl &url) = 0;
    // Hides the panel and forgets the file.
    virtual void close() = 0;
};
