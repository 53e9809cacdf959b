/*
 * Lays out the compact markup controls in one row above a horizontal divider. The bar holds no
 * markup state: MarkupToolControls acts on the controller, and its `changed` signal is passed on
 * as the bar's own. After a change made elsewhere, the owner calls refresh() to bring the controls
 * up to date.
 */
#include "editing/views/MarkupToolbar.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "editing/views/EditorParts.h"
#include "editing/views/MarkupToolControls.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

MarkupToolbar::MarkupToolbar(editing::MarkupController *delegate, QWidget *parent)
    : QWidget(parent)
    , m_controls(new MarkupToolControls(delegate, MarkupToolControls::Look::compact, this))
{
    setObjectName(QStringLiteral("MarkupToolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_controls, &MarkupToolControls::changed, this, &MarkupToolbar::changed);

    // The outer column has no margins so that the divider spans the full width, while the row
    // inside keeps its own.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    for (const auto &[tool, button] : m_controls->toolButtons())
        row->addWidget(button);
    row->addSpacing(6);
    row->addWidget(editing::editorDivider(Qt::Vertical, this));
    row->addSpacing(6);
    row->addWidget(m_controls->colourWell());
    m_controls->widthSlider()->setFixedWidth(96);
    m_controls->widthSlider()->setToolTip(QStringLiteral("Width"));
    row->addWidget(m_controls->widthSlider());
    QLabel *widthText = m_controls->widthText();
    // Reserves room for two digits, matching the slider's upper end of 16, so the controls beside
    // the read-out do not shift between 9 and 10.
    widthText->setMinimumWidth(widthText->fontMetrics().horizontalAdvance(QStringLiteral("16 pt")));
    row->addWidget(widthText);
    row->addSpacing(6);
    row->addWidget(editing::editorDivider(Qt::Vertical, this));
    row->addSpacing(6);
    row->addWidget(m_controls->undoButton());
    row->addWidget(m_controls->redoButton());
    // The stretch takes up the spare width and pushes the two removal buttons to the far end.
    row->addStretch(1);
    row->addWidget(m_controls->deleteButton());
    row->addWidget(m_controls->clearButton());
    column->addLayout(row);
    column->addWidget(editing::editorDivider(Qt::Horizontal, this));
    // The controls are built without the controller's state, so the first display needs this call.
    refresh();
}

void MarkupToolbar::refresh()
{
    m_controls->refresh();
}

void MarkupToolbar::changeEvent(QEvent *event)
{
    // The width read-out keeps its own text colour: a change of scheme while the bar is shown sets it again.
    if (event->type() == QEvent::PaletteChange)
        NolvarisTheme::setTextColour(m_controls->widthText(), NolvarisTheme::of(this).secondary);
    QWidget::changeEvent(event);
}
