#pragma once
#include <QPoint>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QMenuBar;
class TitlebarButton;

// The painted titlebar of a frameless window: no visible title, a fixed colour that follows the
// appearance setting, the window's menu bar where it has one, and minimise, zoom and close buttons.
// Dragging its empty area moves the window; a double click zooms it.
class VeskMainWindowChrome : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 38;

    explicit VeskMainWindowChrome(QWidget *window);

    void setAppearanceMode(const QString &mode);
    QString appearanceMode() const { return m_mode; }
    QColor titlebarColor() const;
    // Puts `menuBar` at the leading side of the titlebar.
    void setMenuBar(QMenuBar *menuBar);
    QMenuBar *menuBar() const { return m_menuBar; }
    // Whether the last drag moved the window itself because the window system could not.
    bool isMovingManually() const { return m_manualMove; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColours();
    void toggleZoom();
    void updateZoomButton();

    QWidget *m_window;
    QString m_mode = QStringLiteral("dark");
    QHBoxLayout *m_layout = nullptr;
    QMenuBar *m_menuBar = nullptr;
    TitlebarButton *m_minimise = nullptr;
    TitlebarButton *m_zoom = nullptr;
    TitlebarButton *m_close = nullptr;
    bool m_manualMove = false;
    QPoint m_dragOffset;
};
