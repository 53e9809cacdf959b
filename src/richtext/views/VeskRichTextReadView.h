#pragma once
#include "richtext/ChecklistToggle.h"
#include "richtext/views/RichTextEditing.h"

#include <QByteArray>
#include <QTextEdit>
#include <QWidget>
#include <memory>

class QTextDocument;

// The text view of the read view: tells a click on a link with the character clicked, and shows
// the arrow over markers (and a little around them), the pointing hand over other links and the
// I-beam elsewhere.
class VeskChecklistTextView : public QTextEdit
{
    Q_OBJECT
public:
    explicit VeskChecklistTextView(QWidget *parent = nullptr);

    // The cursor for a point of the viewport.
    Qt::CursorShape cursorShapeAt(const QPoint &viewportPoint) const;
    // The character under a point of the viewport, or -1.
    int characterIndexAt(const QPoint &viewportPoint) const;
    void updateCursor(const QPoint &viewportPoint);
    // The link colour over the links in view.
    VeskRichTextSupport::LinkLooks *linkLooks() const { return m_linkLooks; }

Q_SIGNALS:
    void linkClicked(const QString &target, int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPoint m_pressPoint;
    bool m_pressed = false;
    VeskRichTextSupport::LinkLooks *m_linkLooks = nullptr;
};

// A stored note, shown whole and read-only: links open with the user's default application (web
// and mail addresses only), and a click on a checkbox or radio marker toggles it on screen and
// reports the note's new RTF. Main thread only.
class VeskRichTextReadView : public QWidget
{
    Q_OBJECT
public:
    explicit VeskRichTextReadView(QWidget *parent = nullptr);
    ~VeskRichTextReadView() override;

    // Shows `rtfData` with fonts scaled by `displayScale`. Bytes that do not decode leave the view
    // as it is. A note shown before, and not changed since, is shown again as it was laid out:
    // the text views of the last few notes no read view shows are kept.
    void setRtfData(const QByteArray &rtfData, qreal displayScale = 1.0);
    QByteArray rtfData() const { return m_rtfData; }
    // Whether the view shows `rtfData` as it is (its last toggle included) at the scale it shows.
    bool shows(const QByteArray &rtfData) const { return m_hasNote && !m_shownBytes.isEmpty() && rtfData == m_shownBytes; }

    VeskChecklistTextView *textView() const { return m_textView; }

    // Handles a click on the link `target` at character `index`; answers whether it was handled.
    bool clickedOnLink(const QString &target, int index);

Q_SIGNALS:
    // A marker was toggled: the note's new RTF and which marker turned.
    void rtfChanged(const QByteArray &rtfData, const ChecklistToggle &toggle);

private:
    void showTextView(VeskChecklistTextView *textView);

    VeskChecklistTextView *m_textView = nullptr;
    QByteArray m_rtfData;
    bool m_hasNote = false;
    // The stored bytes, at this scale, whose display is shown; none after a toggle that reported none.
    QByteArray m_shownBytes;
    qreal m_shownScale = 1.0;
};

// The first lines of a note on a memory card: the stored fonts in the secondary colour, at most
// `maximumLines` lines, the last one ending in an ellipsis when more follows; always 32 high.
class VeskRichTextSnippet : public QWidget
{
    Q_OBJECT
public:
    VeskRichTextSnippet(const QByteArray &rtfData, int maximumLines, QWidget *parent = nullptr);
    ~VeskRichTextSnippet() override;

    // Bytes that do not decode leave the text as it is.
    void setRtfData(const QByteArray &rtfData);
    QString text() const;
    int maximumLines() const { return m_maximumLines; }
    // The lines shown at `width`, with the ellipsis where the text was cut.
    QStringList visibleLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void recolour();

    std::unique_ptr<QTextDocument> m_text;
    int m_maximumLines;
};
