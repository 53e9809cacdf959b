#pragma once
#include <QPixmap>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

// The content of the About window: icon, wordmark, version and build, the product's statement and
// tagline, three feature chips and a link to the maker's site, with a close button at the top right.
class VeskMenuAboutView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString shortVersionKey = QStringLiteral("ShortVersion");
    static inline const QString buildKey = QStringLiteral("Build");
    static inline const QString makerName = QStringLiteral("Nolvaris Studio");
    static inline const QUrl makerAddress = QUrl(QStringLiteral("https://nolvaris.org"));

    explicit VeskMenuAboutView(QWidget *parent = nullptr);

    // The build's version information: the short version and the build number.
    static QVariantMap bundleInfo();
    // "Version 1.2  •  Build 34"; a missing or non-text value reads "1.0" and "1".
    static QString versionLine(const QVariantMap &info);
    // The icon the desktop shows for the application, else the application's own artwork.
    static QPixmap applicationIcon(double side, qreal devicePixelRatio);

Q_SIGNALS:
    // The close button: the window closes itself.
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    class QLabel *m_icon = nullptr;
    class QLabel *m_wordmark = nullptr;
    class QLabel *m_version = nullptr;
    QList<class QLabel *> m_statement;
    class QLabel *m_tagline = nullptr;
    QList<class QLabel *> m_chipIcons;
    QList<class QLabel *> m_chipTitles;
    class QWidget *m_divider = nullptr;
};
