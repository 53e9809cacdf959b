#include "people/FaceCropLoader.h"

#include "people/FaceCrops.h"
#include "platform/Async.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>

int FaceCropLoader::defaultThreadCount()
{
    // Decoding whole photos is heavy: half the machine, at least two threads and at most four.
    return Async::threadCount(Pool::FaceCrops);
}

FaceCropLoader::FaceCropLoader(int threads)
{
    Async::shape(m_pool, Pool::FaceCrops);
    m_pool.setMaxThreadCount(std::max(1, threads));
}

FaceCropLoader::~FaceCropLoader()
{
    m_pool.clear();
    m_pool.waitForDone();
}

void FaceCropLoader::load(const QString &path, const QVector<VeskFaceRecord> &faces, QObject *guard,
                          std::function<void(Crops)> done)
{
    QVector<VeskFaceRecord> asked;
    QVector<QUuid> ids;
    for (const VeskFaceRecord &face : faces)
        if (!m_onTheirWay.contains(face.id) && !ids.contains(face.id)) {
            asked.append(face);
            ids.append(face.id);
        }
    if (asked.isEmpty())
        return;
    for (const QUuid &id : std::as_const(ids))
        m_onTheirWay.insert(id);

    // The guard is read on the GUI thread only; the loader lives as long as the guard that owns it.
    const QPointer<QObject> target(guard);
    QObject *relay = Async::resultRelay();
    m_pool.start(Async::lowered(Pool::FaceCrops, [this, path, asked = std::move(asked), ids, target, relay,
                                                   done = std::move(done)]() mutable {
        Crops crops = FaceCrops::cropAll(path, asked);
        QMetaObject::invokeMethod(
            relay,
            [this, ids, target, done = std::move(done), crops = std::move(crops)]() mutable {
                if (!target)
                    return;
                for (const QUuid &id : std::as_const(ids))
                    m_onTheirWay.remove(id);
                done(std::move(crops));
            },
            Qt::QueuedConnection);
    }));
}
