#pragma once
#include "ui/BrowserPainting.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextEdit>
#include <QWidget>
#include <functional>

class QPainter;
class QSlider;
class QVariantAnimation;

// The widget kit of panes and sheets drawn in the theme colours they are handed: labels, fitted text, rounded
// panels, chips, badges, pickers and the row that wraps its items.
namespace ThemedWidgets {

// A label in `colour` with `font`.
QLabel *textLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
// A control inside a scrolling column: the wheel scrolls the column unless the control has the focus.
void passWheelUnlessFocused(QWidget *control);
// A press on the slider's track moves the handle there at once (not a page at a time) and drags it on.
void jumpToClickedPlace(QSlider *slider);
// A symbol drawn `points` square in `colour`.
QLabel *symbolLabel(const QString &symbol, double points, const QColor &colour, QWidget *parent);

// Selectable read-only text that wraps anywhere (long addresses and paths included) and is as
// high as its lines, at most `maximumLines` of them when given.
class FittedText : public QTextEdit
{
public:
    // With `maximumLines`, a text longer than its lines ends in an ellipsis ("…") on the last of them.
    FittedText(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr,
               int maximumLines = 0);
    // The whole text, also while it is shown shortened.
    QString text() const { return m_maximumLines > 0 ? m_text : toPlainText(); }
    // A text longer than its lines shows its beginning and its end around an ellipsis ("…") instead, so
    // that both ends of a path stay in view.
    void setShortenedInTheMiddle(bool middle);
    QString shownText() const { return toPlainText(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();
    void shorten();
    int linesAt(const QString &text, double width) const;
    QString m_text;
    int m_maximumLines;
    bool m_middle = false;
};

// One line of text that ends in an ellipsis ("…") where its width falls short of it; it asks for its
// whole width and settles for a few letters.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);
    QString fullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void shorten();
    QString m_full;
};

// Fills and strokes a rounded rectangle that keeps its stroke inside `bounds`; a transparent fill or
// stroke is left out.
void paintRoundedFrame(QPainter &painter, const QRectF &bounds, double radius, const QColor &fill,
                       const QColor &stroke, double strokeWidth = 1.0);

// Draws what `paint` draws over (0, 0, size) from an image made once for `key` (which names the
// shape and its colours), the size and the pixel ratio, so that a repaint only copies pixels. Qt's
// raster engine hands a fill of about a hundred spans or more (any tall or antialiased shape) to the
// global thread pool and waits for it; painted afresh on every scroll step, such shapes kept the GUI
// thread waiting behind the pictures the pool decodes.
void drawKept(QPainter &painter, const QSize &size, qreal ratio, const QString &key,
              const std::function<void(QPainter &)> &paint);
// Draws what paintRoundedFrame draws over (0, 0, size) from the corners, edges and middle of one
// small image kept for the radius, colours, stroke and pixel ratio, so that a widget of any size
// costs no image of its own: its first paint touches no fresh memory. A shape too small for the
// corners is drawn from an image of its size (drawKept).
void drawRoundedFrame(QPainter &painter, const QSize &size, qreal ratio, double radius, const QColor &fill,
                      const QColor &stroke, double strokeWidth = 1.0);
using BrowserPainting::paintInBands;

// A rounded rectangle (continuous corners) filled and stroked behind its children.
class RoundedPanel : public QWidget
{
public:
    RoundedPanel(double radius, QColor fill, QColor stroke, QWidget *parent = nullptr, double strokeWidth = 1.0);
    // A capsule: the radius follows the height.
    void setCapsule(bool capsule) { m_capsule = capsule; update(); }
    void setColours(QColor fill, QColor stroke)
    {
        m_fill = fill;
        m_stroke = stroke;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_radius;
    QColor m_fill;
    QColor m_stroke;
    double m_strokeWidth;
    bool m_capsule = false;
};

// A hairline across the column.
class Divider : public QWidget
{
public:
    Divider(double opacity, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};

// The header icon: the symbol on an accent-tinted rounded square; it swells and glows for a moment
// each time it comes on screen.
class HeaderIcon : public QWidget
{
    Q_OBJECT
public:
    HeaderIcon(const QString &symbol, QWidget *parent = nullptr);
    QString symbolName() const { return m_symbol; }
    bool isPulsing() const { return m_pulse > 0; }
    QSize sizeHint() const override { return {36, 36}; }
    // Enlarged at once, settling back after 0.035 s over 0.36 s.
    void startIconArrivalPulse();
    // Whether showing the icon plays that pulse (by default it does).
    void setPulsesOnShow(bool pulses) { m_pulsesOnShow = pulses; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QString m_symbol;
    double m_pulse = 0; // 1 enlarged and glowing, 0 at rest
    bool m_pulsesOnShow = true;
    QVariantAnimation *m_settle = nullptr;
};

// The header's kind badge: the word on a capsule. In a row too narrow for it, it gives way and
// shows nothing rather than pushing the controls out of the pane.
class KindBadge : public QWidget
{
public:
    KindBadge(const QString &text, const QFont &font, QColor fill, QColor foreground, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_fill;
    QColor m_foreground;
};

// One tag: "#name", with a remove mark on manual tags. A click on the mark removes, a click
// elsewhere searches.
class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &tag, bool manual, const QFont &font, QWidget *parent = nullptr);
    QString tag() const { return m_tag; }
    bool isManual() const { return m_manual; }
    QRect removeMarkRect() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void searchRequested(const QString &tag);
    void removeRequested(const QString &tag);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_tag;
    bool m_manual;
    QFont m_font;
};

// A small segmented control: one segment is chosen at a time; a click on another chooses it.
class SegmentedPicker : public QWidget
{
    Q_OBJECT
public:
    SegmentedPicker(const QStringList &titles, const QFont &font, QWidget *parent = nullptr);
    int currentIndex() const { return m_current; }
    // -1 chooses none.
    void setCurrentIndex(int index);
    QStringList titles() const { return m_titles; }
    QRect segmentRect(int index) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_titles;
    QFont m_font;
    int m_current = -1;
};

// A row of widgets that carries on in a new line when the next one does not fit; a trailing
// widget keeps to the end of its line.
class FlowRow : public QWidget
{
public:
    FlowRow(int spacing, int lineSpacing, QWidget *parent = nullptr);
    void addWidget(QWidget *widget, bool trailing = false);
    // How many lines the widgets take at `width`.
    int lineCount(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry
    {
        QWidget *widget;
        bool trailing;
    };
    // Places the widgets when `apply`; answers the height used and the number of lines.
    std::pair<int, int> arrange(int width, bool apply) const;

    int m_spacing;
    int m_lineSpacing;
    QList<Entry> m_entries;
};

} // namespace ThemedWidgets
