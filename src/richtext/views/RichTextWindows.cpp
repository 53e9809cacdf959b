/*
 * Connects the New Memory window to the shell: a factory makes its content, dismissRequested from
 * that content closes it, and every main window that opens gets a Ctrl+N action for it.
 */
#include "richtext/views/RichTextWindows.h"

#include "ui/NolvarisWindow.h"
#include "mainview/WindowCatalog.h"
#include "richtext/views/NolvarisNewMemoryWindow.h"
#include "ui/Shell.h"

#include <QAction>
#include <QPointer>

void setupRichText(Shell &app)
{
    QPointer<Shell> shell(&app);
    app.setContentFactory(WindowIDs::newMemory, [shell](const std::optional<QString> &) -> QWidget * {
        // The content keeps a reference to the store, so none is made without one.
        if (!shell || !shell->store())
            return nullptr;
        auto *content = new NolvarisNewMemoryWindow(*shell->store());
        QObject::connect(content, &NolvarisNewMemoryWindow::dismissRequested, shell, [shell] {
            if (!shell)
                return;
            for (NolvarisWindow *window : shell->windows(WindowIDs::newMemory))
                window->close();
        });
        return content;
    });

    QObject::connect(&app, &Shell::windowOpened, &app, [shell](NolvarisWindow *window) {
        if (!shell || window->identifier() != WindowIDs::main)
            return;
        auto *newMemory = new QAction(QStringLiteral("New Memory"), window);
        newMemory->setObjectName(QStringLiteral("NewMemoryAction"));
        newMemory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
        newMemory->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(newMemory, &QAction::triggered, shell, [shell] {
            if (shell)
                shell->openWindow(WindowIDs::newMemory);
        });
        // The shortcut works only once the action belongs to a widget; its window context then
        // covers focus anywhere in that window.
        window->addAction(newMemory);
    });
}
