/*
 * Carries one photo-book export from the shown photos to a saved file and publishes its progress
 * in public fields. The calling thread picks the destination and takes a snapshot of the input, a
 * pool thread renders, and the outcome returns as an optional failure text. exportStateChanged
 * follows each update of the fields, so a listener can read them at once.
 */
#include "timelines/VeskTimelineExportController.h"

#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelinePDF.h"


VeskTimelineExportController::VeskTimelineExportController(VeskPersonTimelineModel &timeline,
                                                           DestinationChooser chooser, QObject *parent,
                                                           VeskTimelineMediaCache *cache)
    : QObject(parent), m_timeline(timeline), m_chooser(std::move(chooser)), m_cache(cache)
{
}

void VeskTimelineExportController::exportPhotoBook()
{
    // Checked before the chooser is called, so nobody is asked for a destination when there is
    // nothing to export.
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

    // The worker gets its own copies and never reads the model, which may change during the
    // render. The cache goes along as a bare pointer and must outlive the export; null makes the
    // book use the shared cache.
    const QVector<VeskTimelinePhoto> photos = m_timeline.shownPhotos();
    const QString name = pool->name;
    const QString path = *destination;
    VeskTimelineMediaCache *cache = m_cache;
    const Renderer renderer = m_renderer;
    // One thread for exports; the outcome comes back to this object's thread.
    Async::run(
        Pool::PhotoBookExport, this,
        [photos, name, path, cache, renderer] {
            // The exception is turned into text on the worker, so the outcome crosses threads as a
            // plain value; none means success.
            std::optional<QString> failure;
            try {
                if (renderer)
                    renderer(photos, name, path);
                else
                    VeskTimelinePDF::render(photos, name, path, cache);
            } catch (const std::exception &error) {
                failure = describe(error);
            }
            return failure;
        },
        [this, path](const std::optional<QString> &failure) {
            // A failure takes the status away and leaves its text in exportError. A success keeps
            // the status showing, now with the finished path.
            if (failure) {
                showingExportStatus = false;
                exporting = false;
                exportError = failure;
            } else {
                completedExportURL = path;
                exporting = false;
            }
            Q_EMIT exportStateChanged();
        });
}
