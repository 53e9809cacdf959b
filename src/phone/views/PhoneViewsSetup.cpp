#include "phone/views/PhoneViewsSetup.h"

#include "phone/views/ActivityMediaViews.h"
#include "phone/views/ActivityTimelineEventRow.h"
#include "phone/views/VeskActivityPreview.h"
#include "phone/views/VeskPhotoNotePreview.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskPreview.h"
#include "preview/views/VeskVideoPlayer.h"
#include "store/VeskStore.h"
#include "ui/Shell.h"

#include <QPointer>

void setupPhoneViews(Shell &app)
{
    Shell *shell = &app;
    PreviewExtensions &extensions = VeskPreview::extensions();
    extensions.photoNotePreview = [](const VeskItem &item, double scale, QWidget *parent) -> QWidget * {
        return new VeskPhotoNotePreview(item, scale, parent);
    };
    extensions.activityPreview = [shell](const VeskItem &item, QWidget *parent) -> QWidget * {
        VeskStore *store = shell->store();
        if (!store)
            return nullptr;
        // The pane builds its content again when the memory changes; the same memory keeps the
        // package it loaded instead of reading it again.
        static QPointer<VeskActivityPreview> latest;
        auto *preview = new VeskActivityPreview(*store, item, store->clock(), parent);
        if (latest && latest->item().id == item.id && latest->packageLoaded())
            preview->adoptPackageData(latest->loadedPackageData());
        latest = preview;
        return preview;
    };
    // The package's videos and sounds play in the pane's own players, each with a controller of its own.
    ActivityDeferredVideoPlayer::playerFactory() = [](const QString &path, QWidget *parent) -> QWidget * {
        return new VeskVideoPlayer(QUrl::fromLocalFile(path), nullptr, parent);
    };
    ActivityTimelineEventRow::audioPlayerFactory() = [](const QString &path, const QString &title,
                                                        QWidget *parent) -> QWidget * {
        return new VeskAudioPlayer(QUrl::fromLocalFile(path), title, parent);
    };
}
