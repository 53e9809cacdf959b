#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// Small pieces the editing sheets share.
namespace editing {

// A hairline in the separator colour of the window's scheme.
QFrame *editorDivider(Qt::Orientation orientation, QWidget *parent);
QLabel *editorLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);

} // namespace editing
