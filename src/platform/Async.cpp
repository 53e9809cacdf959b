#include "platform/Async.h"

namespace Async {

QObject *resultRelay()
{
    return QCoreApplication::instance();
}

namespace {

// A pool of the process's own, waited for before the application object goes: answers still in flight
// are posted to it. No count of threads means one per core.
template <const char *name, int threads>
QThreadPool &ownPool()
{
    static QThreadPool pool;
    static const bool made = [] {
        pool.setObjectName(QString::fromLatin1(name));
        if (threads > 0)
            pool.setMaxThreadCount(threads);
        qAddPostRoutine([] { pool.waitForDone(); });
        return true;
    }();
    Q_UNUSED(made);
    return pool;
}

constexpr char picturesName[] = "Pictures";
constexpr char searchIndexName[] = "Search index";
constexpr char checkpointName[] = "Database checkpoints";
constexpr char scoringName[] = "Search scoring";

} // namespace

QThreadPool &picturePool()
{
    return ownPool<picturesName, 2>();
}

QThreadPool &indexPool()
{
    return ownPool<searchIndexName, 0>();
}

QThreadPool &checkpointPool()
{
    return ownPool<checkpointName, 1>();
}

QThreadPool &scoringPool()
{
    return ownPool<scoringName, 0>();
}

SerialExecutor::SerialExecutor(const QString &label) : m_label(label)
{
    m_thread.reset(QThread::create([this] { run(); }));
    if (!label.isEmpty())
        m_thread->setObjectName(label);
    m_thread->start();
}

SerialExecutor::~SerialExecutor()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
}

void SerialExecutor::enqueue(std::function<void()> job)
{
    QMutexLocker lock(&m_mutex);
    m_jobs.push_back(std::move(job));
    m_wake.wakeOne();
}

void SerialExecutor::waitForDone()
{
    QMutexLocker lock(&m_mutex);
    while (m_busy || !m_jobs.empty())
        m_idle.wait(&m_mutex);
}

void SerialExecutor::run()
{
    for (;;) {
        std::function<void()> job;
        {
            QMutexLocker lock(&m_mutex);
            while (m_jobs.empty() && !m_stopping)
                m_wake.wait(&m_mutex);
            if (m_jobs.empty())
                return; // stopping with nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        job();
        QMutexLocker lock(&m_mutex);
        m_busy = false;
        if (m_jobs.empty())
            m_idle.wakeAll();
    }
}

} // namespace Async
