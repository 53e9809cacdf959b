#pragma once
#include "app/VeskApp.h"
#include "mainview/PhoneSyncTasks.h"
#include "store/VeskStore.h"

// What the application sets up between its QApplication and its event loop: the shell, the one store of
// the process with every window's setup, the global hot keys and the phone's tasks. Benchmarks that launch
// as the application does make one too.
class ApplicationSession
{
public:
    explicit ApplicationSession(VeskStoreServices services);

    VeskApp &shell() { return m_shell; }
    VeskStore &store() { return m_store; }
    // The phone's tasks start each time the main window is shown.
    NolvarisWindow *showMainWindow() { return m_shell.showMainWindow(); }

private:
    VeskApp m_shell;
    // The one store of the process: opens the library and lives until the session ends.
    VeskStore m_store;
    // With a paired phone: its edits are taken in and the library is published to it.
    PhoneSyncTasks m_phoneTasks;
};
