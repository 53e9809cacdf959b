#pragma once
#include "editing/MarkupController.h"

#include <QWidget>

class MarkupToolControls;

// A bar of the markup tools for a canvas above which it sits: the tools, the stroke colour and width,
// undo and redo, and the removal commands, each a symbol with its name in a tooltip. Its choices act on
// `delegate`, the controller the canvas shows; `changed` follows each of them.
class MarkupToolbar : public QWidget
{
    Q_OBJECT
public:
    MarkupToolbar(editing::MarkupController *delegate, QWidget *parent = nullptr);

    MarkupToolControls *controls() const { return m_controls; }
    // Shows the delegate's state, after a change made on the canvas.
    void refresh();

Q_SIGNALS:
    void changed();

protected:
    void changeEvent(QEvent *event) override;

private:
    MarkupToolControls *m_controls;
};
