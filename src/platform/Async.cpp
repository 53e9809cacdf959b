/*
 * Runs queued jobs on one worker thread, and names the object that background results are posted
 * to. Callers append under the mutex and wake the worker, which takes one job at a time, runs it
 * with the mutex released and wakes the waiters once the queue is empty. Destruction sets the stop
 * flag and joins the thread, which first runs the jobs still queued.
 */
#include "platform/Async.h"

namespace Async {

QObject *resultRelay()
{
    return QCoreApplication::instance();
}

SerialExecutor::SerialExecutor(const QString &label) : m_label(label)
{
    begin(QThread::InheritPriority);
}

SerialExecutor::SerialExecutor(Pool pool) : m_label(QString::fromUtf8(row(pool).name))
{
    Q_ASSERT(row(pool).kind == PoolKind::Serial);
    begin(row(pool).priority);
}

void SerialExecutor::begin(QThread::Priority priority)
{
    m_thread.reset(QThread::create([this, priority] {
        lowerThisThread(priority);
        run();
    }));
    if (!m_label.isEmpty())
        m_thread->setObjectName(m_label);
    m_thread->start(priority == QThread::NormalPriority ? QThread::InheritPriority : priority);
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
            // Set under the same lock as the pop, so waitForDone() can't see an empty queue and
            // return while the job just taken has yet to run.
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
