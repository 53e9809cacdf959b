#pragma once
#include "platform/models/TextRecognizer.h"
#include "receipts/VeskReceiptRecognizer.h"
#include "support/QtPrinters.h"

#include <QFont>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <variant>

namespace ReceiptTesting {

// Answers each picture with the next prepared list of lines and remembers the pictures' sizes.
class ScriptedTextRecognizer : public TextRecognizer
{
public:
    explicit ScriptedTextRecognizer(std::vector<std::vector<RecognizedTextLine>> answers = {})
        : m_answers(std::move(answers))
    {
    }
    bool isAvailable() const override { return true; }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override
    {
        QMutexLocker lock(&m_mutex);
        m_sizes.push_back(image.size());
        const size_t call = m_sizes.size() - 1;
        return call < m_answers.size() ? m_answers[call] : std::vector<RecognizedTextLine>{};
    }
    std::vector<QSize> sizes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sizes;
    }

private:
    std::vector<std::vector<RecognizedTextLine>> m_answers;
    mutable QMutex m_mutex;
    mutable std::vector<QSize> m_sizes;
};

// A line at normalised x, y (lower-left corner) with the given width and height.
inline RecognizedTextLine line(const char *text, double x, double y, double width = 0.2, double height = 0.02)
{
    return {QString::fromUtf8(text), QRectF(x, y, width, height), 0.9};
}

// A PDF page: lines of text (a text layer), or none for a scanned page (a picture only).
using PdfPage = QStringList;

// Writes a US Letter PDF; a page without lines carries only a grey picture, as a scan would.
inline void writePdf(const QString &path, const std::vector<PdfPage> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(12);
    painter.setFont(font);
    bool first = true;
    for (const PdfPage &page : pages) {
        if (!first)
            writer.newPage();
        first = false;
        if (page.isEmpty()) {
            QImage scan(200, 260, QImage::Format_RGB32);
            scan.fill(QColor(235, 235, 235));
            painter.drawImage(QRectF(40, 40, 400, 520), scan);
            continue;
        }
        for (int i = 0; i < page.size(); ++i)
            painter.drawText(QPointF(60, 80 + 22 * i), page[i]);
    }
}

} // namespace ReceiptTesting
