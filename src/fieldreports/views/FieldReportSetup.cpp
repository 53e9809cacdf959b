/*
 * Gives the card grid a painter for field reports and the preview container a factory for their
 * previews. Both go in through static functions, so no grid or container object is needed for the
 * call.
 */
#include "fieldreports/views/FieldReportSetup.h"

#include "fieldreports/views/NolvarisIncomingFieldReportCard.h"
#include "fieldreports/views/NolvarisIncomingFieldReportPreview.h"
#include "mainwindow/CardGridView.h"
#include "mainwindow/PreviewContainer.h"
#include "platform/UserDefaults.h"
#include "ui/Shell.h"

#include <QPainter>

void setupFieldReports(Shell &)
{
    CardGridView::setFieldReportPainter([](QPainter &painter, const QRectF &frame,
                                           const NolvarisReceivedFieldReport &report, bool selected,
                                           const QWidget &view) {
        // The theme and pixel ratio are read from the view at each call, so a card painted after a
        // change of scheme or screen uses the new ones.
        NolvarisIncomingFieldReportCard::paint(painter, frame, report, selected, NolvarisTheme::of(&view),
                                               view.devicePixelRatioF());
    });
    PreviewContainer::setFieldReportPreviewFactory(
        [](const NolvarisReceivedFieldReport &report, int titleRevision, QWidget *parent) -> QWidget * {
            return new NolvarisIncomingFieldReportPreview(report, titleRevision, UserDefaults::standard(), parent);
        });
}
