#pragma once
#include "mainview/WindowCatalog.h"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <optional>

class VeskMainWindowChrome;
class WindowBorder;

// A top-level window of the application. Windows that carry the chrome are frameless with the
// painted titlebar and a 1-point border, and resize from their edges; the Receipts window keeps the
// window manager's frame. The content fills the area below the titlebar.
class NolvarisWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NolvarisWindow(const WindowSpec &windowSpec, QWidget *parent = nullptr);

    const WindowSpec &windowSpec() const { return m_spec; }
    QString identifier() const { return m_spec.identifier; }
    // The value the window was opened with (the Original window's file path).
    std::optional<QString> value() const { return m_value; }
    void setValue(const std::optional<QString> &value) { m_value = value; }

    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    QWidget *contentArea() const { return m_contentArea; }
    VeskMainWindowChrome *chrome() const { return m_chrome; }

    // Applies the colour scheme and the titlebar colour of the appearance mode.
    void applyAppearance(const QString &mode);
    QString appearanceMode() const { return m_mode; }
    bool prefersDarkScheme() const;

    // Brings the window forward.
    void present();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::Edges edgesAt(const QPoint &pos) const;
    void updateEdgeCursor(Qt::Edges edges);

    WindowSpec m_spec;
    std::optional<QString> m_value;
    QString m_mode;
    VeskMainWindowChrome *m_chrome = nullptr;
    QWidget *m_contentArea = nullptr;
    QPointer<QWidget> m_content;
    WindowBorder *m_border = nullptr;
    bool m_filteringHandle = false;
    Qt::Edges m_hoverEdges;
    Qt::Edges m_manualEdges;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
};
