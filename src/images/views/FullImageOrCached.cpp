/*
 * Switches between a progress page and the large picture of a memory through a stacked layout.
 * Loads start when the widget is shown or, if it is visible, when the id changes; showAnswer then
 * picks the page and emits the signal. Until an answer comes, the page shown last stays.
 */
#include "images/views/FullImageOrCached.h"

#include "ui/Appearance.h"
#include "images/PreparedPreviewCache.h"
#include "images/views/StableAppKitImageView.h"
#include "images/views/ViewPainting.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

FullImageOrCached::FullImageOrCached(const VeskItem &item, QWidget *parent, Loader load)
    : QWidget(parent), m_item(item), m_load(std::move(load))
{
    if (!m_load)
        m_load = [](const VeskItem &memory) { return PreparedPreviewCache::shared().image(memory); };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_placeholder = new QWidget(this);
    auto *column = new QVBoxLayout(m_placeholder);
    column->setSpacing(8);
    column->addStretch();
    auto *progress = new QProgressBar(m_placeholder);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    progress->setFixedSize(64, 6);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    m_caption = new QLabel(QStringLiteral("Preparing preview…"), m_placeholder);
    m_caption->setFont(NolvarisFonts::ui(11));
    m_caption->setAlignment(Qt::AlignCenter);
    column->addWidget(m_caption, 0, Qt::AlignHCenter);
    column->addStretch();
    // The first widget added to a stacked layout becomes the current one, so the placeholder shows
    // from the start.
    m_stack->addWidget(m_placeholder);
    applyColours();
}

bool FullImageOrCached::isShowingPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

void FullImageOrCached::setItem(const VeskItem &item)
{
    const bool otherMemory = item.id != m_item.id;
    m_item = item;
    // A hidden widget only stores the item; the id comparison in showEvent catches up later.
    if (otherMemory && isVisible())
        load();
}

void FullImageOrCached::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedID != m_item.id)
        load();
}

void FullImageOrCached::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The caption has its own palette colour, which must be taken from the theme again. Setting it
    // on the label does not send this event back here.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
}

void FullImageOrCached::applyColours()
{
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, NolvarisTheme::of(this).tertiary);
    m_caption->setPalette(palette);
}

void FullImageOrCached::load()
{
    // Recorded at the start, so a repeated show event does not load the same memory twice.
    m_loadedID = m_item.id;
    m_slot.start<std::optional<QImage>>(this, m_load(m_item),
                                        [this](const std::optional<QImage> &image) { showAnswer(image); });
}

void FullImageOrCached::showAnswer(const std::optional<QImage> &image)
{
    m_image = image;
    // An empty answer also replaces an earlier picture with the placeholder; the picture view is
    // kept for the next image.
    if (!image) {
        m_stack->setCurrentWidget(m_placeholder);
        Q_EMIT answered();
        return;
    }
    if (!m_imageView) {
        m_imageView = new StableAppKitImageView(*image, this);
        m_stack->addWidget(m_imageView);
    } else {
        m_imageView->setImage(*image);
    }
    // Adding a further widget does not make it current, so the switch is explicit. It comes before
    // the signal, so listeners already see the new state.
    m_stack->setCurrentWidget(m_imageView);
    Q_EMIT answered();
}

void FullImageOrCached::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    images::paintPlaceholder(painter, *this, 0.025);
}
