#pragma once
#include "values/VeskItem.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The two date lines of a memory card: when the memory entered the library, and when what it holds
// was made (the picture's EXIF capture date, else a dated name in its searchable text, else the
// stored file's creation date when that lies clearly before the import). Worked out afresh on
// every call; nothing is kept.
class VeskCardDates
{
public:
    static constexpr qint64 importMarginSeconds = 300;

    explicit VeskCardDates(VeskItem item) : m_item(std::move(item)) {}

    std::optional<QDateTime> captureDate() const;
    // The capture date as an abbreviated date, or "Unknown".
    QString createdText() const;
    // "Imported (<date>)" and "Created (<date or Unknown>)".
    QString importedLine() const;
    QString createdLine() const;

    // The steps of the capture date, each on its own.
    static std::optional<QDateTime> exifCaptureDate(const QString &filePath);
    static std::optional<QDateTime> nameCaptureDate(const QString &searchableText);

private:
    VeskItem m_item;
};
