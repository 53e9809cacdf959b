#pragma once
#include "fieldreports/NolvarisReportWorkingDraft.h"

#include <QColor>
#include <QString>
#include <QUrl>
#include <QVector>

// The PDF of a field report's working copy: US Letter pages, a details page whose notes run on
// over further pages, then one page per attachment (the picture fitted to the column, or a
// placeholder), each page with the accent bar, the header and its page number.
class NolvarisFieldReportPDF
{
public:
    NolvarisFieldReportPDF() = delete;

    struct Attachment
    {
        QString name;    // drawn under the picture or placeholder
        QString caption; // drawn last on the page; may be empty
        QUrl url;        // the file, read as a picture when it is one
    };

    static constexpr qreal pageWidth = 612;
    static constexpr qreal pageHeight = 792;
    // Pixels decoded per point a picture is drawn at, so a 12 MP photo is never decoded whole.
    static constexpr qreal imagePixelsPerPoint = 2;

    static const QColor &ink();
    static const QColor &muted();
    static const QColor &accent();

    // The title as a file name without extension: "/", "\" and ":" become "-", trimmed, at most 100
    // characters; "Field Report" when nothing is left.
    static QString suggestedFileName(const QString &title);

    // Writes the whole document beside the destination and puts it in place only once it is
    // complete, so a failure leaves any earlier file as it was. Throws DomainError
    // "NolvarisFieldReportPDF" 1 "Unable to create the PDF file.".
    static void write(const NolvarisReportWorkingDraft &draft, const QVector<Attachment> &attachments,
                      const QString &destination);
};
