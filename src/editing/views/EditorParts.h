#pragma once
#include <Qt>

class QFrame;
class QWidget;

// Small pieces the editing sheets share.
namespace editing {

// A hairline in the separator colour of the window's scheme.
QFrame *editorDivider(Qt::Orientation orientation, QWidget *parent);

} // namespace editing
