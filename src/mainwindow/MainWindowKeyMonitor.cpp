/*
 * Filters the application's events, picks out key presses for widgets in one window, and passes
 * each on together with whether that window's focus is in an editable text control; the answer
 * decides whether the press goes further.
 */
#include "mainwindow/MainWindowKeyMonitor.h"

#include "mainview/MainWindowActions.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

MainWindowKeyMonitor::MainWindowKeyMonitor(QWidget *view, MainWindowActions &actions, QObject *parent)
    : QObject(parent), m_view(view), m_actions(&actions)
{
    qApp->installEventFilter(this);
}

MainWindowKeyMonitor::~MainWindowKeyMonitor()
{
    // The application object may already be gone if the monitor outlives it.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool MainWindowKeyMonitor::isEditableText(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly() || text->textInteractionFlags().testFlag(Qt::TextEditable);
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(widget))
        return !spin->isReadOnly();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

bool MainWindowKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Either pointer turns null when its object is destroyed, and presses then pass untouched.
    if (event->type() != QEvent::KeyPress || !m_view || !m_actions)
        return false;
    // Only presses that reach a view of this main window: its own window is the active one.
    auto *receiver = qobject_cast<QWidget *>(watched);
    // Key events also pass through QWindow objects, which fail the cast and are let through.
    if (!receiver || receiver->window() != m_view->window())
        return false;
    const bool editingText = isEditableText(m_view->window()->focusWidget());
    // True stops the press before the receiver sees it.
    return m_actions->handleKey(MainWindowKey::from(*static_cast<QKeyEvent *>(event)), editingText);
}
