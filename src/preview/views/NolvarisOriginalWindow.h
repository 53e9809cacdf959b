#pragma once
#include "preview/OriginalViewer.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPdfDocument;
class QPdfView;
class QScrollArea;
class QStackedLayout;
class QToolButton;

// A PDF in the platform's PDF view: at zoom 1.0 it fits the view and follows its size; at any
// other zoom the scale is fixed at zoom × the fitting scale of that moment.
class NolvarisZoomPDF : public QWidget
{
    Q_OBJECT
public:
    NolvarisZoomPDF(const QUrl &url, double zoom, QWidget *parent = nullptr);
    // Opens the document again only for another URL, or while none could be opened.
    void apply(const QUrl &url, double zoom);
    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }
    bool scalesAutomatically() const;
    double scaleFactor() const;
    static constexpr double minimumScale = 0.1;
    static constexpr double maximumScale = 10.0;

private:
    double fitScale() const;
    QUrl m_url;
    QPdfView *m_view;
    QPdfDocument *m_document;
};

// A picture fitted into the view at zoom 1.0, larger (scrolling) or smaller (centred) at other
// zooms. Decoded once, off the GUI thread.
class NolvarisZoomImage : public QWidget
{
    Q_OBJECT
public:
    NolvarisZoomImage(const QString &path, double zoom, QWidget *parent = nullptr);
    void setZoom(double zoom);
    bool isLoaded() const { return m_loaded; }
    bool isUnavailable() const { return m_unavailable; }
    // The size the picture is drawn at.
    QSize shownSize() const;
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    void loaded();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    double m_zoom;
    bool m_loaded = false;
    bool m_unavailable = false;
    QImage m_image;
    QStackedLayout *m_stack;
    QScrollArea *m_scroll;
    QWidget *m_canvas;
    QWidget *m_picture;
    QWidget *m_unavailableView;
};

// The view of any other file, shown inside the application and never handed to another one: a
// picture fitted to the window, the text of a text file, the inline player of a movie or a sound,
// or the file's icon, name and size.
class NolvarisOriginalQuickLook : public QWidget
{
    Q_OBJECT
public:
    explicit NolvarisOriginalQuickLook(const QString &path, QWidget *parent = nullptr);
    enum class Shows { picture, text, movie, sound, summary };
    Shows shows() const { return m_shows; }

private:
    Shows m_shows = Shows::summary;
};

// The content of the Original window: a toolbar with the file name and, for PDFs and pictures,
// the zoom buttons, over the viewer the file's extension picks, or "File unavailable".
class NolvarisOriginalWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NolvarisOriginalWindow(const QString &path, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    double zoom() const { return m_zoom.value(); }
    void zoomIn();
    void zoomOut();
    void fit();
    // Looks at the file again and shows what it is now.
    void refresh();

    preview::OriginalContent shownContent() const { return m_shown; }
    QWidget *contentView() const { return m_content; }
    QToolButton *zoomOutButton() const { return m_zoomOut; }
    QToolButton *fitButton() const { return m_fit; }
    QToolButton *zoomInButton() const { return m_zoomIn; }
    QLabel *fileNameLabel() const { return m_name; }

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void elideName();

    QString m_path;
    preview::OriginalZoom m_zoom;
    preview::OriginalContent m_shown = preview::OriginalContent::missing;
    QLabel *m_symbol = nullptr;
    QLabel *m_name = nullptr;
    QToolButton *m_zoomOut = nullptr;
    QToolButton *m_fit = nullptr;
    QToolButton *m_zoomIn = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_content = nullptr;
};
