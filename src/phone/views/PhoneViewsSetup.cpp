#include "phone/views/PhoneViewsSetup.h"

#include "app/VeskApp.h"
#include "phone/views/VeskActivityPreview.h"
#include "phone/views/VeskPhotoNotePreview.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/VeskPreview.h"
#include "store/VeskStore.h"

#include <QPointer>

void setupPhoneViews(VeskApp &app)
{
    VeskApp *shell = &app;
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
}
