#pragma once
#include "values/VeskItem.h"

#include <QByteArray>
#include <QDialog>
#include <QFuture>
#include <QString>
#include <functional>

// The image editor sheet for one memory. `onSave` receives the encoded bytes of the edited image
// and their file extension and answers, once the save is done, whether they were saved; the editor
// closes itself then.
using ImageEditorSave = std::function<QFuture<bool>(const QByteArray &bytes, const QString &fileExtension)>;
QDialog *makeImageEditorSheet(const VeskItem &item, ImageEditorSave onSave, QWidget *parent);
