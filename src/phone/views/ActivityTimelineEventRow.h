#pragma once
#include "phone/ActivityTexts.h"

#include <QWidget>
#include <functional>

class Clock;

// One event of an activity's timeline: symbol, title and time of day, then what the event holds (its
// photo, note text, audio player, file card, or video with its card). Files are taken only when they
// resolve inside the package; otherwise the row is its header alone.
class ActivityTimelineEventRow : public QWidget
{
    Q_OBJECT
public:
    // The audio player of a file; the application supplies it (none leaves a file card).
    using AudioFactory = std::function<QWidget *(const QString &path, const QString &title, QWidget *parent)>;
    static AudioFactory &audioPlayerFactory();

    ActivityTimelineEventRow(const VeskActivityTimelineEvent &event, const QString &packageURL, Clock &clock,
                             QWidget *parent = nullptr);

    const VeskActivityTimelineEvent &event() const { return m_event; }
    phone::EventContent content() const { return m_content; }
    QString titleText() const;
    QString timeText() const;
    QString symbolName() const;
    // The placed view under the header; none for a header alone.
    QWidget *contentView() const { return m_contentView; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VeskActivityTimelineEvent m_event;
    phone::EventContent m_content = phone::EventContent::none;
    QWidget *m_contentView = nullptr;
};
