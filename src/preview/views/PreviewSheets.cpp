/*
 * Builds the preview's three dialogs and the painted card of a bring-back notice. The picker
 * passes its result to callbacks and then closes itself, while the two editing sheets only emit
 * saveRequested and stay open, so the listener reads the text back and decides what follows. In
 * the picker and the memory sheet, a check sets whether Save is enabled, once at construction and
 * again on each change. The card's size hint, shortened detail and painting share fonts, insets
 * and a shadow margin that must stay in step.
 */
#include "preview/views/PreviewSheets.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "ui/BrowserPainting.h"
#include "preview/BringBackPresets.h"
#include "ui/ThemedWidgets.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "richtext/views/VeskRichTextToolbar.h"

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor sheetSecondary(const QWidget *widget)
{
    return NolvarisTheme::of(widget).secondary;
}

// A text area's frame: the text background in a rounded rectangle with a faint outline.
class SheetTextFrame : public QWidget
{
public:
    SheetTextFrame(double radius, double strokeOpacity, QWidget *parent)
        : QWidget(parent), m_radius(radius), m_strokeOpacity(strokeOpacity)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the 1-point outline inside the widget, since a pen is centred
        // on its path. In a frame 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0
        // to 100; without the inset its outer half would be clipped.
        const QPainterPath path = BrowserPainting::roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(NolvarisTheme::withOpacity(NolvarisTheme::of(this).primary, m_strokeOpacity), 1.0));
        painter.drawPath(path);
    }

private:
    double m_radius;
    double m_strokeOpacity;
};

} // namespace

namespace preview {

// Cancel is wired here but Save is not: the caller gets the button back and must connect it. The
// returned pointers are borrowed, as the widgets belong to the sheet's object tree. The column
// should already be the sheet's layout, with any heading added before the call, because the block
// is appended at its end.
SheetNotesBlock addSheetNotesBlock(QDialog *sheet, QVBoxLayout *column, const QString &draft, int frameHeight,
                                   const QString &footnote)
{
    auto *frame = new SheetTextFrame(10, 0.12, sheet);
    frame->setMinimumHeight(frameHeight);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    auto *editor = new QPlainTextEdit(frame);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(NolvarisFonts::ui(16));
    // The viewport's fill and the style sheet's background are both turned off so that the frame's
    // rounded base colour shows through. An editor that painted its own background would lay a
    // square-cornered block over it.
    editor->viewport()->setAutoFillBackground(false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor->setPlainText(draft);
    frameLayout->addWidget(editor);
    // The stretch of 1 gives the spare height of a resized sheet to the editor; the footnote and
    // buttons keep their own.
    column->addWidget(frame, 1);
    auto *note = ThemedWidgets::textLabel(footnote, NolvarisFonts::ui(16), sheetSecondary(sheet), sheet);
    note->setWordWrap(true);
    column->addWidget(note);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, sheet);
    auto *save = new NolvarisButton(QStringLiteral("Save"), QString(), NolvarisButton::Style::prominent,
                                    NolvarisButton::Size::regular, sheet);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    column->addLayout(buttons);
    QObject::connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    return {editor, cancel, save};
}

} // namespace preview

