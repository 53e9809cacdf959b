/*
 * Shows a package's photos, files and videos while keeping slow work off the GUI thread. Photo
 * decoding passes through one shared queue with two places, and pictures are cut to device pixels
 * on a pool so that painting mostly copies them. A photo tile starts its decoding from its first
 * paint, hands the result to its ReadyPicture and lets that object ask for later sizes. A resource
 * card fills in its detail line when a pool job answers. The video view waits on a clock, then
 * asks the application's factory for a player.
 */
#include "phone/views/ActivityMediaViews.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/FileManagerReveal.h"
#include "platform/Workspace.h"
#include "ui/ThemedWidgets.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <deque>

namespace {

constexpr double activityCaption2 = 10;
constexpr double activityTileHeight = 118;
constexpr int activityTileRowSpacing = 6;
constexpr double activityTileRadius = 10;
// The picture's outline runs through the middle of the edge pixels.
constexpr double activityTileInset = 0.5;

// Package photos decoded at once: the rest wait their turn.
constexpr int activityPhotosAtOnce = 2;

// Jobs leave `waiting` from the front, and `running` counts those that have started but not yet
// reported back. There is no lock, so startInTurn and every job's finished callback must run on
// the same thread.
struct ActivityPhotoTurns
{
    int running = 0;
    bool starting = false;
    std::deque<std::function<void(std::function<void()>)>> waiting;
};

ActivityPhotoTurns &activityPhotoTurns()
{
    static ActivityPhotoTurns turns;
    return turns;
}

// Fills the free places from the queue. With two jobs running and three waiting, one finish lowers
// `running` to 1, the loop starts a single job and two stay queued.
void startWaitingPhotos()
{
    ActivityPhotoTurns &turns = activityPhotoTurns();
    // A job that finishes at once comes back here: the loop below goes on with the next.
    if (turns.starting)
        return;
    turns.starting = true;
    while (turns.running < activityPhotosAtOnce && !turns.waiting.empty()) {
        // Taken out of the queue before it is called, because the job may add to the queue or
        // finish at once while it runs.
        const auto job = std::move(turns.waiting.front());
        turns.waiting.pop_front();
        ++turns.running;
        // Each job has to call this exactly once. Without the call its place stays taken for good,
        // and a second call would let more than two jobs run.
        job([] {
            --activityPhotoTurns().running;
            startWaitingPhotos();
        });
    }
    turns.starting = false;
}

QPainterPath activityRounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

namespace phone {

// Nothing is made during the call itself: the first batch waits for the next turn of the event
// loop. A count of 5 takes three turns (0 and 1, 2 and 3, then 4), with `done` called at the end
// of the third. A count of 0 still takes one turn and calls `done`. `current` is asked once per
// turn, before its items are made.
void buildInBatches(QObject *context, int count, std::function<bool()> current, std::function<void(int)> make,
                    std::function<void()> done)
{
    // Two rows or tiles with their layout, and the paint that follows, keep a turn to a few
    // milliseconds even in a process that lays out and draws its first texts there.
    constexpr int perTurn = 2;
    struct Batches
    {
        int next = 0;
        int count = 0;
        std::function<bool()> current;
        std::function<void(int)> make;
        std::function<void()> done;
        std::function<void()> step;
    };
    auto batches = std::make_shared<Batches>(Batches{0, count, std::move(current), std::move(make), std::move(done), {}});
    // The step function is stored inside the batches it works on. A strong pointer here would make
    // them own themselves and never be freed.
    std::weak_ptr<Batches> weak = batches;
    batches->step = [weak, context] {
        const std::shared_ptr<Batches> self = weak.lock();
        if (!self || !self->current())
            return;
        const int end = std::min(self->count, self->next + perTurn);
        for (; self->next < end; ++self->next)
            self->make(self->next);
        if (self->next < self->count) {
            QTimer::singleShot(0, context, [self] { self->step(); });
            return;
        }
        if (self->done)
            self->done();
    };
    // The timer's functor holds the batches until the last turn or until the context goes.
    QTimer::singleShot(0, context, [batches] { batches->step(); });
}

// Jobs start in the order they were added. When a place is free, the job runs before this call
// returns.
void startInTurn(std::function<void(std::function<void()> finished)> job)
{
    activityPhotoTurns().waiting.push_back(std::move(job));
    startWaitingPhotos();
}

void clearColumn(QVBoxLayout *column)
{
    // takeAt gives up ownership of the layout item, so it is deleted here. The widget is hidden
    // first because deleteLater leaves it in its parent until the event loop gets to it, where it
    // would show through the new content.
    while (QLayoutItem *child = column->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete child;
    }
}

void openPackageFile(const QString &path)
{
    if (!Workspace::openFile(path))
        FileManagerReveal::showItem(path);
}

// Radius and inset are in points and are scaled to pixels for each request. The owner supplies the
// pixel ratio, guards the pool job and is repainted when a picture is ready, so it must outlive
// this object.
ReadyPicture::ReadyPicture(QWidget *owner, double radius, double inset)
    : m_owner(owner), m_radius(radius), m_inset(inset)
{
}

// Clearing m_requested lets the new source be asked for at once. The late answer for the old
// source sees a different generation and returns before it touches any member.
void ReadyPicture::setSource(const QImage &source, const QImage &ready)
{
    ++m_generation;
    m_requested = false;
    m_source = source;
    m_ready = ready;
}

void ReadyPicture::prepare(const QSizeF &size)
{
    const qreal ratio = m_owner->devicePixelRatioF();
    // Points become device pixels: 190 by 118 points at a ratio of 1.5 gives 285 by 177 pixels.
    // Without a source or an area there is nothing to ask for, and the earlier wish stays as it
    // was.
    const QSize pixels = (size * ratio).toSize();
    if (m_source.isNull() || pixels.isEmpty())
        return;
    // Noted even while a request is in flight, since its answer is compared with these two values
    // to notice a resize.
    m_wanted = pixels;
    m_wantedRatio = ratio;
    // The ratio counts as well as the size: the same pixels at another ratio would cover a
    // different area in points and have the wrong corner radius.
    if (m_ready.size() != pixels || m_ready.devicePixelRatio() != ratio)
        request();
}

void ReadyPicture::draw(QPainter &painter, const QSizeF &size)
{
    prepare(size);
    // Before the first answer nothing is painted, and whatever the caller drew underneath stays
    // visible.
    if (m_ready.isNull())
        return;
    if (m_ready.size() == m_wanted) {
        // A smooth transform would send even this plain copy down the raster engine's slow path.
        const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPointF(0, 0), m_ready);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    } else
        painter.drawImage(QRectF(QPointF(0, 0), size), m_ready);
}

void ReadyPicture::request()
{
    // Sizes that arrive during a request only move m_wanted. The answer then asks once more for
    // the latest one, so ten resize steps in between cost one further job, not ten.
    if (m_requested)
        return;
    m_requested = true;
    const quint64 generation = m_generation;
    // The owner holds this picture: an answer that comes after it is gone is dropped.
    Async::run(
        Pool::Pictures, m_owner,
        [source = m_source, pixels = m_wanted, ratio = m_wantedRatio, radius = m_radius, inset = m_inset] {
            // Works on captured copies, so the pool thread reads no member of this object. The
            // result must have exactly the size and ratio asked for; otherwise the comparison in
            // the answer below would request it again without end.
            QImage ready = roundedFill(source, pixels, radius * ratio, inset * ratio);
            ready.setDevicePixelRatio(ratio);
            return ready;
        },
        [this, generation](const QImage &ready) {
            if (generation != m_generation)
                return;
            m_requested = false;
            m_ready = ready;
            m_owner->update();
            // The size changed while this one was made.
            if (m_ready.size() != m_wanted || m_ready.devicePixelRatio() != m_wantedRatio)
                request();
        });
}

ActivitySpinner::ActivitySpinner(QWidget *parent) : QWidget(parent)
{
    // The spinner lies over the middle of a photo tile, and this lets a click there reach the
    // tile.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn = new QVariantAnimation(this);
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(360.0);
    m_turn->setDuration(900);
    // Loops until it is stopped. The show and hide handlers start and stop it, so a hidden spinner
    // causes no repaints.
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ActivitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void ActivitySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Leaves room for the pen, which is 2 wide and centred on the outline. A 16-point widget gets
    // a ring 13 across starting at 1.5, so the stroke reaches from 0.5 to 15.5.
    const double side = std::min(width(), height()) - 3.0;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the minus sign makes
    // the mark turn clockwise. At 90 degrees the start is -1440. The arc drawn from there spans
    // 100 degrees.
    const int start = int(-m_turn->currentValue().toDouble() * 16);
    // A new frame on every turn of the animation: its ring is drawn in bands, each on this thread.
    ThemedWidgets::paintInBands(painter, rect(), devicePixelRatioF(), [&] {
        painter.setPen(QPen(NolvarisTheme::withOpacity(theme.secondary, 0.25), 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(theme.secondary, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(box, start, 100 * 16);
    });
}

} // namespace phone

// --- Photo tile ---

ActivityPhotoTile::ActivityPhotoTile(const QString &url, QWidget *parent)
    : QAbstractButton(parent), m_url(url), m_picture(this, activityTileRadius, activityTileInset)
{
    setObjectName(QStringLiteral("ActivityPhotoTile"));
    setToolTip(QStringLiteral("Open activity photo"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new phone::ActivitySpinner(this);
    connect(this, &QAbstractButton::clicked, this, [this] { phone::openPackageFile(m_url); });
}

QSize ActivityPhotoTile::sizeHint() const
{
    return {190, preferredHeight()};
}

// Has to agree with paintEvent, which places the caption row at 118 + 6 = 124 and gives it one
// line of the same font.
int ActivityPhotoTile::preferredHeight()
{
    const QFontMetrics metrics(NolvarisFonts::ui(activityCaption2));
    return int(activityTileHeight) + activityTileRowSpacing + metrics.height();
}

// m_started is not set back, so a tile decodes once, and a photo that gave no image is not tried
// again on later paints.
void ActivityPhotoTile::load()
{
    if (m_started)
        return;
    m_started = true;
    m_isLoading = true;
    m_picture.setSource({});
    m_dimensionsText.clear();
    const qreal ratio = devicePixelRatioF();
    // The decoding aims at 190 points of width or more, while the finished cut has the tile's real
    // width. A tile 150 points wide at a ratio of 2 decodes for 380 by 236 pixels and cuts to 300
    // by 236. The decoded image is kept as the source for later widths.
    const QSize fill = (QSizeF(std::max(width(), 190), activityTileHeight) * ratio).toSize();
    const QSize pixels = (QSizeF(width(), activityTileHeight) * ratio).toSize();
    // Decoded and cut to the tile on the pool; a tile that is gone by then writes nothing.
    phone::decodeInTurn(
        this,
        [path = m_url, fill, pixels, ratio] {
            phone::ActivityPhoto photo = phone::loadActivityPhoto(path, fill);
            QImage ready = phone::roundedFill(photo.image, pixels, activityTileRadius * ratio, activityTileInset * ratio);
            ready.setDevicePixelRatio(ratio);
            return std::pair{photo, ready};
        },
        [this](const std::pair<phone::ActivityPhoto, QImage> &result) {
            // Source and finished cut go in together, so the next paint can copy it without
            // another pool job. If the tile was resized meanwhile, the sizes differ, and drawing
            // stretches this cut while a new one is made.
            m_picture.setSource(result.first.image, result.second);
            m_dimensionsText = result.first.dimensions;
            m_isLoading = false;
            m_spinner->hide();
            update();
            Q_EMIT loaded();
        });
}

void ActivityPhotoTile::paintEvent(QPaintEvent *)
{
    load();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QRectF picture(activityTileInset, activityTileInset, width() - 2 * activityTileInset,
                         activityTileHeight - 2 * activityTileInset);
    // The well and its outline are drawn from kept corners: the picture goes between them.
    const QSize frame(width(), int(activityTileHeight));
    const QColor fill = NolvarisTheme::withOpacity(theme.primary, 0.035);
    const QColor stroke = NolvarisTheme::withOpacity(theme.primary, isDown() ? 0.16 : 0.07);
    ThemedWidgets::drawRoundedFrame(painter, frame, devicePixelRatioF(), activityTileRadius, fill, Qt::transparent,
                                    2 * activityTileInset);
    if (!image().isNull()) {
        // Made on the pool for this size, rounded already: the paint only copies its pixels.
        m_picture.draw(painter, QSizeF(width(), activityTileHeight));
    } else if (!m_isLoading) {
        // Reached when the decoding is over but gave no image: a symbol takes the picture's place.
        const QPixmap symbol = Artwork::symbol(QStringLiteral("photo"), 22, theme.secondary, devicePixelRatioF());
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF(picture.center().x() - size.width() / 2, picture.center().y() - size.height() / 2), symbol);
    }
    ThemedWidgets::drawRoundedFrame(painter, frame, devicePixelRatioF(), activityTileRadius, Qt::transparent, stroke,
                                    2 * activityTileInset);
    // The spinner is in no layout, so the paint centres it, 8 being half its side. Once loading is
    // over it is hidden and no longer needs placing.
    if (m_isLoading)
        m_spinner->setGeometry(int(picture.center().x()) - 8, int(picture.center().y()) - 8, 16, 16);

    // The name, cut in the middle, and the dimensions at their full width.
    const QFont caption = NolvarisFonts::ui(activityCaption2);
    const QFontMetrics metrics(caption);
    painter.setFont(caption);
    const double top = activityTileHeight + activityTileRowSpacing;
    const QRectF row(0, top, width(), metrics.height());
    // Measured again only when the width or the dimensions change, not on every scroll step.
    if (m_caption.width != width() || m_caption.dimensions != m_dimensionsText) {
        m_caption.width = width();
        m_caption.dimensions = m_dimensionsText;
        m_caption.dimensionsWidth = m_dimensionsText.isEmpty() ? 0 : metrics.horizontalAdvance(m_dimensionsText);
        // The dimensions take their room first and the name gets the rest, less a gap of 6. In a
        // width of 190, dimensions 60 wide leave 124 for the name; without dimensions it gets all
        // 190. In a very narrow tile the result stops at 0.
        m_caption.nameWidth = std::max(0, width() - m_caption.dimensionsWidth - (m_caption.dimensionsWidth ? 6 : 0));
        m_caption.name = metrics.elidedText(QFileInfo(m_url).fileName(), Qt::ElideMiddle, m_caption.nameWidth);
    }
    const int dimensionsWidth = m_caption.dimensionsWidth;
    painter.setPen(theme.secondary);
    painter.drawText(QRectF(0, top, m_caption.nameWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, m_caption.name);
    if (dimensionsWidth) {
        painter.setPen(theme.tertiary);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, m_dimensionsText);
    }
}

// --- Resource card ---

namespace {

// The card's name, cut in the middle to the width it gets.
class ActivityElidedName : public QLabel
{
public:
    ActivityElidedName(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        // With the horizontal hint ignored, the layout alone decides the width. Otherwise each
        // shortened text would change the hint and so the width it was cut for.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Cut from the full name, not from the text on show, so that letters come back when the
        // card grows wider.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// The symbol on its small rounded square.
class ActivitySymbolBox : public QWidget
{
public:
    ActivitySymbolBox(const QString &symbol, QWidget *parent) : QWidget(parent), m_symbol(symbol)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        painter.fillPath(activityRounded(rect(), 7), NolvarisTheme::withOpacity(theme.primary, 0.045));
        const QPixmap symbol = Artwork::symbol(m_symbol, 18, theme.secondary, devicePixelRatioF());
        // A pixmap's size is in device pixels and has to be in points for centring. One 36 pixels
        // wide at a ratio of 2 counts as 18 and starts at (28 - 18) / 2 = 5.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
    }

private:
    QString m_symbol;
};

} // namespace

ActivityResourceCard::ActivityResourceCard(Kind kind, const QString &url, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_url(url)
{
    setObjectName(QStringLiteral("ActivityResourceCard"));
    const NolvarisTheme theme = NolvarisTheme::of(parent ? parent : this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ActivitySymbolBox(kind == Kind::video ? QStringLiteral("play.rectangle") : QStringLiteral("doc"), this));
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto *name = new ActivityElidedName(QFileInfo(url).fileName(), this);
    name->setObjectName(QStringLiteral("ActivityResourceName"));
    name->setFont(NolvarisFonts::ui(12.5, QFont::Medium));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, theme.secondary);
    name->setPalette(palette);
    texts->addWidget(name);
    m_detail = ThemedWidgets::textLabel(QString(), NolvarisFonts::ui(activityCaption2), theme.tertiary, this);
    m_detail->setObjectName(QStringLiteral("ActivityResourceDetail"));
    // A hidden label takes no room in the layout, so the name stands alone until the pool answers,
    // and stays alone if the answer is empty.
    m_detail->hide();
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    m_open = new NolvarisButton(kind == Kind::video ? QStringLiteral("Open Video") : QStringLiteral("Open File"), QString(),
                                NolvarisButton::Style::bordered, NolvarisButton::Size::small, this);
    m_open->setObjectName(QStringLiteral("ActivityResourceOpen"));
    connect(m_open, &QAbstractButton::clicked, this, &ActivityResourceCard::openResource);
    row->addWidget(m_open, 0, Qt::AlignVCenter);

    // A card that is gone by then writes nothing.
    Async::run(
        Pool::Shared, this, [path = url, kind] { return phone::resourceDetailText(path, kind); },
        [this](const QString &detail) {
            m_detailText = detail;
            m_detail->setText(detail);
            m_detail->setVisible(!detail.isEmpty());
            Q_EMIT detailLoaded();
        });
}

void ActivityResourceCard::openResource()
{
    // No named player here: videos open like files, in the default application of their type.
    phone::openPackageFile(m_url);
}

// --- Deferred video player ---

ActivityDeferredVideoPlayer::PlayerFactory &ActivityDeferredVideoPlayer::playerFactory()
{
    // One factory serves every video view. It starts empty, and the application assigns to it
    // through the returned reference.
    static PlayerFactory factory;
    return factory;
}

// The clock is kept by reference and used again each time a wait starts, so it must outlive this
// widget.
ActivityDeferredVideoPlayer::ActivityDeferredVideoPlayer(const QString &url, Clock &clock, QWidget *parent)
    : QWidget(parent), m_url(url), m_clock(clock)
{
    setObjectName(QStringLiteral("ActivityDeferredVideoPlayer"));
    setFixedHeight(180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Placeholder and player cover the same area and are in no layout of this widget, so
    // resizeEvent sizes both.
    m_placeholder = new QWidget(this);
    auto *column = new QVBoxLayout(m_placeholder);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new phone::ActivitySpinner(m_placeholder), 0, Qt::AlignHCenter);
    auto *label = ThemedWidgets::textLabel(QStringLiteral("Preparing video preview\u2026"),
                                           NolvarisFonts::ui(activityCaption2, QFont::Medium),
                                           NolvarisTheme::of(parent ? parent : this).tertiary, m_placeholder);
    label->setObjectName(QStringLiteral("ActivityVideoPlaceholder"));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

ActivityDeferredVideoPlayer::~ActivityDeferredVideoPlayer()
{
    cancelTask();
}

// The same path leaves a running wait or player alone. While hidden, the new path is only stored,
// and the next show starts the wait for it.
void ActivityDeferredVideoPlayer::setUrl(const QString &url)
{
    if (url == m_url)
        return;
    m_url = url;
    if (isVisible())
        startTask();
}

// Starts over from any state: the old wait is cancelled, the old player deleted and the
// placeholder brought back. A widget hidden after 100 ms and shown again waits the full 180 ms
// anew.
void ActivityDeferredVideoPlayer::startTask()
{
    cancelTask();
    m_showPlayer = false;
    // m_player is a QPointer, so it becomes null with the deletion, and resizeEvent then leaves it
    // alone.
    delete m_player;
    m_placeholder->show();
    // An earlier wait that ended without a player has hidden the spinner explicitly, so showing
    // the placeholder alone would not bring it back.
    if (auto *spinner = m_placeholder->findChild<phone::ActivitySpinner *>())
        spinner->show();
    m_wait = m_clock.schedule(deferMs, this, [this] { revealPlayer(); });
}

void ActivityDeferredVideoPlayer::cancelTask()
{
    if (m_wait)
        m_wait->cancel();
    m_wait.reset();
}

void ActivityDeferredVideoPlayer::revealPlayer()
{
    m_wait.reset();
    // Means that the wait is over, not that a player exists: with an empty factory, or one that
    // answers null, the flag is still set and playerShown still emitted.
    m_showPlayer = true;
    const PlayerFactory &factory = playerFactory();
    m_player = factory ? factory(m_url, this) : nullptr;
    if (m_player) {
        // The player is made after this widget was laid out and shown, so it needs its first
        // geometry and its show call here.
        m_player->setGeometry(rect());
        m_player->show();
        m_placeholder->hide();
    } else if (auto *spinner = m_placeholder->findChild<phone::ActivitySpinner *>()) {
        // No player to wait for: the placeholder stops turning.
        spinner->hide();
    }
    Q_EMIT playerShown();
}

void ActivityDeferredVideoPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window returns.
    // Starting over on those would throw away a player in use.
    if (!event->spontaneous())
        startTask();
}

void ActivityDeferredVideoPlayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only a pending wait is dropped. A player that already exists stays until the next start
    // replaces it.
    if (!event->spontaneous())
        cancelTask();
}

void ActivityDeferredVideoPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_placeholder->setGeometry(rect());
    if (m_player)
        m_player->setGeometry(rect());
}

void ActivityDeferredVideoPlayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QColor fill = NolvarisTheme::withOpacity(theme.primary, 0.035);
    const QColor stroke = NolvarisTheme::withOpacity(theme.primary, 0.07);
    ThemedWidgets::drawRoundedFrame(painter, size(), devicePixelRatioF(), 10, fill, stroke);
}
