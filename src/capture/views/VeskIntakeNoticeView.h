#pragma once
#include "values/VeskIntakeNotice.h"

#include <QWidget>

class QLabel;
class VeskElidedLabel;

// The floating card of one intake notice: the kind's icon, the title and, when there is one, the
// detail on one line, shortened in the middle. Built from the notice alone; no actions.
class VeskIntakeNoticeView : public QWidget
{
    Q_OBJECT
public:
    explicit VeskIntakeNoticeView(const VeskIntakeNotice &notice, QWidget *parent = nullptr);

    const VeskIntakeNotice &notice() const { return m_notice; }
    // The detail as shown (elided to the width), empty when there is none.
    QString shownDetail() const;
    bool showsDetail() const;

    static QColor tint();
    // The colour of the symbol of a notice that tells something was not kept.
    static QColor warningTint();

protected:
    void paintEvent(QPaintEvent *event) override;

private:

    VeskIntakeNotice m_notice;
    QWidget *m_icon = nullptr;
    QLabel *m_title = nullptr;
    VeskElidedLabel *m_detail = nullptr;
};
