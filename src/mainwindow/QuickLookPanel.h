#pragma once
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QMimeType;
class QPlainTextEdit;
class QStackedLayout;
class QToolButton;
class VideoSurface;

// How the panel shows a file, chosen from its type.
enum class QuickLookContentKind { image, pdf, text, media, icon };

// The Quick Look panel: a window of its own that shows one file as a picture, the first page of a
// PDF, text, a playing movie or sound, or the file's icon with its name, type and size. Reading
// and decoding happen off the GUI thread. It shows without taking the keyboard from the main
// window; once clicked, Escape or Space in the panel hides it.
class QuickLookPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int textByteLimit = 512 * 1024;

    explicit QuickLookPanel(QWidget *parent = nullptr);
    ~QuickLookPanel() override;

    static QuickLookContentKind contentKind(const QMimeType &type);

    // Shows `url` (none: an empty panel).
    void reloadData(const std::optional<QUrl> &url);
    // Brings the panel forward, placed over `over` the first time it shows.
    void present(QWidget *over);

    std::optional<QUrl> shownURL() const { return m_url; }
    QuickLookContentKind shownKind() const { return m_kind; }
    // What the panel shows once loading finished (tests and screenshots read them).
    QImage shownImage() const { return m_image; }
    QString shownText() const;
    QString shownTitle() const;
    bool isLoading() const { return m_loading; }
    // Made with the first movie or sound.
    VideoSurface *videoSurface() const { return m_video; }
    QMediaPlayer *mediaPlayer() const { return m_player; }

Q_SIGNALS:
    void contentLoaded();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showPicture(const QImage &image);
    void showIcon(const QString &path, const QMimeType &type);
    void showMedia(const QString &path, bool isVideo);
    void stopMedia();
    void recolour();

    std::optional<QUrl> m_url;
    QuickLookContentKind m_kind = QuickLookContentKind::icon;
    QImage m_image;
    bool m_loading = false;
    bool m_placed = false;
    quint64 m_generation = 0;

    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_picture = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QWidget *m_iconPage = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_iconName = nullptr;
    QLabel *m_iconDetail = nullptr;
    QWidget *m_mediaPage = nullptr;
    VideoSurface *m_video = nullptr;
    QLabel *m_soundIcon = nullptr;
    QToolButton *m_playPause = nullptr;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_audio = nullptr;
};
