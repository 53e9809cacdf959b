#pragma once
#include "platform/AnalysisModels.h"
#include "values/VeskFaceRecords.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVector>
#include <functional>

// Runs picture analysis on a small pool of its own threads, never on the GUI thread or the shared pool: the shared
// pool also carries the GUI thread's split fills, which must not wait behind a picture.
// Answers come back to the guard's thread, and not at all once the guard is gone.
class ItemAnalyzer
{
public:
    struct Result
    {
        QString text;
        QString labels;
        QVector<VeskFaceRecord> faces;
    };

    ItemAnalyzer(AnalysisModels models, std::function<QDateTime()> now, int threads = 3);
    ~ItemAnalyzer();

    // The three recognisers of one picture, at the same time.
    void analyze(const QString &path, const QUuid &id, QObject *guard, std::function<void(Result)> done);
    // Face detection alone.
    void detectFaces(const QString &path, const QUuid &id, QObject *guard,
                     std::function<void(QVector<VeskFaceRecord>)> done);
    // Blocks until every job started so far has run (tests, shutdown).
    void waitForDone();
    int threadCount() const { return m_pool.maxThreadCount(); }

private:
    QVector<VeskFaceRecord> faces(const QString &path, const QUuid &id) const;

    AnalysisModels m_models;
    std::function<QDateTime()> m_now;
    QThreadPool m_pool;
};
