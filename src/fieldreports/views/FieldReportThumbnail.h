#pragma once
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>

// A fixed box showing a file's picture filled and cropped into rounded corners, or a symbol when
// the file is no picture. Only pictures are decoded, at the box's size, off the GUI thread.
class FieldReportThumbnail : public QWidget
{
    Q_OBJECT
public:
    FieldReportThumbnail(const std::optional<QString> &path, QSize box, double cornerRadius, QString symbol,
                         double symbolPoints, QWidget *parent = nullptr);
    ~FieldReportThumbnail() override;

    const std::optional<QString> &path() const { return m_path; }
    // Whether a picture came from the file (false while it is still being read).
    bool showsPicture() const { return !m_picture.isNull(); }
    bool isLoading() const { return m_loading; }
    QSize sizeHint() const override { return m_box; }
    QSize minimumSizeHint() const override { return m_box; }

    // The picture of the file covering `pixels`, cropped to it; null when the file is no picture.
    static QImage coveringPicture(const QString &path, const QSize &pixels);

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_path;
    QSize m_box;
    double m_radius;
    QString m_symbol;
    double m_symbolPoints;
    QImage m_picture;
    bool m_loading = false;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
};
