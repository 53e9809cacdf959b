#include "editing/views/VeskPaperMarkupViewController.h"

#include "editing/views/MarkupCanvas.h"
#include "editing/views/MarkupToolbar.h"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

VeskPaperMarkupViewController::VeskPaperMarkupViewController(const QImage &sourceImage, QWidget *parent)
    : QWidget(parent)
    , m_sourceImage(sourceImage)
{
    setObjectName(QStringLiteral("PaperMarkupView"));
}

VeskPaperMarkupViewController::~VeskPaperMarkupViewController()
{
    // The canvas and the toolbar act on the markup's controller: they go first.
    delete m_paperViewController;
    delete m_toolbarViewController;
}

bool VeskPaperMarkupViewController::event(QEvent *event)
{
    if (event->type() == QEvent::Polish)
        loadViewIfNeeded();
    return QWidget::event(event);
}

void VeskPaperMarkupViewController::loadViewIfNeeded()
{
    if (!isViewLoaded())
        viewDidLoad();
}

void VeskPaperMarkupViewController::viewDidLoad()
{
    const QSizeF fitted = editing::paperMarkupFittedSize(m_sourceImage.deviceIndependentSize());
    m_paperMarkup = std::make_unique<editing::PaperMarkup>(QRectF(QPointF(0, 0), fitted));
    const QSize side(std::max(1, int(std::lround(fitted.width()))), std::max(1, int(std::lround(fitted.height()))));

    // The canvas fits the picture into its whole surface over black; a picture without a size leaves the
    // surface black, and the markup then spans all of it.
    QImage content = m_sourceImage;
    if (content.isNull()) {
        content = QImage(side, QImage::Format_RGB32);
        content.fill(Qt::black);
    }
    auto *canvas = new MarkupCanvas(&m_paperMarkup->controller(), content, this);
    canvas->setEdgeToEdge();
    canvas->setFocusPolicy(Qt::ClickFocus);
    canvas->setFixedSize(side);
    auto *toolbar = new MarkupToolbar(&m_paperMarkup->controller(), this);
    connect(toolbar, &MarkupToolbar::changed, canvas, &MarkupCanvas::refresh);
    connect(canvas, &MarkupCanvas::changed, toolbar, &MarkupToolbar::refresh);

    // The bar spans the top; the canvas sits 12 below it, centred across, and at least 12 above the
    // bottom edge, the room left over going below it.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);
    column->addWidget(toolbar);
    column->addWidget(canvas, 0, Qt::AlignHCenter | Qt::AlignTop);
    column->addStretch(1);

    m_paperViewController = canvas;
    m_toolbarViewController = toolbar;
}
