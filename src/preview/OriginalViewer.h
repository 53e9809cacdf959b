#pragma once
#include <QString>
#include <QStringList>

// What the Original window shows of a stored file and how far it is zoomed (no widgets).
namespace preview {

// Compared with the lower-cased extension; "heif" is not among them.
const QStringList &originalImageExtensions();

enum class OriginalContent { missing, pdf, image, other };
// Missing when nothing exists at `path`; otherwise chosen by the extension, whatever the case.
OriginalContent originalContent(const QString &path);
// PDFs and pictures offer the zoom buttons, whether or not the file exists.
bool originalOffersZoom(const QString &path);

// The window's zoom: 1.0 fits the window. Each step multiplies or divides by 1.25 within 0.25 to
// 5.0. The zoom is kept as a count of steps, so stepping back always lands on exactly 1.0.
class OriginalZoom
{
public:
    static constexpr double smallest = 0.25;
    static constexpr double largest = 5.0;
    static constexpr double factor = 1.25;

    double value() const;
    void zoomIn();
    void zoomOut();
    void fit() { m_steps = 0; }
    bool isFit() const { return m_steps == 0; }

private:
    int m_steps = 0;
};

// The scale of a PDF at `zoom` given the scale that fits it, kept within the view's bounds (the
// smallest wins when they conflict).
double originalPdfScale(double zoom, double fitScale, double minimumScale, double maximumScale);

} // namespace preview
