#include "capture/CloudInboxWatcher.h"
#include "capture/InboxWatcher.h"

// Placeholder watchers: the real folder watching comes with the capture subsystem; until then they
// keep their handler and never call it.

InboxWatcher::InboxWatcher(Handler handler) : m_handler(std::move(handler)) {}
InboxWatcher::~InboxWatcher() = default;

CloudInboxWatcher::CloudInboxWatcher(Handler handler) : m_handler(std::move(handler)) {}
CloudInboxWatcher::~CloudInboxWatcher() = default;