VeskBringBackPicker::VeskBringBackPicker(const VeskItem &item, const std::optional<QDateTime> &currentDate,
                                         std::function<void(const QDateTime &)> onSave,
                                         std::function<void()> onCancelSchedule, const QDateTime &now,
                                         QWidget *parent)
    : QDialog(parent), m_onSave(std::move(onSave)), m_onCancelSchedule(std::move(onCancelSchedule))
{
    // The callbacks may be empty; they are tested before use. `now` sets the field's minimum and
    // its starting date, whereas the Save check reads the clock itself.
    setObjectName(QStringLiteral("BringBackPicker"));
    setWindowTitle(QStringLiteral("Bring Back"));
    setFixedWidth(430);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);
    column->setSizeConstraint(QLayout::SetFixedSize);

    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(
        ThemedWidgets::symbolLabel(QStringLiteral("arrow.uturn.backward.circle.fill"), 24, theme.accent, this));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(ThemedWidgets::textLabel(QStringLiteral("Bring Back"), NolvarisFonts::ui(15, QFont::Bold),
                                               theme.primary, this));
    auto *memoryTitle = ThemedWidgets::textLabel(item.title, NolvarisFonts::ui(10), theme.secondary, this);
    // The width left for the title is 430 less the two 22-point margins (44) and the 24-point
    // symbol with its 10-point gap (34), which makes 352. The text is then shortened to that width
    // with the label's own font. Changing the margins, the symbol size or the header spacing means
    // changing this sum too.
    memoryTitle->setFixedWidth(430 - 44 - 34);
    memoryTitle->setText(memoryTitle->fontMetrics().elidedText(item.title, Qt::ElideRight, memoryTitle->width()));
    titles->addWidget(memoryTitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *sentence = ThemedWidgets::textLabel(
        QStringLiteral("NOLVARIS will quietly bring this memory back when the time comes."), NolvarisFonts::ui(12),
        theme.secondary, this);
    sentence->setWordWrap(true);
    column->addWidget(sentence);

    auto *fieldRow = new QHBoxLayout();
    fieldRow->setSpacing(10);
    fieldRow->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Bring back on"), NolvarisFonts::ui(13), theme.primary, this));
    m_field = new QDateTimeEdit(this);
    m_field->setCalendarPopup(true);
    m_field->setTimeSpec(Qt::LocalTime);
    // Date, hour and minute.
    QString timeFormat = QLocale().timeFormat(QLocale::ShortFormat);
    // Drops the seconds and the separator before them from the locale's time format, so "HH:mm:ss"
    // becomes "HH:mm". A format without seconds, such as "h:mm AP", passes unchanged.
    timeFormat.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    m_field->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" ") + timeFormat);
    // With the minimum set first, a start date earlier than one minute from `now` is brought up to
    // that minimum by the field. Both values are converted to local time because the field works
    // in local time.
    m_field->setMinimumDateTime(now.toLocalTime().addSecs(60));
    m_field->setDateTime(preview::bringBackPickerStart(currentDate, now).toLocalTime());
    fieldRow->addWidget(m_field, 1);
    column->addLayout(fieldRow);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    // The button exists only when a date is already scheduled; otherwise m_cancelSchedule stays
    // null, which cancelScheduleButton() passes on to its callers.
    if (currentDate) {
        m_cancelSchedule = new NolvarisButton(QStringLiteral("Cancel Bring Back"), QString(),
                                              NolvarisButton::Style::bordered, NolvarisButton::Size::regular, this);
        m_cancelSchedule->setObjectName(QStringLiteral("CancelBringBack"));
        m_cancelSchedule->setDestructive(true);
        connect(m_cancelSchedule, &QAbstractButton::clicked, this, [this] {
            if (m_onCancelSchedule)
                m_onCancelSchedule();
            // Removing the schedule also ends in accept(), just as saving does, so the dialog's
            // result alone does not tell the two apart. The callback that ran does.
            accept();
        });
        buttons->addWidget(m_cancelSchedule);
    }
    buttons->addStretch(1);
    m_cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, this);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new NolvarisButton(QStringLiteral("Bring Back"), QString(), NolvarisButton::Style::prominent,
                                NolvarisButton::Size::regular, this);
    // The chosen date is read and handed over before the dialog is accepted, so the callback runs
    // while the sheet is still open. Cancel calls neither callback.
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        if (m_onSave)
            m_onSave(selectedDate());
        accept();
    });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // Connected only now because the slot uses m_save, which did not exist when the field got its
    // first date. That first change therefore went unseen, and the direct call below sets the
    // button's initial state.
    connect(m_field, &QDateTimeEdit::dateTimeChanged, this, &VeskBringBackPicker::updateSaveButton);
    updateSaveButton();
}

QDateTime VeskBringBackPicker::selectedDate() const
{
    return m_field->dateTime();
}

void VeskBringBackPicker::setSelectedDate(const QDateTime &date)
{
    // The field applies its minimum here too: a date before it is not kept as given, so
    // selectedDate() may return a later one.
    m_field->setDateTime(date.toLocalTime());
}

// Re-evaluated whenever the chosen date changes, as the sheet's content is then rebuilt.
void VeskBringBackPicker::updateSaveButton()
{
    // Compares with the clock at the moment of the call, not with the `now` given to the
    // constructor. The comparison is strict, so a date equal to the current instant leaves Save
    // disabled.
    m_save->setEnabled(selectedDate() > QDateTime::currentDateTime());
}

