/*
 * Carries a window's rectangle between the screen and a text value in the defaults. An event
 * filter on the tracked window drives it: activation leads to parsing the text, fitting it to a
 * screen and setting the geometry, while moves and resizes lead to formatting and storing. The
 * flag m_hasRestored orders the two: saves are dropped until a restore has been tried, so the
 * geometry a window gets while it is first laid out cannot replace the stored frame.
 */
#include "app/MainWindowFramePersistence.h"

#include "ui/ScreenGeometry.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace FrameRectText {

namespace {
QString number(double value)
{
    // Negative zero compares equal to 0 as well, so it is written without its sign.
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}
} // namespace

QString format(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

QRectF parse(const QString &text)
{
    static const QRegularExpression numberPattern(
        QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    auto matches = numberPattern.globalMatch(text);
    while (matches.hasNext() && count < 4) {
        bool ok = false;
        // A text cut off after "{{12, 34}, {800" gives 12, 34, 800 and 0; fitSavedFrame then
        // refuses the zero height.
        const double value = matches.next().captured(0).toDouble(&ok);
        values[count++] = ok ? value : 0;
    }
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace FrameRectText

namespace {
double overlapArea(const QRectF &a, const QRectF &b)
{
    const QRectF overlap = a.intersected(b);
    if (overlap.isEmpty())
        return 0;
    return overlap.width() * overlap.height();
}
} // namespace

std::optional<QRectF> fitSavedFrame(const QRectF &saved, const QList<QRectF> &visibleFrames)
{
    // Written as a negated test so that a NaN size is refused too.
    if (!(saved.width() >= NolvarisMainWindowFramePersistence::minimumWidth
          && saved.height() >= NolvarisMainWindowFramePersistence::minimumHeight))
        return std::nullopt;
    if (visibleFrames.isEmpty())
        return std::nullopt;

    QRectF chosen = visibleFrames.first();
    double chosenArea = overlapArea(chosen, saved);
    for (qsizetype i = 1; i < visibleFrames.size(); ++i) {
        const double area = overlapArea(visibleFrames[i], saved);
        // Only a larger area wins, so a tie keeps the earlier screen, and a frame that lies on no
        // screen goes to the first.
        if (area > chosenArea) {
            chosen = visibleFrames[i];
            chosenArea = area;
        }
    }

    const double width = std::min(saved.width(), chosen.width());
    const double height = std::min(saved.height(), chosen.height());
    // Shrinks first, then shifts: a frame 800 wide at x = 1800 on a screen from 0 to 1920 moves to
    // 1120, where its right edge meets the screen's.
    const double x = std::min(std::max(saved.left(), chosen.left()), chosen.left() + chosen.width() - width);
    const double y = std::min(std::max(saved.top(), chosen.top()), chosen.top() + chosen.height() - height);
    return QRectF(x, y, width, height);
}

NolvarisMainWindowFramePersistence::NolvarisMainWindowFramePersistence(UserDefaults &defaults,
                                                                       const ScreenGeometrySource &screens,
                                                                       QObject *parent)
    : QObject(parent), m_defaults(defaults), m_screens(screens)
{
}

NolvarisMainWindowFramePersistence::~NolvarisMainWindowFramePersistence()
{
    detach();
}

void NolvarisMainWindowFramePersistence::attachIfNeeded(QWidget *window)
{
    if (!window)
        return;
    if (m_trackedWindow == window)
        return;
    detach();
    m_trackedWindow = window;
    m_hasRestored = false;
    window->installEventFilter(this);
    // A window that is already active may send no further activation, so the restore is queued for
    // the next turn of the event loop.
    if (window->isActiveWindow()) {
        QPointer<NolvarisMainWindowFramePersistence> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->restoreFrameIfNeeded();
        });
    }
}

void NolvarisMainWindowFramePersistence::detach()
{
    if (m_trackedWindow)
        m_trackedWindow->removeEventFilter(this);
    m_trackedWindow.clear();
}

void NolvarisMainWindowFramePersistence::restoreFrameIfNeeded()
{
    if (m_hasRestored)
        return;
    if (!m_trackedWindow)
        return;
    // Set before the early returns below, so a missing or unusable saved frame also counts as
    // tried and later moves can store a new one.
    m_hasRestored = true;

    const std::optional<QString> text = m_defaults.string(frameKey);
    if (!text)
        return;
    const std::optional<QRectF> fitted = fitSavedFrame(FrameRectText::parse(*text), m_screens.visibleFrames());
    if (!fitted)
        return;
    m_trackedWindow->setGeometry(fitted->toRect());
    m_trackedWindow->update();
}

void NolvarisMainWindowFramePersistence::saveFrame()
{
    if (!m_hasRestored || !m_trackedWindow)
        return;
    m_defaults.setString(frameKey, FrameRectText::format(QRectF(m_trackedWindow->geometry())));
}

bool NolvarisMainWindowFramePersistence::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_trackedWindow) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            restoreFrameIfNeeded();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            saveFrame();
            break;
        default:
            break;
        }
    }
    // Passes the event on, so the window still handles its own moves and activation.
    return QObject::eventFilter(watched, event);
}
