// Stands in for the image editor until it is built: a sheet that says so and closes.
#include "preview/views/ImageEditorSheet.h"

#include "app/Appearance.h"
#include "app/NolvarisButton.h"
#include "preview/views/PreviewWidgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

// Builds the sheet without showing it; the caller does that. Of the item only the display title is
// read, and onSave is never called, so no image is changed from here. The parent owns the sheet;
// with a null parent the caller has to delete it.
QDialog *makeImageEditorSheet(const VeskItem &item, ImageEditorSave onSave, QWidget *parent)
{
    Q_UNUSED(onSave);
    auto *sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("ImageEditorSheet"));
    sheet->setWindowTitle(QStringLiteral("Edit Image"));
    sheet->setMinimumWidth(420);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    const NolvarisTheme theme = NolvarisTheme::of(sheet);
    column->addWidget(preview::textLabel(QStringLiteral("Edit Image"), NolvarisFonts::ui(17, QFont::Bold),
                                         theme.primary, sheet));
    auto *title = preview::textLabel(item.displayTitle(), NolvarisFonts::ui(12), theme.secondary, sheet);
    title->setWordWrap(true);
    column->addWidget(title);
    auto *body = preview::textLabel(QStringLiteral("The image editor is not available in this version."),
                                    NolvarisFonts::ui(13), theme.primary, sheet);
    body->setWordWrap(true);
    column->addWidget(body);
    auto *buttons = new QHBoxLayout();
    // The stretch takes the free width and pushes the button to the trailing edge.
    buttons->addStretch(1);
    auto *close = new NolvarisButton(QStringLiteral("Close"), QString(), NolvarisButton::Style::prominent,
                                     NolvarisButton::Size::regular, sheet);
    // reject() hides the dialog and gives it the Rejected result; it isn't deleted by this, since
    // WA_DeleteOnClose isn't set here.
    QObject::connect(close, &QAbstractButton::clicked, sheet, &QDialog::reject);
    buttons->addWidget(close);
    column->addLayout(buttons);
    return sheet;
}
