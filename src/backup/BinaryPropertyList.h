#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>
#include <utility>
#include <variant>

// A writer of binary property lists ("bplist00") for a dictionary of integers and data values.
namespace BinaryPropertyList {

using Value = std::variant<qint64, QByteArray>;
using Dictionary = QVector<std::pair<QString, Value>>; // written in this order

QByteArray serialize(const Dictionary &dictionary);

} // namespace BinaryPropertyList
