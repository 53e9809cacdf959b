#pragma once
#include "values/VeskFaceRecords.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVector>
#include <functional>

// Cuts face crops on low-priority threads of its own: one decode per picture for all its faces
// asked for, the crops handed back on the GUI thread. Faces already on their way are not asked again.
// Lives on the GUI thread.
class FaceCropLoader
{
public:
    using Crops = QHash<QUuid, QImage>;

    explicit FaceCropLoader(int threads = defaultThreadCount());
    // Pictures still waiting are dropped; those being cut are finished first.
    ~FaceCropLoader();
    FaceCropLoader(const FaceCropLoader &) = delete;
    FaceCropLoader &operator=(const FaceCropLoader &) = delete;

    // Cuts the faces of the picture at `path` that are not on their way yet; `done` gets the crops
    // made (faces without one are left out) on `guard`'s thread, while `guard` lives. Nothing starts
    // when every face is on its way already.
    void load(const QString &path, const QVector<VeskFaceRecord> &faces, QObject *guard,
              std::function<void(Crops)> done);
    bool isOnItsWay(const QUuid &faceID) const { return m_onTheirWay.contains(faceID); }
    // Blocks until every picture asked for has been cut (the answers still wait for the event loop).
    void waitForDone() { m_pool.waitForDone(); }
    int threadCount() const { return m_pool.maxThreadCount(); }

    static int defaultThreadCount();

private:
    QThreadPool m_pool;
    QSet<QUuid> m_onTheirWay;
};
