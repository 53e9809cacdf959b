#pragma once
#include <QString>

// Names of derived versions: edited pictures and video moments.
namespace DerivedMediaNames {

// The last component of a path ("a/b.mov" gives "b.mov"; trailing slashes are ignored).
QString lastPathComponent(const QString &path);
// The text after the last dot of the last component, when that dot is neither its first nor its last
// character ("scan.TIFF" gives "TIFF", ".profile" and "notes" give nothing).
QString pathExtension(const QString &path);
// The last component without its extension and the dot before it.
QString stemOfLastComponent(const QString &path);

// A stem usable as one file name inside a memory's folder: separators and NULs become "-", leading
// dots and white space go; `fallback` when nothing is left.
QString safeFileStem(const QString &stem, const QString &fallback);

// The longest a file name may be on the file systems we store on, in UTF-8 bytes.
constexpr qsizetype maxFileNameBytes = 255;

// `stem` followed by `suffix`, the stem cut at the end of a user-perceived character so the whole
// name stays within maxFileNameBytes (a suffix that alone is longer is kept whole).
QString fileName(const QString &stem, const QString &suffix);

// "1:05" below an hour, "1:02:05" from an hour on; the position is rounded to whole seconds, halves
// away from zero; negative and non-finite positions count as 0.
QString momentTimeText(double seconds);

// "Holiday — Moment at 1:05", or "Video Moment — 1:05" for an empty or machine-made source title.
QString momentTitle(const QString &sourceTitle, const QString &timeText);
bool isMachineMadeVideoName(const QString &baseName);

} // namespace DerivedMediaNames
