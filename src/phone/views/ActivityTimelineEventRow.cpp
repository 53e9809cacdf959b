/*
 * Shows one timeline event as a rounded card with a header line and at most one content view below
 * it. The constructor builds everything once: it looks up the event's file, lets
 * phone::eventContent choose the kind of content and creates the matching widget, with audio
 * players coming from a factory the application supplies. After that the row itself only paints
 * its frame.
 */
#include "phone/views/ActivityTimelineEventRow.h"

#include "ui/Appearance.h"
#include "phone/views/ActivityMediaViews.h"
#include "ui/ThemedWidgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ActivityTimelineEventRow::AudioFactory &ActivityTimelineEventRow::audioPlayerFactory()
{
    // Shared by all rows and empty until assigned. A row asks it once, while being built, so a
    // factory set later does not change existing rows.
    static AudioFactory factory;
    return factory;
}

ActivityTimelineEventRow::ActivityTimelineEventRow(const VeskActivityTimelineEvent &event, const QString &packageURL,
                                                   Clock &clock, QWidget *parent)
    : QWidget(parent), m_event(event)
{
    setObjectName(QStringLiteral("ActivityTimelineEventRow"));
    const NolvarisTheme theme = NolvarisTheme::of(parent ? parent : this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto *header = new QHBoxLayout();
    header->setSpacing(8);
    // symbolName, titleText and timeText read m_event, which is why it is set in the initialiser
    // list before this body runs.
    auto *symbol = ThemedWidgets::symbolLabel(symbolName(), 12, theme.accent, this);
    symbol->setFixedWidth(18);
    symbol->setAlignment(Qt::AlignCenter);
    header->addWidget(symbol);
    auto *title = ThemedWidgets::textLabel(titleText(), NolvarisFonts::ui(12.5, QFont::DemiBold), theme.secondary,
                                           this);
    title->setObjectName(QStringLiteral("ActivityEventTitle"));
    // Ignoring the title's own width lets a long title give way, so the time beside it keeps its
    // room.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    auto *time = ThemedWidgets::textLabel(timeText(), NolvarisFonts::ui(10), theme.tertiary, this);
    time->setObjectName(QStringLiteral("ActivityEventTime"));
    header->addWidget(time);
    column->addLayout(header);

    const std::optional<QString> file = phone::eventFile(event, packageURL);
    // The cases below dereference `file` and `event.text` unchecked. They rely on eventContent
    // answering a file kind only when there is a file, and a text kind only when there is text.
    m_content = phone::eventContent(event, file);
    switch (m_content) {
    case phone::EventContent::none:
        break;
    case phone::EventContent::photo:
        m_contentView = new ActivityPhotoTile(*file, this);
        break;
    case phone::EventContent::noteText:
    case phone::EventContent::otherText: {
        auto *text = new ThemedWidgets::FittedText(*event.text, NolvarisFonts::ui(12.5), theme.secondary, this);
        text->setObjectName(QStringLiteral("ActivityEventText"));
        m_contentView = text;
        break;
    }
    case phone::EventContent::audio:
        // The condition tests whether a factory is set. With none, or with one that answers null,
        // the audio file gets a plain resource card instead.
        if (const AudioFactory &factory = audioPlayerFactory())
            m_contentView = factory(*file, QFileInfo(*file).fileName(), this);
        if (!m_contentView)
            m_contentView = new ActivityResourceCard(ActivityResourceCard::Kind::file, *file, this);
        break;
    case phone::EventContent::file:
        m_contentView = new ActivityResourceCard(ActivityResourceCard::Kind::file, *file, this);
        break;
    case phone::EventContent::video: {
        // Player and card share one container, so that the row still has a single content view to
        // add and own.
        m_contentView = new QWidget(this);
        auto *video = new QVBoxLayout(m_contentView);
        video->setContentsMargins(0, 0, 0, 0);
        video->setSpacing(8);
        video->addWidget(new ActivityDeferredVideoPlayer(*file, clock, m_contentView));
        video->addWidget(new ActivityResourceCard(ActivityResourceCard::Kind::video, *file, m_contentView));
        break;
    }
    }
    // An event without content has no view here, and its card is just the header within the
    // margins.
    if (m_contentView)
        column->addWidget(m_contentView);
}

QString ActivityTimelineEventRow::titleText() const
{
    return phone::eventTitleText(m_event);
}

QString ActivityTimelineEventRow::timeText() const
{
    return phone::eventTimeText(m_event.createdAt);
}

QString ActivityTimelineEventRow::symbolName() const
{
    return phone::eventSymbolName(m_event);
}

void ActivityTimelineEventRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QColor fill = NolvarisTheme::withOpacity(theme.primary, 0.025);
    const QColor stroke = NolvarisTheme::withOpacity(theme.primary, 0.055);
    ThemedWidgets::drawRoundedFrame(painter, size(), devicePixelRatioF(), 11, fill, stroke);
}
