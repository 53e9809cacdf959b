#pragma once
#include "timelines/VeskTimelinePhoto.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class VeskPersonTimelineModel;
class VeskTimelineMediaCache;

// The person timeline's photo-book export: asks where to save, renders on a thread of its own and
// reports the outcome back on the GUI thread through its export state.
class VeskTimelineExportController : public QObject
{
    Q_OBJECT
public:
    // Answers the chosen destination for the suggested file name, or none when cancelled.
    using DestinationChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    // Writes the book; runs on the export's own thread and throws what the book throws.
    using Renderer = std::function<void(const QVector<VeskTimelinePhoto> &photos, const QString &name,
                                        const QString &destination)>;

    VeskTimelineExportController(VeskPersonTimelineModel &timeline, DestinationChooser chooser,
                                 QObject *parent = nullptr, VeskTimelineMediaCache *cache = nullptr);

    std::optional<QString> exportError;
    bool exporting = false;
    bool showingExportStatus = false;
    std::optional<QString> completedExportURL;

    // GUI thread. Does nothing without a selected person, with an empty timeline or when cancelled.
    void exportPhotoBook();
    // The photo book unless replaced (tests).
    void setRenderer(Renderer renderer) { m_renderer = std::move(renderer); }

Q_SIGNALS:
    void exportStateChanged();

private:
    VeskPersonTimelineModel &m_timeline;
    DestinationChooser m_chooser;
    VeskTimelineMediaCache *m_cache;
    Renderer m_renderer;
};
