#pragma once
#include "values/VeskItem.h"

#include <QDateTime>
#include <QString>
#include <optional>

// Friendly titles for files whose names cameras, scanners, phones or this application made up.
namespace FileNameTitles {

// " • "
inline const QString separator = QStringLiteral(" \u2022 ");

// The word for a memory's kind: "Text", "Link", "Image", "File", "Activity".
QString kindWord(VeskKind kind);
// The kind word of a name this application generated (Vesk-Photo-2024-05-01-101500-1A2B3C4D), or none.
std::optional<QString> kindWordFromGeneratedName(const QString &name);
// Whether a name or title looks machine-made.
bool isMachineGeneratedName(const QString &name);
// What is readable of a name without its extension: UUIDs and a trailing serial number removed,
// underscores turned into spaces (each run into one with `collapseUnderscores`), blanks, hyphens and
// underscores trimmed. None when nothing is left or what is left still looks machine-made.
std::optional<QString> readableStem(QString stem, bool collapseUnderscores);
// Whether nothing of a person's is left in the name once what a machine made is cut away: its title is a kind
// word and a date (IMG_5410.png, a UUID, a long run of digits).
bool hasNoReadableName(const QString &fileName);
// The cleaned stem of a human-made name, or a kind word, the separator and the date for a machine-made one.
QString cleanedTitle(const QString &fileName, const VeskItem &item, const QDateTime &date);

} // namespace FileNameTitles
