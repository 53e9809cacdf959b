#pragma once
#include "values/VeskItem.h"

#include <QEasingCurve>
#include <QWidget>
#include <functional>

struct NolvarisTheme;

class QVariantAnimation;
class VeskStore;

// A clickable row of a related panel: hovering eases `hoverProgress` towards 1 and back; a click,
// Return, Enter or Space runs `action`.
class RelatedRow : public QWidget
{
    Q_OBJECT
public:
    const VeskItem &item() const { return m_item; }
    bool isHovering() const { return m_hovering; }
    // How far the hover effects have gone: 0 at rest, 1 hovered.
    double hoverProgress() const { return m_hover; }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    RelatedRow(const VeskItem &item, double textFactor, std::function<void()> action, int hoverMs,
               const QEasingCurve &hoverCurve, QWidget *parent);
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    VeskItem m_item;
    double m_factor;
    bool m_hovering = false;
    double m_hover = 0;

private:
    void setHovering(bool hovering);

    std::function<void()> m_action;
    QVariantAnimation *m_animation;
};

// One row of the versions panel: a badge, the memory's title and date, and an arrow.
class RelatedVersionRow : public RelatedRow
{
    Q_OBJECT
public:
    RelatedVersionRow(const VeskItem &item, double textFactor, std::function<void()> action, QWidget *parent = nullptr);
    QFont titleFont() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One row of the related-memories panel: the kind glyph, the title and the kind word, and an
// arrow; hovering lifts it with a shadow.
class RelatedVeskRow : public RelatedRow
{
    Q_OBJECT
public:
    RelatedVeskRow(const VeskItem &item, double textFactor, std::function<void()> action, QWidget *parent = nullptr);
    QFont titleFont() const;
    QSize sizeHint() const override;

    static QString kindWord(VeskKind kind);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "Related Versions": the memories that look like other passes of the same work.
class RelatedVersionsPanel : public QWidget
{
    Q_OBJECT
public:
    // None when the memory has no versions.
    static RelatedVersionsPanel *make(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme,
                                      double textFactor, QWidget *parent);
    // The panel of these versions; none when there are none.
    static RelatedVersionsPanel *listing(VeskStore &store, const QVector<VeskItem> &versions, const NolvarisTheme &theme,
                                         double textFactor, QWidget *parent);
    QList<RelatedVersionRow *> rows() const { return m_rows; }
    int passCount() const { return int(m_rows.size()) + 1; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RelatedVersionsPanel(VeskStore &store, const QVector<VeskItem> &versions, const NolvarisTheme &theme,
                         double textFactor, QWidget *parent);
    QList<RelatedVersionRow *> m_rows;
};

// "This reminds me of…": the memories the search ranks as related.
class RelatedVesksPanel : public QWidget
{
    Q_OBJECT
public:
    // None when nothing relates.
    static RelatedVesksPanel *make(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme,
                                   double textFactor, QWidget *parent);
    // The panel of these related memories; none when there are none.
    static RelatedVesksPanel *listing(VeskStore &store, const QVector<VeskItem> &related, const NolvarisTheme &theme,
                                      double textFactor, QWidget *parent);
    QList<RelatedVeskRow *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RelatedVesksPanel(VeskStore &store, const QVector<VeskItem> &related, const NolvarisTheme &theme,
                      double textFactor, QWidget *parent);
    QList<RelatedVeskRow *> m_rows;
};

// Both panels under the preview's content, or none when neither has anything to list. The headings take the
// given theme: while a palette change is being handed down, the new parent may still hold the old one. When the
// store scores the related memories in the background, their panel joins the others once they arrive (the
// holder stays hidden until it has a panel).
QWidget *makeRelatedPanels(VeskStore &store, const VeskItem &item, const NolvarisTheme &theme, double textFactor,
                           QWidget *parent);
