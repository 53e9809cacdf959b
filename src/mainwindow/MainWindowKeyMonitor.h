#pragma once
#include <QObject>
#include <QPointer>

class MainWindowActions;
class QWidget;

// The main window's key-down monitor: sees key presses before the focused view does and hands
// those of its own window to the window's actions, which consume them or let them through. Keys
// typed in any other window (the Receipts window, the Original viewer, a sheet or prompt, the
// New Memory and About windows) are never looked at.
class MainWindowKeyMonitor : public QObject
{
    Q_OBJECT
public:
    // Installs itself on the application; removed when destroyed.
    MainWindowKeyMonitor(QWidget *view, MainWindowActions &actions, QObject *parent = nullptr);
    ~MainWindowKeyMonitor() override;

    // Whether `widget` is an editable text view (a field, a note editor, a prompt's field).
    static bool isEditableText(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    QPointer<MainWindowActions> m_actions;
};
