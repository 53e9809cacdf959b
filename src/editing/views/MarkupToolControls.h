#pragma once
#include "editing/MarkupController.h"

#include <QList>
#include <QObject>
#include <functional>
#include <utility>

class QAbstractButton;
class QLabel;
class QSlider;
class QWidget;
class NolvarisButton;

// The markup tools' controls over one controller: a button per tool, the stroke colour well, the width
// slider and its read-out, undo and redo, and the two removal commands. Each control acts on the
// controller and then emits `changed`; `refresh` shows the controller's state on them. Whoever owns them
// lays them out: the markup editor's side panel (titled controls) or a toolbar (symbols with tooltips).
class MarkupToolControls : public QObject
{
    Q_OBJECT
public:
    enum class Look { titled, compact };

    MarkupToolControls(editing::MarkupController *controller, Look look, QWidget *parent);

    const QList<std::pair<VeskMarkupTool, NolvarisButton *>> &toolButtons() const { return m_toolButtons; }
    QAbstractButton *colourWell() const { return m_colourWell; }
    QLabel *widthText() const { return m_widthText; }
    QSlider *widthSlider() const { return m_widthSlider; }
    NolvarisButton *undoButton() const { return m_undo; }
    NolvarisButton *redoButton() const { return m_redo; }
    NolvarisButton *deleteButton() const { return m_deleteSelected; }
    NolvarisButton *clearButton() const { return m_clear; }

    void refresh();

Q_SIGNALS:
    void changed();

private:
    void act(const std::function<void()> &action);
    void chooseColour();

    editing::MarkupController *m_controller;
    QWidget *m_parent;
    QList<std::pair<VeskMarkupTool, NolvarisButton *>> m_toolButtons;
    QAbstractButton *m_colourWell = nullptr;
    QLabel *m_widthText = nullptr;
    QSlider *m_widthSlider = nullptr;
    NolvarisButton *m_undo = nullptr;
    NolvarisButton *m_redo = nullptr;
    NolvarisButton *m_deleteSelected = nullptr;
    NolvarisButton *m_clear = nullptr;
};
