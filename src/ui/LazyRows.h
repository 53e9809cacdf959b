#pragma once
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class QScrollArea;

// A column of rows of known heights inside a scroll area, the rows themselves made only when they come near the
// part of the column in view and let go of again far from it, so a list of ten thousand costs what a screenful
// does. Rows stand `spacing` apart and fill the column's width. A row holding the keyboard focus is kept.
class LazyRows : public QWidget
{
    Q_OBJECT
public:
    // Makes row `index` as a child of `parent`.
    using MakeRow = std::function<QWidget *(int index, QWidget *parent)>;
    // The height of row `index`.
    using RowHeight = std::function<int(int index)>;

    LazyRows(QScrollArea &scroll, int spacing, QWidget *parent = nullptr);

    // Lets go of every row and lays out `count` new ones; those near the view are made at once (at least
    // `madeAtOnce` from the top, so a column not yet shown has its first rows).
    void setRows(int count, RowHeight height, MakeRow make);
    int count() const { return int(m_tops.size()); }
    // Row `index`, or null while it is not made.
    QWidget *row(int index) const;
    // Makes the rows near the view and lets go of those far from it.
    void follow();
    // The heights may have changed (a text size): the column is laid out again.
    void relayout();

    static constexpr int madeAtOnce = 24;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

Q_SIGNALS:
    // Row `index` was made, or let go of (its widget is deleted later).
    void rowMade(int index, QWidget *row);
    void rowReleased(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The part of the column in view, in its own coordinates; empty when nothing is.
    QRect inView() const;
    void place(int index);
    void release(int index, bool evenWithFocus = false);

    QScrollArea &m_scroll;
    int m_spacing;
    RowHeight m_height;
    MakeRow m_make;
    QVector<int> m_tops;
    QVector<int> m_heights;
    QVector<QPointer<QWidget>> m_rows;
    int m_total = 0;
    bool m_following = false;
};
