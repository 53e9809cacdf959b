#pragma once
#include <Qt>

class QFrame;
class QKeyEvent;
class QWidget;

// Small pieces the editing sheets share.
namespace editing {

// A hairline in the separator colour of the window's scheme.
QFrame *editorDivider(Qt::Orientation orientation, QWidget *parent);

// Escape closes no editing sheet, which would drop its work: only "Cancel" does. Answers whether
// the key was Escape, which is then taken and does nothing.
bool keepsSheetOpenOnEscape(QKeyEvent *event);

} // namespace editing
