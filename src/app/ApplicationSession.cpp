/*
 * Joins the store, the shell, the window setups, the hot keys and the phone tasks in one
 * constructor.
 */
#include "app/ApplicationSession.h"

#include "app/VeskHotKey.h"
#include "backup/views/VeskArchiveCommands.h"
#include "capture/VeskClipboardHotKey.h"
#include "fieldreports/views/FieldReportSetup.h"
#include "phone/views/PhoneViewsSetup.h"
#include "platform/UserDefaults.h"
#include "preview/views/PreviewSetup.h"
#include "richtext/views/RichTextWindows.h"

ApplicationSession::ApplicationSession(VeskStoreServices services)
    : m_shell(UserDefaults::standard()), m_store(std::move(services)), m_phoneTasks(m_store)
{
    m_shell.setStore(&m_store);
    setupRichText(m_shell);
    setupBackup(m_shell);
    setupPreview(m_shell);
    setupFieldReports(m_shell);
    setupPhoneViews(m_shell);
    m_shell.setGlobalHotKeys(&VeskHotKey::shared(), &VeskClipboardHotKey::shared());
    // Must come before the first main window is made: makeContent connects a window to the phone's
    // pending marks only if the tasks are already set.
    m_shell.setPhoneSyncTasks(&m_phoneTasks);
}