VeskBringBackNoticeView::VeskBringBackNoticeView(const VeskBringBackNotice &notice, QWidget *parent)
    : QWidget(parent), m_notice(notice)
{
    setObjectName(QStringLiteral("BringBackNotice"));
    // Clicks go through the card to the widgets beneath it, so a notice floating over the content
    // does not block them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text is painted rather than held in labels, so the accessible name carries it: "title,
    // detail" when there is a detail to show, otherwise the title alone.
    setAccessibleName(m_notice.title + (shownDetail() ? QStringLiteral(", ") + *shownDetail() : QString()));
    resize(sizeHint());
}

// A value outside the listed kinds gives an empty name. A new kind needs its own case here, or its
// card is drawn with that empty name.
QString VeskBringBackNoticeView::symbolName(VeskBringBackNoticeKind kind)
{
    switch (kind) {
    case VeskBringBackNoticeKind::scheduled:
        return QStringLiteral("clock.badge.checkmark");
    case VeskBringBackNoticeKind::returned:
        return QStringLiteral("arrow.uturn.backward.circle.fill");
    case VeskBringBackNoticeKind::cancelled:
        return QStringLiteral("xmark.circle");
    }
    return {};
}

std::optional<QString> VeskBringBackNoticeView::shownDetail() const
{
    // An absent detail and an empty one are treated alike, so measuring, painting and the
    // accessible name all leave out the second line on the same condition.
    if (!m_notice.detail || m_notice.detail->isEmpty())
        return std::nullopt;
    return m_notice.detail;
}

namespace {
// Margin in points left around the card on the left and right for its shadow. Above and below it
// is shifted by 4, as noticeCard shows, but the total stays twice this value. Code that positions
// the widget has to allow for it, since the visible card is smaller than the widget.
constexpr int noticeShadow = 14;
// Limits how far the detail may widen the card. The title has no such limit.
constexpr int noticeDetailWidth = 260;
} // namespace

QSize VeskBringBackNoticeView::sizeHint() const
{
    // Whole widths, rounded up, so that a detail that fits is drawn whole, never shortened by a fraction.
    const QFontMetricsF title(NolvarisFonts::ui(12.5, QFont::DemiBold));
    const QFontMetricsF detail(NolvarisFonts::ui(11));
    const auto widthOf = [](const QFontMetricsF &metrics, const QString &text) {
        // The extra point covers rounding between measuring and drawing: an advance of 120.3
        // becomes 122.
        return int(std::ceil(metrics.horizontalAdvance(text))) + 1;
    };
    int textWidth = widthOf(title, m_notice.title);
    int textHeight = int(std::ceil(title.height()));
    if (const auto shown = shownDetail()) {
        // The wider line decides. With a title 150 wide and a detail 400 wide, the detail counts
        // as 260, the text is 260, and the detail is shortened when drawn. With a title 300 wide,
        // the same detail gets 300.
        textWidth = std::max(textWidth, std::min(widthOf(detail, *shown), noticeDetailWidth));
        textHeight += 1 + int(std::ceil(detail.height()));
    }
    // Left padding 12, symbol 16, gap 9, the text, right padding 12. For text 260 wide the card is
    // 309 and the widget 337. noticeTextWidth takes the same numbers off again, which is why a
    // card at its size hint has exactly the measured width for its text.
    const int card = 12 + 16 + 9 + textWidth + 12;
    return {card + 2 * noticeShadow, std::max(textHeight, 16) + 18 + 2 * noticeShadow};
}

namespace {
// The card inside the widget, which leaves room around it for its shadow.
QRectF noticeCard(const QRect &widget)
{
    // The card sits 4 points above the middle of its widget: 10 points are left on top and 18
    // below, because the shadow is drawn 4 points lower than the card. The height is still the
    // widget's less 28, as sizeHint() assumes.
    return QRectF(widget).adjusted(noticeShadow, noticeShadow - 4, -noticeShadow, -noticeShadow - 4);
}
// Where the texts start, after the symbol, and how wide they may be.
constexpr double noticeTextInset = 12 + 16 + 9;
double noticeTextWidth(const QRectF &card)
{
    return card.width() - noticeTextInset - 12;
}
} // namespace

