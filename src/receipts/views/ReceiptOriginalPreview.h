#pragma once
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPdfDocument;
class QPdfView;
class QScrollArea;
class QStackedLayout;
class QToolButton;

namespace PaletteWidgets {
class UnavailableView;
}

// A PDF shown in the platform's PDF view, single page continuous with automatic scaling.
class ReceiptPDFView : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptPDFView(const QUrl &url, QWidget *parent = nullptr);
    // Loads the document again only when `url` differs from the one shown.
    void setUrl(const QUrl &url);
    QUrl url() const { return m_url; }
    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }

private:
    QUrl m_url;
    QUrl m_loaded;
    QPdfView *m_view;
    QPdfDocument *m_document;
};

// The receipt's stored original, read-only: a zoomable picture, a PDF, or a note that it cannot be shown.
class ReceiptOriginalPreview : public QWidget
{
    Q_OBJECT
public:
    explicit ReceiptOriginalPreview(const std::optional<QString> &path, QWidget *parent = nullptr);

    static constexpr double startZoom = 1.0;
    static constexpr double zoomStep = 0.25;
    static constexpr double smallestZoom = 0.5;
    static constexpr double largestZoom = 4.0;

    void zoomOut();
    void zoomIn();
    void resetZoom();
    double imageZoom() const { return m_imageZoom; }

    // The file shown: present only when the path names something that exists.
    std::optional<QUrl> originalURL() const;
    // Looks at the file again and shows what it is now.
    void refresh();

    // What is shown, for checks.
    bool showsZoomButtons() const;
    QString unavailableTitle() const;
    ReceiptPDFView *pdfView() const { return m_pdf; }
    bool showsImage() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutImage();

    // Watches the file's folder, so that the file coming or going, or being replaced, shows at once.
    void watch();

    std::optional<QString> m_path;
    bool m_shownPresent = false;
    double m_imageZoom = startZoom;
    QWidget *m_zoomButtons = nullptr;
    QWidget *m_contentFrame = nullptr;
    QStackedLayout *m_content = nullptr;
    PaletteWidgets::UnavailableView *m_unavailable = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_picture = nullptr;
    ReceiptPDFView *m_pdf = nullptr;
    std::unique_ptr<QImage> m_decoded;
};
