#pragma once
#include "editing/MarkupController.h"
#include "editing/views/MarkupLayers.h"

#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

// The single-line field in which a text is typed over the canvas: Return commits, Escape cancels.
class MarkupInlineField : public QLineEdit
{
    Q_OBJECT
public:
    explicit MarkupInlineField(QWidget *parent);

Q_SIGNALS:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// The markup canvas: the picture fitted into the image rectangle, the elements, the element being
// drawn, the selection highlight and overlay, and the inline text field. Presses on the overlay's
// handles and text move area reach them before the canvas drag.
class MarkupCanvas : public QWidget
{
    Q_OBJECT
public:
    MarkupCanvas(editing::MarkupController *controller, const QImage &picture, QWidget *parent);

    QRectF imageRect() const;
    // The picture fills the canvas, with no margin, over black, and the canvas takes any size; by default it
    // sits inside the canvas's margin over the page colour.
    void setEdgeToEdge();
    MarkupInlineField *inlineField() const { return m_field; }
    // Shows the controller's state: the inline field, then a repaint.
    void refresh();

Q_SIGNALS:
    // The controller's state changed through the canvas.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeField();
    void paintOverlay(QPainter &painter, const QRectF &rect);

    editing::MarkupController *m_controller;
    QImage m_picture;
    QPixmap m_scaled; // the picture at the image rectangle's size
    MarkupLayers m_layers;
    MarkupInlineField *m_field;
    bool m_fieldShown = false;
    bool m_edgeToEdge = false;
    editing::MarkupPressTarget m_press;
    QPointF m_pressPoint;
    bool m_pressing = false;
    bool m_textMoveStarted = false;
};
