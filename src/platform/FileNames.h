#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// File names as the file system spells them. A name is a string of bytes, usually UTF-8; one written
// in an older encoding (café as "caf\xE9") has bytes that Qt's own conversion turns into U+FFFD, and
// that text names no file. Here each such byte becomes a lone surrogate (U+DC80 + byte - 0x80), so a
// path read from a folder leads back to the very same bytes. Paths of valid UTF-8 come out as Qt's.
namespace FileNames {

// The length of the longest start of `bytes` that is well-formed UTF-8 made of whole sequences.
qsizetype validUtf8Length(QByteArrayView bytes);

// A name or path read from the file system, every byte kept.
QString decode(QByteArrayView bytes);
// The bytes of a path given by decode() or written by the program.
QByteArray encode(QStringView path);

// Whether the text holds a byte that is not UTF-8 (a lone surrogate of decode()).
bool hasForeignBytes(QStringView text);
// The text a person reads and the library keeps for such a name: each foreign byte read as
// Windows-1252 (Latin-1 with the printable characters of 0x80-0x9F); other text unchanged.
QString readable(QStringView text);

// The last path component, every byte kept.
QString fileName(const QString &path);
// The last path component as readable() gives it.
QString readableName(const QString &path);

// The names in the folder (no "." or ".."), in directory order, every byte kept; none when the
// folder cannot be listed.
std::optional<QStringList> list(const QString &folder);

} // namespace FileNames
