#pragma once
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class QMenu;
class VeskRichTextController;

// A small bordered toolbar button whose label is highlighted while its formatting applies:
// accent-coloured on a light accent background with a thin accent outline.
class FormatButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit FormatButton(QWidget *parent = nullptr);
    bool active() const { return m_active; }
    void setActive(bool active);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The label's size, and its drawing in `foreground` inside `box`.
    virtual QSizeF labelSize() const = 0;
    virtual void drawLabel(QPainter &painter, const QRectF &box, const QColor &foreground) const = 0;

private:
    bool m_active = false;
};

// A button labelled with a symbol, 18 by 16.
class VeskFormatIcon : public FormatButton
{
    Q_OBJECT
public:
    VeskFormatIcon(const QString &systemName, bool active, QWidget *parent = nullptr);
    QString systemName() const { return m_systemName; }

protected:
    QSizeF labelSize() const override;
    void drawLabel(QPainter &painter, const QRectF &box, const QColor &foreground) const override;

private:
    QString m_systemName;
};

// A button labelled with a word, padded 3 at the sides and 1 above and below.
class VeskFormatText : public FormatButton
{
    Q_OBJECT
public:
    VeskFormatText(const QString &text, bool active, QWidget *parent = nullptr);

protected:
    QSizeF labelSize() const override;
    void drawLabel(QPainter &painter, const QRectF &box, const QColor &foreground) const override;
};

// The row of formatting controls beside a rich-text editor. It keeps no state: every control
// shows one of the controller's flags and runs one of its commands. Main thread only.
class VeskRichTextToolbar : public QWidget
{
    Q_OBJECT
public:
    VeskRichTextToolbar(VeskRichTextController *controller, const QList<int> &sizes, QWidget *parent = nullptr);

    // The size menu's label ("15 pt") and its entries, each with whether it carries the checkmark.
    QString sizeMenuTitle() const;
    struct SizeEntry
    {
        QString title;
        int size;
        bool checked;
    };
    QList<SizeEntry> sizeMenuEntries() const;
    VeskFormatText *sizeMenuButton() const { return m_sizeButton; }
    QMenu *sizeMenu() const { return m_sizeMenu; }

    // The buttons from left to right (the size menu button included).
    QList<FormatButton *> buttons() const { return m_buttons; }

private:
    void refresh();
    void rebuildSizeMenu();

    QPointer<VeskRichTextController> m_controller;
    QList<int> m_sizes;
    QList<FormatButton *> m_buttons;
    QList<std::function<bool()>> m_flags;
    VeskFormatText *m_sizeButton = nullptr;
    QMenu *m_sizeMenu = nullptr;
};
