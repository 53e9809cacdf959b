#pragma once
#include <QMenu>

// A menu whose entries that remove something read in the scheme's destructive red, as every
// destructive choice of the program does (a disabled one stays greyed like any other).
class NolvarisMenu : public QMenu
{
    Q_OBJECT
public:
    explicit NolvarisMenu(QWidget *parent = nullptr);

    // Marks an entry as one that removes something.
    static void markDestructive(QAction *action);
    static bool isDestructive(const QAction *action);
    // A submenu of `menu` titled `title` that is a NolvarisMenu itself.
    static NolvarisMenu *addSubmenu(QMenu &menu, const QString &title);

protected:
    void paintEvent(QPaintEvent *event) override;
};
