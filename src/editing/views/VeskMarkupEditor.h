#pragma once
#include "editing/MarkupController.h"

#include <QDialog>
#include <QImage>
#include <functional>

class MarkupCanvas;
class MarkupToolControls;

// The sheet in which the user annotates a picture: the canvas beside a panel of tools, stroke colour
// and width, and the history commands. "Apply Markup" hands the elements to `onDone`, "Cancel" (and
// closing the window) calls `onCancel`; the host closes the sheet from either.
class VeskMarkupEditor : public QDialog
{
    Q_OBJECT
public:
    VeskMarkupEditor(const QImage &image, std::function<void()> onCancel,
                     std::function<void(const QList<VeskMarkupElement> &)> onDone, QWidget *parent = nullptr);

    editing::MarkupController &controller() { return m_controller; }
    MarkupCanvas *canvas() const { return m_canvas; }

    void selectTool(VeskMarkupTool tool);
    void undo();
    void redo();
    void deleteSelected();
    void clearMarkup();
    void applyMarkup();
    void setStrokeColor(const QColor &colour);
    void setStrokeWidth(double width);
    // Shows the controller's state on the panel and the canvas.
    void stateChanged();

    void reject() override;

protected:
    // Escape belongs to the inline text field alone.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makePanel();

    editing::MarkupController m_controller;
    QImage m_image;
    std::function<void()> m_onCancel;
    std::function<void(const QList<VeskMarkupElement> &)> m_onDone;
    bool m_finished = false;

    MarkupCanvas *m_canvas = nullptr;
    MarkupToolControls *m_controls = nullptr;
};
