#pragma once
#include <QStringList>
#include <functional>

// Watches the Inbox folder and hands the paths of delivered files to its handler on the GUI thread.
class InboxWatcher
{
public:
    using Handler = std::function<void(const QStringList &paths)>;
    // Creating the watcher starts it.
    explicit InboxWatcher(Handler handler);
    virtual ~InboxWatcher();

protected:
    Handler m_handler;
};
