#pragma once
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

namespace images {

// The light fill behind a picture (the foreground colour at `opacity`) and, when `symbol` is named,
// that symbol `points` square at the centre in the quieter text colour.
void paintPlaceholder(QPainter &painter, const QWidget &view, double opacity, const QString &symbol = {},
                      double points = 0);

} // namespace images
