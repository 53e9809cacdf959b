#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <optional>

class QWidget;
class ScreenGeometrySource;
class UserDefaults;

// The rectangle text form "{{x, y}, {width, height}}" of the saved main-window frame.
namespace FrameRectText {
QString format(const QRectF &rect);
// Reads the numbers in order; missing numbers are 0, so unreadable text gives a zero rectangle.
QRectF parse(const QString &text);
} // namespace FrameRectText

// The saved frame fitted into the visible frame of the screen that shows most of it; none when the
// frame is smaller than the main window's minimum or there is no screen.
std::optional<QRectF> fitSavedFrame(const QRectF &saved, const QList<QRectF> &visibleFrames);

// Remembers the main window's frame: restores the saved frame once, when the window first becomes
// active, and from then on saves the frame on every move and resize. Screen coordinates are Qt's
// global coordinates (origin at the top left of the virtual desktop).
class NolvarisMainWindowFramePersistence : public QObject
{
    Q_OBJECT
public:
    static inline const QString frameKey = QStringLiteral("Nolvaris.MainBrowser.SavedFrame.v2");
    static constexpr double minimumWidth = 340;
    static constexpr double minimumHeight = 245;

    NolvarisMainWindowFramePersistence(UserDefaults &defaults, const ScreenGeometrySource &screens,
                                       QObject *parent = nullptr);
    ~NolvarisMainWindowFramePersistence() override;

    // Binds to `window`; attaching to the window already tracked does nothing.
    void attachIfNeeded(QWidget *window);
    void detach();
    void restoreFrameIfNeeded();
    void saveFrame();

    QWidget *trackedWindow() const { return m_trackedWindow; }
    bool hasRestored() const { return m_hasRestored; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    UserDefaults &m_defaults;
    const ScreenGeometrySource &m_screens;
    QPointer<QWidget> m_trackedWindow;
    bool m_hasRestored = false;
};
