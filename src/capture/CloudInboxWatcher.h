#pragma once
#include <QStringList>
#include <functional>

// Watches the cloud inbox (Documents/VeskInbox in the cloud container) and hands the paths of
// delivered entries to its handler on the GUI thread.
class CloudInboxWatcher
{
public:
    using Handler = std::function<void(const QStringList &paths)>;
    // Creating the watcher starts it.
    explicit CloudInboxWatcher(Handler handler);
    virtual ~CloudInboxWatcher();

protected:
    Handler m_handler;
};