QString VeskBringBackNoticeView::drawnDetail() const
{
    const auto detail = shownDetail();
    if (!detail)
        return {};
    // Uses the font and width that paintEvent draws the detail with. If they differed, the text
    // could be cut off at the edge or shortened without need.
    return QFontMetricsF(NolvarisFonts::ui(11)).elidedText(*detail, Qt::ElideMiddle, noticeTextWidth(noticeCard(rect())));
}

void VeskBringBackNoticeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QRectF card = noticeCard(rect());
    int margin = 0;
    const QImage shadow = BrowserPainting::shadowImage(card.size(), 12, 10, devicePixelRatioF(), &margin);
    // Only the shadow is drawn at 0.4 opacity; the painter must be set back to 1 before the card,
    // or everything after it would be faint too. `margin` is filled in by shadowImage and tells
    // how far the image reaches beyond the card on its left and top.
    painter.setOpacity(0.10 / 0.25);
    painter.drawImage(QPointF(card.left() - margin, card.top() + 4 - margin), shadow);
    painter.setOpacity(1);
    const QPainterPath path = BrowserPainting::roundedPath(card, 12);
    // The window colour goes down before the material, so the card keeps a base of its own instead
    // of resting on the shadow image.
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.fillPath(path, BrowserPainting::material(theme, BrowserPainting::Material::ultraThin));
    painter.setPen(QPen(NolvarisTheme::withOpacity(theme.accent, 0.12), 0.8));
    painter.drawPath(path);

    const QColor symbolColour = QColor::fromRgbF(0.28f, 0.68f, 1.0f);
    BrowserPainting::drawSymbol(painter, symbolName(m_notice.kind), 15, symbolColour,
                                QPointF(card.left() + 12 + 8, card.center().y()), devicePixelRatioF());
    const double textLeft = card.left() + noticeTextInset;
    const double textWidth = noticeTextWidth(card);
    const QFont titleFont = NolvarisFonts::ui(12.5, QFont::DemiBold);
    const QFont detailFont = NolvarisFonts::ui(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF detailMetrics(detailFont);
    const auto detail = shownDetail();
    // Title and optional detail are centred as one block. With heights of 18 and 15 the block is
    // 34 and starts 17 points above the middle; without a detail the title alone is centred. The
    // 1-point gap matches the one in sizeHint().
    const double block = titleMetrics.height() + (detail ? 1 + detailMetrics.height() : 0);
    double y = card.center().y() - block / 2;
    painter.setFont(titleFont);
    painter.setPen(theme.primary);
    painter.drawText(QRectF(textLeft, y, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     m_notice.title);
    if (detail) {
        y += titleMetrics.height() + 1;
        painter.setFont(detailFont);
        painter.setPen(theme.secondary);
        painter.drawText(QRectF(textLeft, y, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         drawnDetail());
    }
}

PreviewNotesSheet::PreviewNotesSheet(const QString &draft, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditNotesSheet"));
    setWindowTitle(QStringLiteral("Edit Notes"));
    setMinimumSize(430, 325);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    column->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Notes"), NolvarisFonts::ui(16, QFont::DemiBold), theme.primary, this));
    const preview::SheetNotesBlock block = preview::addSheetNotesBlock(
        this, column, draft, 180,
        QStringLiteral("Changes are saved on this Linux computer and will appear on your paired iPhone after library "
                       "sync. Original files remain unchanged."));
    m_editor = block.editor;
    m_cancel = block.cancel;
    m_save = block.save;
    // Save only reports; the sheet neither stores the text nor closes itself. A listener reads
    // draft() and ends the dialog. Cancel was connected by addSheetNotesBlock.
    connect(m_save, &QAbstractButton::clicked, this, &PreviewNotesSheet::saveRequested);
    m_editor->setFocus();
}

QString PreviewNotesSheet::draft() const
{
    return m_editor->toPlainText();
}

PreviewEditMemorySheet::PreviewEditMemorySheet(const QString &title, std::unique_ptr<QTextDocument> richText,
                                               VeskRichTextController *controller, double textSizeFactor,
                                               QWidget *parent)
    : QDialog(parent), m_richText(richText.release())
{
    // The sheet takes the document over from the unique_ptr and owns it as a QObject parent from
    // here on. The document must not be null, since it is used at once and again by the Save
    // check.
    m_richText->setParent(this);
    setObjectName(QStringLiteral("EditMemorySheet"));
    setWindowTitle(QStringLiteral("Edit Memory"));
    setMinimumSize(820, 500);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Applies the text size factor to the size passed in: 12 at a factor of 1.25 gives 15. The
    // "Edit Memory" heading and the name field use fixed sizes instead.
    const auto scaled = [textSizeFactor](double size, QFont::Weight weight = QFont::Normal) {
        return NolvarisFonts::ui(size * textSizeFactor, weight);
    };

    auto *heading = new QVBoxLayout();
    heading->setSpacing(3);
    heading->addWidget(ThemedWidgets::textLabel(QStringLiteral("Edit Memory"), NolvarisFonts::ui(17, QFont::Bold),
                                                theme.primary, this));
    heading->addWidget(ThemedWidgets::textLabel(QStringLiteral("Change the note without creating a new memory."),
                                                scaled(12), theme.secondary, this));
    column->addLayout(heading);

    auto *nameRow = new QVBoxLayout();
    nameRow->setSpacing(6);
    nameRow->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Name"), scaled(12, QFont::DemiBold), theme.secondary, this));
    m_name = new QLineEdit(title, this);
    m_name->setPlaceholderText(QStringLiteral("Optional \u2014 NOLVARIS will name it from the note if left blank"));
    m_name->setFont(NolvarisFonts::ui(14));
    m_name->setMinimumHeight(30);
    nameRow->addWidget(m_name);
    column->addLayout(nameRow);

    // The toolbar and the editor below receive the same controller, which is what links them. The
    // sheet does not take ownership of it.
    m_toolbar = new VeskRichTextToolbar(controller, {12, 14, 15, 18, 22, 28, 32}, this);
    column->addWidget(m_toolbar, 0, Qt::AlignLeft);

    auto *frame = new SheetTextFrame(12, 0.1, this);
    frame->setMinimumSize(600, 330);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_editor = new VeskRichTextEditor(m_richText, controller, frame);
    frameLayout->addWidget(m_editor);
    column->addWidget(frame, 1);

    // Starts empty and hidden, so it takes no room in the column until showSaveError() fills it.
    m_error = ThemedWidgets::textLabel(QString(), scaled(12), QColor(220, 70, 60), this);
    m_error->setObjectName(QStringLiteral("EditMemoryError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    auto *footer = new QHBoxLayout();
    footer->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Editing the existing memory."), scaled(12), theme.secondary, this));
    footer->addStretch(1);
    m_cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, this);
    m_save = new NolvarisButton(QStringLiteral("Save Changes"), QString(), NolvarisButton::Style::prominent,
                                NolvarisButton::Size::regular, this);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    column->addLayout(footer);

    // Return in the name field does nothing.
    connect(m_name, &QLineEdit::returnPressed, this, [] {});
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &PreviewEditMemorySheet::saveRequested);
    // Only the note's text decides whether Save is enabled. The name field is not connected,
    // because a blank name is allowed.
    connect(m_editor, &VeskRichTextEditor::attributedTextChanged, this, &PreviewEditMemorySheet::updateSaveButton);
    updateSaveButton();
}

// The editor goes before the text it shows.
PreviewEditMemorySheet::~PreviewEditMemorySheet()
{
    // Qt deletes children in the order they were added, and the document became a child of the
    // sheet before the frame that holds the editor. Left to that order, the document would go
    // first while the editor still showed it. Deleting the editor here also takes it out of its
    // frame, so it is not deleted twice.
    delete m_editor;
}

// The sheet holds typed work: Escape does not close it, only "Cancel" does.
void PreviewEditMemorySheet::keyPressEvent(QKeyEvent *event)
{
    // QDialog would reject the sheet on Escape, so a key press is passed on only when the helper
    // has not claimed it. Other keys keep their usual dialog handling.
    if (!NolvarisPrompts::keepsSheetOpenOnEscape(event))
        QDialog::keyPressEvent(event);
}

void PreviewEditMemorySheet::updateSaveButton()
{
    m_save->setEnabled(VeskRichTextSupport::hasVisibleText(*m_richText));
}

void PreviewEditMemorySheet::showSaveError(const QString &message)
{
    // The text is set before the label appears, and a further failure replaces the previous
    // message.
    m_error->setText(message);
    m_error->show();
}
