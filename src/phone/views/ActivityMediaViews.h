#pragma once
#include "phone/ActivityMediaFiles.h"
#include "platform/Async.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class NolvarisButton;
class QLabel;
class QVariantAnimation;
class ScheduledCall;
class Clock;

class QVBoxLayout;

namespace phone {
// Takes every child out of a preview's column; their widgets go once the events in flight are done.
void clearColumn(QVBoxLayout *column);
// Makes items 0 to count - 1 a few per turn of the event loop, so that a long list never holds the
// GUI thread at once, then calls `done`. Stops for good once `current` answers false (the view was
// built afresh) or `context` is gone.
void buildInBatches(QObject *context, int count, std::function<bool()> current, std::function<void(int)> make,
                    std::function<void()> done);
// Starts `job` once fewer than a few package photos are being decoded; the job calls `finished`
// when its decoding is over.
void startInTurn(std::function<void(std::function<void()> finished)> job);
// Runs `work` on the picture pool behind the other package photos, a few at a time, so that decoding
// a package's pictures leaves the GUI thread a core and the global pool free for its fills. `done` runs on the GUI thread while `guard` exists;
// work whose guard went while it waited is never started.
template <typename Work, typename Done>
void decodeInTurn(QObject *guard, Work work, Done done)
{
    startInTurn([weak = QPointer<QObject>(guard), work = std::move(work), done = std::move(done)](
                    const std::function<void()> &finished) {
        if (!weak) {
            finished();
            return;
        }
        Async::run(Pool::Pictures, Async::resultRelay(), work, [weak, done, finished](auto result) {
            finished();
            if (weak)
                done(std::move(result));
        });
    });
}
// Opens a package's file with the default application of its type; a file that could run
// (a program, a script, a launcher) is shown in the file manager instead.
void openPackageFile(const QString &path);
// A picture kept at the device-pixel size its widget draws it at, filled, cropped and rounded on
// the picture pool, so that a paint only copies pixels. Until the pool answers for a new size, the last
// ready one is drawn stretched; one request per picture is in flight at a time.
class ReadyPicture
{
public:
    ReadyPicture(QWidget *owner, double radius, double inset = 0);
    // Another picture: what was ready for the last one goes, unless `ready` is already made for it.
    void setSource(const QImage &source, const QImage &ready = {});
    const QImage &source() const { return m_source; }
    // Asks the pool for the picture at `size` in points unless it is ready or asked for.
    void prepare(const QSizeF &size);
    // Draws the picture over (0, 0, size) in points, preparing that size when needed.
    void draw(QPainter &painter, const QSizeF &size);

private:
    void request();

    QWidget *m_owner;
    double m_radius;
    double m_inset;
    QImage m_source;
    QImage m_ready;
    QSize m_wanted;
    qreal m_wantedRatio = 1;
    bool m_requested = false;
    // Counts the sources: an answer for an earlier one is dropped.
    quint64 m_generation = 0;
};
// The small indeterminate progress mark of the package views, turning while shown.
class ActivitySpinner : public QWidget
{
public:
    explicit ActivitySpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_turn = nullptr;
};
} // namespace phone

// One photo of an activity package: the picture cropped to fill 118 points of height, its name and
// its pixel size; a click opens the photo. The picture is decoded and cut to the tile's size on the
// pool the first time the tile is painted, so tiles scrolled out of view cost nothing.
class ActivityPhotoTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ActivityPhotoTile(const QString &url, QWidget *parent = nullptr);

    QString url() const { return m_url; }
    const QImage &image() const { return m_picture.source(); }
    bool isLoading() const { return m_isLoading; }
    QString dimensionsText() const { return m_dimensionsText; }
    // Starts the decoding unless it ran already (a first paint does this by itself).
    void load();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, sizeHint().height()}; }
    // Every tile's height: the picture and its caption line.
    static int preferredHeight();

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_url;
    phone::ReadyPicture m_picture;
    bool m_isLoading = true;
    bool m_started = false;
    QString m_dimensionsText;
    phone::ActivitySpinner *m_spinner = nullptr;
    // The caption as last laid out.
    struct
    {
        int width = -1;
        QString dimensions;
        int dimensionsWidth = 0;
        int nameWidth = 0;
        QString name;
    } m_caption;
};

// One file of an activity package: its symbol, name, a detail line read on the pool (extension,
// a video's duration, size) and "Open File" or "Open Video".
class ActivityResourceCard : public QWidget
{
    Q_OBJECT
public:
    using Kind = phone::ResourceKind;
    ActivityResourceCard(Kind kind, const QString &url, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString url() const { return m_url; }
    QString detailText() const { return m_detailText; }
    NolvarisButton *openButton() const { return m_open; }
    void openResource();

Q_SIGNALS:
    void detailLoaded();

private:
    Kind m_kind;
    QString m_url;
    QString m_detailText;
    QLabel *m_detail = nullptr;
    NolvarisButton *m_open = nullptr;
};

// A video of an activity package: "Preparing video preview…" for 0.18 s after it is shown, then the
// inline player. Hidden or removed sooner, it never makes a player.
class ActivityDeferredVideoPlayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 deferMs = 180;
    // The player shown after the wait; the application supplies it.
    using PlayerFactory = std::function<QWidget *(const QString &path, QWidget *parent)>;
    static PlayerFactory &playerFactory();

    explicit ActivityDeferredVideoPlayer(const QString &url, Clock &clock, QWidget *parent = nullptr);
    ~ActivityDeferredVideoPlayer() override;

    QString url() const { return m_url; }
    // Another file: the placeholder again, and a new player after the wait.
    void setUrl(const QString &url);
    bool showPlayer() const { return m_showPlayer; }
    QWidget *player() const { return m_player; }

Q_SIGNALS:
    void playerShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startTask();
    void cancelTask();
    void revealPlayer();

    QString m_url;
    Clock &m_clock;
    bool m_showPlayer = false;
    std::shared_ptr<ScheduledCall> m_wait;
    QWidget *m_placeholder = nullptr;
    QPointer<QWidget> m_player;
};
