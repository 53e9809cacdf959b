#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>

// What a stored document shows first, for the views that show it without opening it elsewhere.
namespace images {

// The first page of the PDF at `path`, fitted into `box` and put on white paper (pages render
// transparent); none when it is not a PDF with a page.
std::optional<QImage> firstPdfPage(const QString &path, const QSize &box);

// The beginning of a file read as UTF-8 text.
struct TextHead
{
    QString text; // at most the bytes asked for; a character cut at the end is left out
    bool cut = false; // the file goes on past them
};
// Empty when the file cannot be read.
TextHead textHead(const QString &path, qint64 maxBytes);

} // namespace images
