#pragma once
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Costly, non-thread-safe instances of one model shared by any number of threads. A caller borrows an idle
// instance, or a new one while fewer than `limit` exist; beyond that it waits until one is given back, so at
// most `limit` instances are ever made. Instances are kept for reuse until the pool goes.
template <typename T>
class InstancePool
{
public:
    using Factory = std::function<std::unique_ptr<T>()>;

    // At most as many instances as the machine runs threads at once, and never more than four.
    static int defaultLimit() { return std::clamp(QThread::idealThreadCount(), 1, 4); }

    explicit InstancePool(Factory make, int limit = defaultLimit())
        : m_make(std::move(make)), m_limit(std::max(1, limit)), m_permits(m_limit)
    {
    }

    class Lease
    {
    public:
        Lease(Lease &&other) noexcept : m_pool(other.m_pool), m_instance(std::move(other.m_instance)) { other.m_pool = nullptr; }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        Lease &operator=(Lease &&) = delete;
        ~Lease()
        {
            if (m_pool)
                m_pool->giveBack(std::move(m_instance));
        }
        // False when no instance could be made.
        bool valid() const { return bool(m_instance); }
        T &operator*() const { return *m_instance; }
        T *operator->() const { return m_instance.get(); }

    private:
        friend class InstancePool;
        Lease(InstancePool *pool, std::unique_ptr<T> instance) : m_pool(pool), m_instance(std::move(instance)) {}
        InstancePool *m_pool;
        std::unique_ptr<T> m_instance;
    };

    // Waits while `limit` instances are lent out.
    Lease borrow()
    {
        m_permits.acquire();
        {
            QMutexLocker lock(&m_mutex);
            if (!m_idle.empty()) {
                auto instance = std::move(m_idle.back());
                m_idle.pop_back();
                return Lease(this, std::move(instance));
            }
        }
        auto made = m_make();
        if (made) {
            QMutexLocker lock(&m_mutex);
            ++m_made;
        }
        return Lease(this, std::move(made));
    }

    // Adds an instance made elsewhere (the one a loader made to check the model) as idle.
    void adopt(std::unique_ptr<T> instance)
    {
        QMutexLocker lock(&m_mutex);
        if (instance && m_made < m_limit) {
            m_idle.push_back(std::move(instance));
            ++m_made;
        }
    }

    int limit() const { return m_limit; }
    // How many instances exist, idle or lent out.
    int instanceCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_made;
    }

private:
    void giveBack(std::unique_ptr<T> instance)
    {
        if (instance) {
            QMutexLocker lock(&m_mutex);
            m_idle.push_back(std::move(instance));
        }
        m_permits.release();
    }

    Factory m_make;
    const int m_limit;
    QSemaphore m_permits;
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<T>> m_idle;
    int m_made = 0;
};
