#include "timelines/VeskTimelineExportController.h"

#include "platform/FileSystemError.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelinePDF.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

VeskTimelineExportController::VeskTimelineExportController(VeskPersonTimelineModel &timeline,
                                                           DestinationChooser chooser, QObject *parent,
                                                           VeskTimelineMediaCache *cache)
    : QObject(parent), m_timeline(timeline), m_chooser(std::move(chooser)), m_cache(cache)
{
}

void VeskTimelineExportController::exportPhotoBook()
{
    const std::optional<VeskPersonPoolSummary> pool = m_timeline.selectedPool();
    if (!pool || m_timeline.shownPhotos().isEmpty())
        return;
    const std::optional<QString> destination = m_chooser(pool->name + QStringLiteral(" - Through the Years.pdf"));
    if (!destination || destination->isEmpty())
        return;
    completedExportURL.reset();
    exporting = true;
    showingExportStatus = true;
    Q_EMIT exportStateChanged();

    const QVector<VeskTimelinePhoto> photos = m_timeline.shownPhotos();
    const QString name = pool->name;
    const QString path = *destination;
    VeskTimelineMediaCache *cache = m_cache;
    const Renderer renderer = m_renderer;
    QPointer<VeskTimelineExportController> self(this);
    // One thread per export; the outcome comes back to this object's thread.
    QThread *thread = QThread::create([self, photos, name, path, cache, renderer] {
        std::optional<QString> failure;
        try {
            if (renderer)
                renderer(photos, name, path);
            else
                VeskTimelinePDF::render(photos, name, path, cache);
        } catch (const VeskTimelinePDF::ExportFailure &error) {
            failure = error.description();
        } catch (const FileSystemError &error) {
            failure = error.description();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, failure] {
                if (!self)
                    return;
                if (failure) {
                    self->showingExportStatus = false;
                    self->exporting = false;
                    self->exportError = failure;
                } else {
                    self->completedExportURL = path;
                    self->exporting = false;
                }
                Q_EMIT self->exportStateChanged();
            },
            Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}
