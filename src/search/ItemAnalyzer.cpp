/*
 * Runs the recognisers on a private thread pool and posts their answers to the thread of a guard
 * object. A full analysis starts three jobs that fill one shared result under a mutex, and
 * whichever finishes last posts it, so the callback gets all three parts together. Face detection
 * alone is a single job that posts its own answer. The jobs use the analyzer's models and clock,
 * so it has to outlive them.
 */
#include "search/ItemAnalyzer.h"

#include "platform/Async.h"
#include "search/ItemAnalysis.h"

#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <memory>

namespace {

// Hands `value` to `done` on the guard's thread while the guard lives.
template <typename T>
void deliverAnalysis(const QPointer<QObject> &guard, std::function<void(T)> done, T value)
{
    // A null guard is treated like a destroyed one: the answer is dropped and `done` is not
    // called.
    QObject *target = guard.data();
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target,
        [guard, done = std::move(done), value = std::move(value)]() mutable {
            if (guard)
                done(std::move(value));
        },
        Qt::QueuedConnection);
}

} // namespace

ItemAnalyzer::ItemAnalyzer(AnalysisModels models, std::function<QDateTime()> now, int threads)
    : m_models(std::move(models)), m_now(std::move(now))
{
    Async::shape(m_pool, Pool::PictureAnalysis);
    m_pool.setMaxThreadCount(std::max(1, threads));
}

ItemAnalyzer::~ItemAnalyzer()
{
    // Queued and running jobs hold `this`, so they must end before the members are destroyed.
    m_pool.waitForDone();
}

QVector<VeskFaceRecord> ItemAnalyzer::faces(const QString &path, const QUuid &id) const
{
    // This runs on pool threads, possibly several at once, so the clock function must allow that.
    // It is read once per picture, giving all its records the same creation time.
    return ItemAnalysis::detectFaces(m_models.faceDetector.get(), m_models.facePrinter.get(),
                                     ItemAnalysis::loadPicture(path), id, m_now());
}

void ItemAnalyzer::analyze(const QString &path, const QUuid &id, QObject *guard, std::function<void(Result)> done)
{
    struct Shared
    {
        QMutex mutex;
        Result result;
        // Must equal the number of jobs started below; with a higher count the result would never
        // be posted.
        int remaining = 3;
        QPointer<QObject> guard;
        std::function<void(Result)> done;
    };
    auto shared = std::make_shared<Shared>();
    shared->guard = guard;
    shared->done = std::move(done);
    const auto finishOne = [shared](const std::function<void(Result &)> &fill) {
        QMutexLocker lock(&shared->mutex);
        fill(shared->result);
        if (--shared->remaining == 0) {
            // At zero no other job will touch the result, so it can be moved out and posted
            // without holding the lock.
            lock.unlock();
            deliverAnalysis(shared->guard, std::move(shared->done), std::move(shared->result));
        }
    };
    m_pool.start(Async::lowered(Pool::PictureAnalysis, [this, path, finishOne] {
        // Loading and recognising happen before the lock is taken, so the jobs wait for each other
        // only while storing their part.
        QString text = ItemAnalysis::recognizedText(m_models.textRecognizer.get(), ItemAnalysis::loadPicture(path));
        finishOne([&](Result &r) { r.text = std::move(text); });
    }));
    m_pool.start(Async::lowered(Pool::PictureAnalysis, [this, path, finishOne] {
        // The labeler looks at a 512-pixel square; a smaller decode is all it needs.
        QString labels = ItemAnalysis::labelText(m_models.imageLabeler.get(), ItemAnalysis::loadPicture(path, 1024));
        finishOne([&](Result &r) { r.labels = std::move(labels); });
    }));
    m_pool.start(Async::lowered(Pool::PictureAnalysis, [this, path, id, finishOne] {
        QVector<VeskFaceRecord> found = faces(path, id);
        finishOne([&](Result &r) { r.faces = std::move(found); });
    }));
}

void ItemAnalyzer::detectFaces(const QString &path, const QUuid &id, QObject *guard,
                               std::function<void(QVector<VeskFaceRecord>)> done)
{
    QPointer<QObject> weak(guard);
    m_pool.start(Async::lowered(Pool::PictureAnalysis, [this, path, id, weak, done = std::move(done)]() mutable {
        deliverAnalysis(weak, std::move(done), faces(path, id));
    }));
}

void ItemAnalyzer::waitForDone()
{
    m_pool.waitForDone();
}
