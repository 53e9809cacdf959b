/*
 * Builds a one-line frame coloured from the theme of its parent.
 */
#include "editing/views/EditorParts.h"

#include "ui/Appearance.h"

#include <QFrame>

namespace editing {

QFrame *editorDivider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    const NolvarisTheme theme = NolvarisTheme::of(parent);
    QPalette palette = line->palette();
    // A plain-shadowed QFrame line is drawn in the WindowText colour, so the palette sets the
    // line's colour without a style sheet.
    palette.setColor(QPalette::WindowText, theme.separator);
    line->setPalette(palette);
    return line;
}

} // namespace editing
