/*
 * Builds the dialog that edits the working copy of a field report and keeps it in step with a
 * FieldReportEditorModel. Edits go through editDraft or a setter into the model, whose signals
 * lead back to the media rows, status, buttons and alert. Media rows are made as they come into
 * view, so m_rows has an entry for each medium, but its widget pointers may be null. Texts that
 * follow the text size are listed in m_fonts, and applyFonts refits them, the row heights and the
 * header. It needs the header, form and media section to be built first.
 */
#include "fieldreports/views/NolvarisFieldReportEditor.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "fieldreports/views/FieldReportThumbnail.h"
#include "ui/BrowserPainting.h"
#include "platform/UserDefaults.h"
#include "ui/ThemedWidgets.h"
#include "ui/LazyRows.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHash>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The font given here doesn't last: callers pass the label on to scaledFont, which sets the real
// one.
QLabel *editorLabel(const QString &text, const QColor &colour, QWidget *parent)
{
    return ThemedWidgets::textLabel(text, QFont(), colour, parent);
}

// A symbol button without a bezel of its own, tinted like the text around it.
QToolButton *editorSymbolButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    // applyFont reads this property to draw the icon, so the button has none until it goes through
    // scaledFont.
    button->setProperty("symbol", symbol);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QStringList pickFilesWithDialog(QWidget *parent)
{
    // Cancelling gives an empty list.
    return QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Add Photos / Files"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.heif *.gif *.tif *.tiff *.webp *.bmp);;"
                       "PDF documents (*.pdf);;All files (*)"));
}

std::optional<QString> chooseDestinationWithDialog(QWidget *parent, const QString &suggestedName)
{
    QFileDialog panel(parent, QStringLiteral("Export Field Report"));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setNameFilter(QStringLiteral("PDF documents (*.pdf)"));
    // Added to a name typed without a suffix, so "site" is saved as "site.pdf".
    panel.setDefaultSuffix(QStringLiteral("pdf"));
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Export PDF"));
    panel.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    panel.selectFile(suggestedName);
    // Cancelling gives no destination, and exportPDF then stops.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().first();
}

} // namespace

TextSizeSegments::TextSizeSegments(QWidget *parent) : QWidget(parent)
{
    setFixedSize(144, 24);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Text Size"));
}

// Changes only what is shown and emits nothing, so the editor can call it from applyFonts without
// setting off another change.
void TextSizeSegments::setValue(const QString &value)
{
    m_value = value;
    update();
}

QRectF TextSizeSegments::segmentRect(int index) const
{
    // A margin of 2 on each side is left out: of the 144 in width, 140 are shared equally among
    // the segments.
    const double width = (this->width() - 4.0) / segments.size();
    return QRectF(2 + index * width, 2, width, height() - 4.0);
}

// The index picked for the value relies on `segments` holding M, L and XL in that order. Painting
// and mousePressEvent both take their rectangles from segmentRect, so a click lands on the segment
// that is seen.
void TextSizeSegments::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // The half-pixel inset puts the middle of the one-pixel border on pixel centres; on whole
    // coordinates it would blur over two rows.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme.controlBorder, 1));
    painter.setBrush(theme.controlFill);
    painter.drawPath(BrowserPainting::roundedPath(frame, 7));
    // Anything but "M" and "XL" reads as "L", as the fonts do.
    const int chosen = m_value == QLatin1String("M") ? 0 : (m_value == QLatin1String("XL") ? 2 : 1);
    painter.setFont(NolvarisFonts::ui(12, QFont::DemiBold));
    for (int index = 0; index < segments.size(); ++index) {
        const QRectF segment = segmentRect(index);
        if (index == chosen) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.accent);
            painter.drawPath(BrowserPainting::roundedPath(segment, 5.5));
        } else if (index > 0 && index != chosen + 1) {
            // The line stands at a segment's left edge and is left out on both sides of the accent
            // fill. With M chosen only the line before XL is drawn, and with L chosen none is.
            painter.setPen(QPen(theme.separator, 1));
            painter.drawLine(QPointF(segment.left(), segment.top() + 4), QPointF(segment.left(), segment.bottom() - 4));
        }
        painter.setPen(index == chosen ? theme.accentText : theme.primary);
        painter.drawText(segment, Qt::AlignCenter, segments[index]);
    }
}

// Only reports the click. m_value changes when the editor has stored the new size and calls
// setValue. A press on the outer margin hits no segment and does nothing.
void TextSizeSegments::mousePressEvent(QMouseEvent *event)
{
    for (int index = 0; index < segments.size(); ++index) {
        if (segmentRect(index).contains(event->position())) {
            Q_EMIT chosen(segments[index]);
            return;
        }
    }
}

// Builds the parts first, then connects the model, then sizes the dialog. The two file dialogs are
// held as functions, which chooseFiles and exportPDF test for being empty before they call them.
NolvarisFieldReportEditor::NolvarisFieldReportEditor(const NolvarisReceivedFieldReport &report,
                                                     UserDefaults &defaults, QWidget *parent)
    : QDialog(parent), m_defaults(defaults), m_model(new FieldReportEditorModel(report, this)),
      m_savePanel(&chooseDestinationWithDialog), m_filePicker(&pickFilesWithDialog)
{
    setObjectName(QStringLiteral("FieldReportEditor"));
    setWindowTitle(QStringLiteral("Edit Field Report"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildHeader(root);
    root->addWidget(new ThemedWidgets::Divider(0.6, this));

    auto *scroll = new QScrollArea(this);
    // Has to be set before buildMediaSection, which passes *m_scroll to the lazy rows.
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the bar always there, the column keeps its width when the rows grow past the visible
    // part.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(18);
    buildForm(column);
    column->addWidget(new ThemedWidgets::Divider(0.6, content));
    buildMediaSection(column);
    column->addStretch(1);
    // Qt wants the widget's layout in place before setWidget, so this follows the building of the
    // form and the media section.
    scroll->setWidget(content);
    root->addWidget(scroll, 1);

    // Connected only now, when the labels, buttons and rows that the handlers touch exist.
    connect(m_model, &FieldReportEditorModel::draftChanged, this, &NolvarisFieldReportEditor::updateFromDraft);
    connect(m_model, &FieldReportEditorModel::savedMessageChanged, this,
            [this] {
                // The header is arranged again because a longer message may no longer fit on one
                // row, and a shorter one may fit again.
                m_status->setText(m_model->savedMessage());
                arrangeHeader();
            });
    connect(m_model, &FieldReportEditorModel::errorMessageChanged, this, &NolvarisFieldReportEditor::showErrorAlert);
    connect(m_model, &FieldReportEditorModel::busyChanged, this, [this] {
        m_addButton->setEnabled(!m_model->isAddingFiles());
        m_exportButton->setEnabled(!m_model->isExporting());
    });
    // Takes up a text size written to the same defaults from outside this dialog.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == FieldReportEditorModel::textSizeKey)
            applyFonts();
    });
    // This first call also sets the minimum size, which the next line uses as the opening size.
    applyFonts();
    resize(minimumSize());
}

// Lists the widget in m_fonts, sets its font at once and returns it, so a widget can be made and
// listed in one expression. An entry may outlive its widget, as media rows come and go: applyFont
// skips such an entry and applyFonts drops it.
template <typename W>
W *NolvarisFieldReportEditor::scaledFont(W *widget, double base, QFont::Weight weight)
{
    m_fonts.append({widget, base, weight});
    applyFont(m_fonts.last());
    return widget;
}

// Sets one listed widget to the current text size in one of three ways. A NolvarisButton takes the
// font for its title, a tool button gets an icon drawn to match the font, and anything else takes
// the font itself.
void NolvarisFieldReportEditor::applyFont(const ScaledFont &entry)
{
    if (!entry.widget)
        return;
    const QFont font = NolvarisFonts::ui(scaled(entry.base), entry.weight);
    if (auto *button = qobject_cast<NolvarisButton *>(entry.widget.data())) {
        button->setTitleFont(font);
    } else if (auto *symbolButton = qobject_cast<QToolButton *>(entry.widget.data())) {
        // The icon is a little lower than a line of text: a line height of 20 gives a side of 18.
        const double side = QFontMetricsF(font).height() * 0.9;
        const QString symbol = symbolButton->property("symbol").toString();
        // Drawn once per symbol, size and scheme: a screenful of rows shares them.
        const NolvarisTheme theme = NolvarisTheme::of(this);
        const QString key = symbol + QLatin1Char('/') + QString::number(side) + QLatin1Char('/') + theme.primary.name(QColor::HexArgb);
        auto icon = m_symbolIcons.constFind(key);
        if (icon == m_symbolIcons.cend()) {
            // A disabled arrow reads as such in either scheme.
            QIcon made = Artwork::symbolIcon(symbol, side, theme.primary);
            // Two pixel densities, so the faded icon is sharp on ordinary and on double-density
            // screens.
            for (const qreal ratio : {1.0, 2.0})
                made.addPixmap(Artwork::symbol(symbol, side, NolvarisTheme::withOpacity(theme.primary, 0.25), ratio),
                               QIcon::Disabled);
            icon = m_symbolIcons.insert(key, made);
        }
        symbolButton->setIcon(*icon);
        symbolButton->setIconSize(QSize(int(side), int(side)));
    } else {
        entry.widget->setFont(font);
    }
}

// Reads the defaults on each call and keeps no copy, so a stored change counts from the next call
// on. "L" applies when nothing is stored.
QString NolvarisFieldReportEditor::textSize() const
{
    return m_defaults.stringValue(FieldReportEditorModel::textSizeKey, QStringLiteral("L"));
}

// The size has to be stored first, as applyFonts reads it back from the defaults for the control
// and the fonts alike.
void NolvarisFieldReportEditor::setTextSize(const QString &size)
{
    m_defaults.setString(FieldReportEditorModel::textSizeKey, size);
    applyFonts();
}

double NolvarisFieldReportEditor::scaled(double base) const
{
    return base * FieldReportEditorModel::textSizeFactor(textSize());
}

// Refits the whole dialog to the stored text size. The steps depend on each other: fonts first,
// then the row heights measured with them, then the minimum size that follows from the header's
// new width.
void NolvarisFieldReportEditor::applyFonts()
{
    m_textSizeControl->setValue(textSize());
    m_fonts.removeIf([](const ScaledFont &entry) { return !entry.widget; });
    // The default font of everything inside, then each text with a size of its own.
    setFont(NolvarisFonts::ui(scaled(15)));
    for (const ScaledFont &entry : std::as_const(m_fonts))
        applyFont(entry);
    // The media rows' heights follow the fonts.
    m_rowHeights.clear();
    // The heights have to be cleared by now, so that rows are measured in the new fonts. This also
    // has to stay after the loop over m_fonts: making a row appends to that list, which would
    // upset a loop still running over it.
    if (m_mediaList)
        m_mediaList->relayout();
    // At least 850 by 600, and wide enough for the header on two rows at a larger text size; on one row
    // when the sheet has room for it.
    placeHeader(false);
    // The minimum is measured with the header on two rows. Measured on one row it would hold the
    // dialog at that width, and it could never shrink back to two. activate() works the layout out
    // now instead of at a later event.
    layout()->activate();
    setMinimumSize(layout()->minimumSize().expandedTo(QSize(minimumSheetWidth, minimumSheetHeight)));
    if (width() < minimumWidth() || height() < minimumHeight())
        resize(size().expandedTo(minimumSize()));
    // The measuring left the header on two rows; this puts it on one if the width allows.
    arrangeHeader();
}

// Makes the header's widgets and leaves their cells to placeHeader, which can move the same
// widgets between the two arrangements. They have to exist before headerRowWidth or placeHeader
// runs, since both use them without a test for null.
void NolvarisFieldReportEditor::buildHeader(QVBoxLayout *root)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    m_header = new QGridLayout();
    m_header->setContentsMargins(20, 20, 20, 20);
    m_header->setHorizontalSpacing(12);
    m_header->setVerticalSpacing(4);
    m_title = scaledFont(editorLabel(QStringLiteral("Edit Field Report"), theme.primary, this), 22, QFont::Bold);
    m_subtitle = scaledFont(editorLabel(QStringLiteral("Working copy \u00B7 Original field evidence preserved"),
                                        theme.secondary, this),
                            13);

    m_textSizeBox = new QWidget(this);
    auto *sizeRow = new QHBoxLayout(m_textSizeBox);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(6);
    sizeRow->addWidget(scaledFont(editorLabel(QStringLiteral("Text Size"), theme.secondary, m_textSizeBox), 12,
                                  QFont::Medium));
    m_textSizeControl = new TextSizeSegments(m_textSizeBox);
    connect(m_textSizeControl, &TextSizeSegments::chosen, this, &NolvarisFieldReportEditor::setTextSize);
    sizeRow->addWidget(m_textSizeControl);

    // Starts with the message the model holds now; later ones arrive through savedMessageChanged.
    m_status = scaledFont(editorLabel(m_model->savedMessage(), theme.secondary, this), 12);
    m_status->setObjectName(QStringLiteral("EditorStatus"));

    m_exportButton = scaledFont(new NolvarisButton(QStringLiteral("Export PDF\u2026"), QStringLiteral("doc.richtext"),
                                                   NolvarisButton::Style::bordered, NolvarisButton::Size::regular,
                                                   this),
                                14, QFont::DemiBold);
    connect(m_exportButton, &QAbstractButton::clicked, this, &NolvarisFieldReportEditor::exportPDF);
    m_doneButton = scaledFont(new NolvarisButton(QStringLiteral("Done"), QString(), NolvarisButton::Style::prominent,
                                                 NolvarisButton::Size::regular, this),
                              14, QFont::DemiBold);
    connect(m_doneButton, &QAbstractButton::clicked, this, &NolvarisFieldReportEditor::done);
    // The title block takes the flexible space, so the controls keep to the trailing edge.
    m_header->setColumnStretch(0, 1);
    root->addLayout(m_header);
    placeHeader(false);
}

// Adds up size hints and not present sizes, so the answer is the same whichever arrangement is in
// place. With a title block of 300 and controls of 200, 80, 120 and 70, the gaps add 4 times 12
// and the margins 2 times 20: 300 + 470 + 48 + 40 = 858.
int NolvarisFieldReportEditor::headerRowWidth() const
{
    int width = std::max(m_title->sizeHint().width(), m_subtitle->sizeHint().width());
    for (const QWidget *control : std::initializer_list<const QWidget *>{m_textSizeBox, m_status, m_exportButton,
                                                                       m_doneButton})
        width += m_header->horizontalSpacing() + control->sizeHint().width();
    const QMargins margins = m_header->contentsMargins();
    return width + margins.left() + margins.right();
}

// Runs when the dialog's width, the fonts or the status text change, as each of them can tip the
// comparison.
void NolvarisFieldReportEditor::arrangeHeader()
{
    if (m_header)
        placeHeader(width() >= headerRowWidth());
}

void NolvarisFieldReportEditor::placeHeader(bool oneRow)
{
    // Resizing asks at each step, so a repeat of the same arrangement ends here. For the same
    // reason m_headerOnOneRow must not start out as false, or the first call from buildHeader
    // would place nothing.
    if (m_headerOnOneRow == oneRow)
        return;
    m_headerOnOneRow = oneRow;
    // removeWidget only takes a widget out of the grid; it stays a child of the dialog and keeps
    // its state. Without this step it would be in the grid twice.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_title, m_subtitle, m_textSizeBox, m_status,
                                                            m_exportButton, m_doneButton})
        m_header->removeWidget(widget);
    m_header->addWidget(m_title, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
    if (oneRow) {
        // On one row the title and subtitle still take two grid rows, so each control spans both
        // to be centred beside them.
        m_header->addWidget(m_subtitle, 1, 0, Qt::AlignLeft | Qt::AlignTop);
        // Title block, text size, status, Export PDF…, Done, each centred on the block.
        m_header->addWidget(m_textSizeBox, 0, 1, 2, 1, Qt::AlignVCenter);
        m_header->addWidget(m_status, 0, 2, 2, 1, Qt::AlignVCenter);
        m_header->addWidget(m_exportButton, 0, 3, 2, 1, Qt::AlignVCenter);
        m_header->addWidget(m_doneButton, 0, 4, 2, 1, Qt::AlignVCenter);
    } else {
        // The controls beside the title, the status beside the subtitle at the trailing edge; the subtitle
        // runs on under the text size, the status under the buttons.
        m_header->addWidget(m_subtitle, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);
        m_header->addWidget(m_textSizeBox, 0, 1, Qt::AlignVCenter);
        m_header->addWidget(m_exportButton, 0, 2, Qt::AlignVCenter);
        m_header->addWidget(m_doneButton, 0, 3, Qt::AlignVCenter);
        m_header->addWidget(m_status, 1, 2, 1, 2, Qt::AlignRight | Qt::AlignTop);
    }
}

void NolvarisFieldReportEditor::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    arrangeHeader();
}

// Changes a copy and hands it over whole, so the model gets one finished draft and none that is
// half changed. setDraft is called even when `change` leaves the copy as it was. The form's fields
// go this way, while the media rows use the model's setters with a medium's id.
void NolvarisFieldReportEditor::editDraft(const std::function<void(NolvarisReportWorkingDraft &)> &change)
{
    NolvarisReportWorkingDraft draft = m_model->draft();
    change(draft);
    m_model->setDraft(draft);
}

// Fills the fields from the draft as it is now. Where a field's signal also fires for values set
// by code, as with the date and the notes, the value is set before the connection is made, so
// filling the form doesn't count as an edit.
void NolvarisFieldReportEditor::buildForm(QVBoxLayout *column)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QWidget *parent = column->parentWidget();
    auto *form = new QVBoxLayout();
    form->setSpacing(12);
    const NolvarisReportWorkingDraft &draft = m_model->draft();
    const auto lineField = [&](const QString &label, const QString &text, double base, QFont::Weight weight) {
        auto *field = scaledFont(new QLineEdit(text, parent), base, weight);
        field->setPlaceholderText(label);
        field->setAccessibleName(label);
        return field;
    };
    m_titleField = lineField(QStringLiteral("Report Title"), draft.title, 19, QFont::DemiBold);
    // textEdited fires for the user's typing and not for setText, so only real edits reach the
    // draft.
    connect(m_titleField, &QLineEdit::textEdited, this,
            [this](const QString &text) { editDraft([&](NolvarisReportWorkingDraft &d) { d.title = text; }); });
    form->addWidget(m_titleField);

    auto *pair = new QHBoxLayout();
    m_clientField = lineField(QStringLiteral("Client / Project"), draft.clientProject, 15, QFont::Normal);
    connect(m_clientField, &QLineEdit::textEdited, this, [this](const QString &text) {
        editDraft([&](NolvarisReportWorkingDraft &d) { d.clientProject = text; });
    });
    m_locationField = lineField(QStringLiteral("Location"), draft.location, 15, QFont::Normal);
    connect(m_locationField, &QLineEdit::textEdited, this,
            [this](const QString &text) { editDraft([&](NolvarisReportWorkingDraft &d) { d.location = text; }); });
    pair->addWidget(m_clientField);
    pair->addWidget(m_locationField);
    form->addLayout(pair);

    auto *dateRow = new QHBoxLayout();
    dateRow->addWidget(scaledFont(editorLabel(QStringLiteral("Report Date"), theme.primary, parent), 15));
    m_dateField = scaledFont(new QDateEdit(parent), 15);
    m_dateField->setCalendarPopup(true);
    m_dateField->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_dateField->setAccessibleName(QStringLiteral("Report Date"));
    // The field shows the day in local time, which may differ from the day in the time zone the
    // draft uses.
    m_dateField->setDate(draft.reportDate.toLocalTime().date());
    connect(m_dateField, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        editDraft([&](NolvarisReportWorkingDraft &d) {
            // The day changes; the time of day it was reported at stays.
            const QDateTime local = d.reportDate.isValid() ? d.reportDate.toLocalTime() : QDateTime::currentDateTime();
            // The same day picked again leaves the stored date and time exactly as they were.
            if (local.date() == date)
                return;
            // The day is changed in local time and then converted back. A report at 23:30 UTC on
            // the 3rd reads 01:30 on the 4th at two hours ahead; picking the 10th gives 01:30
            // local time on the 10th, stored as 23:30 UTC on the 9th.
            const QDateTime changed(date, local.time());
            d.reportDate = d.reportDate.isValid() ? changed.toTimeSpec(d.reportDate.timeSpec()) : changed;
        });
    });
    dateRow->addWidget(m_dateField);
    dateRow->addStretch(1);
    form->addLayout(dateRow);

    form->addWidget(scaledFont(editorLabel(QStringLiteral("Observations / Notes"), theme.primary, parent), 16,
                               QFont::DemiBold));
    auto *notesPanel = new ThemedWidgets::RoundedPanel(10, NolvarisTheme::withOpacity(theme.primary, 0.035),
                                                       Qt::transparent, parent, 0);
    auto *notesLayout = new QVBoxLayout(notesPanel);
    notesLayout->setContentsMargins(6, 6, 6, 6);
    m_notesField = scaledFont(new QPlainTextEdit(notesPanel), 15);
    m_notesField->setFrameShape(QFrame::NoFrame);
    // Lets the tint of the rounded panel behind show through.
    m_notesField->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_notesField->setPlainText(draft.notes);
    m_notesField->setAccessibleName(QStringLiteral("Observations / Notes"));
    m_notesField->setMinimumHeight(120);
    // textChanged fires for setPlainText as well, so this connection has to come after the text is
    // set above.
    connect(m_notesField, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_notesField->toPlainText();
        editDraft([&](NolvarisReportWorkingDraft &d) { d.notes = text; });
    });
    notesLayout->addWidget(m_notesField);
    form->addWidget(notesPanel);
    column->addLayout(form);
}

// Sets up the heading, the add button and the list that holds the rows. The rows themselves come
// from rebuildMediaRows, which needs m_mediaList and so runs last.
void NolvarisFieldReportEditor::buildMediaSection(QVBoxLayout *column)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QWidget *parent = column->parentWidget();
    auto *section = new QVBoxLayout();
    section->setSpacing(12);
    auto *heading = new QHBoxLayout();
    heading->addWidget(scaledFont(editorLabel(QStringLiteral("Photographs & Attachments"), theme.primary, parent), 17,
                                  QFont::DemiBold));
    heading->addStretch(1);
    m_addButton = scaledFont(new NolvarisButton(QStringLiteral("Add Photos / Files"), QStringLiteral("plus"),
                                                NolvarisButton::Style::bordered, NolvarisButton::Size::regular, parent),
                             13, QFont::Medium);
    connect(m_addButton, &QAbstractButton::clicked, this, &NolvarisFieldReportEditor::chooseFiles);
    heading->addWidget(m_addButton);
    section->addLayout(heading);
    QLabel *help = scaledFont(editorLabel(QStringLiteral("Choose what belongs in the final report. Use arrows to set "
                                                         "the order. Removed items remain in the original capture."),
                                          theme.secondary, parent),
                              13);
    help->setWordWrap(true);
    section->addWidget(help);
    // A row per medium, made as it comes into view: a report may hold thousands.
    m_mediaList = new LazyRows(*m_scroll, 12, parent);
    m_mediaList->setObjectName(QStringLiteral("FieldReportMediaRows"));
    // The row's widgets are going away, so its pointers are cleared for updateFromDraft and
    // updateArrowState to skip. The id stays, because updateFromDraft compares the ids of all
    // rows, made or not. The index is tested as it may lie past the end of a list that has become
    // shorter.
    connect(m_mediaList, &LazyRows::rowReleased, this, [this](int index) {
        if (index < m_rows.size())
            m_rows[index] = MediaRow{m_rows[index].id};
    });
    section->addWidget(m_mediaList);
    column->addLayout(section);
    rebuildMediaRows();
}

// Lets the list know a row's height without making the row. There are two heights, as a medium
// with a file has the "Open Original" link under its caption: position 0 is without a file,
// position 1 with one. applyFonts empties the cache when the text size changes.
int NolvarisFieldReportEditor::mediaRowHeight(bool withFile)
{
    // Measured on a row made for the purpose, once per text size.
    if (m_rowHeights.isEmpty()) {
        for (const bool file : {false, true}) {
            FieldReportEditorModel::Media sample;
            sample.id = QUuid::createUuid();
            sample.displayName = QStringLiteral("Sample");
            MediaRow scratch;
            // Any path will do here, as its presence alone adds the link. The scratch entry keeps
            // the sample's widgets out of m_rows.
            QWidget *row = makeMediaRow(sample, file ? std::optional<QString>(QStringLiteral("/")) : std::nullopt,
                                        scratch, m_mediaList);
            m_rowHeights.append(row->sizeHint().height());
            // The sample goes at once. Its entries in m_fonts stay behind as null and are dropped
            // by the next applyFonts.
            delete row;
        }
    }
    return m_rowHeights.at(withFile ? 1 : 0);
}

// Starts the list again from the model's draft, after media were added, removed or moved. The
// order is: save the pictures, give m_rows its new ids, have the list make the rows in view, then
// delete the pictures that no row took.
void NolvarisFieldReportEditor::rebuildMediaRows()
{
    // A row's own button may have asked for this: the old rows go once the click is over. Their
    // pictures move to the new rows of the same media made at once, so a reorder or a removal in view
    // decodes none again.
    const auto pictures = std::make_shared<QHash<QUuid, FieldReportThumbnail *>>();
    for (const MediaRow &row : std::as_const(m_rows)) {
        if (!row.thumbnail)
            continue;
        row.thumbnail->hide();
        // Taken out of the old row, so that the row's end doesn't delete the picture with it.
        row.thumbnail->setParent(this);
        pictures->insert(row.id, row.thumbnail);
    }
    const QVector<FieldReportEditorModel::Media> &media = m_model->draft().media;
    // Has to be done before setRows, because the callback that makes a row writes into its entry
    // here. The new entries have an id and no widgets yet.
    m_rows = QVector<MediaRow>(media.size());
    for (qsizetype index = 0; index < media.size(); ++index)
        m_rows[index].id = media[index].id;
    // Both callbacks also run later, when scrolling brings up more rows. They therefore look the
    // medium up in the model's draft by index each time and don't hold on to `media`, which refers
    // to the draft of this moment.
    m_mediaList->setRows(
        int(media.size()),
        [this](int index) {
            const QVector<FieldReportEditorModel::Media> &all = m_model->draft().media;
            return mediaRowHeight(index < all.size() && m_model->fileURL(all[index]).has_value());
        },
        [this, pictures](int index, QWidget *parent) -> QWidget * {
            const QVector<FieldReportEditorModel::Media> &all = m_model->draft().media;
            // The draft and m_rows can differ in length for a moment, between a change in the
            // model and the rebuilding; an index past either end makes no row.
            if (index >= all.size() || index >= m_rows.size())
                return nullptr;
            const FieldReportEditorModel::Media &medium = all[index];
            // take() removes the picture from the hash, so the new row becomes its one holder; for
            // a medium without a saved picture it gives null.
            QWidget *row = makeMediaRow(medium, m_model->fileURL(medium), m_rows[index], parent,
                                        pictures->take(medium.id));
            updateArrowState(index);
            return row;
        });
    // Rows made later decode their pictures afresh.
    qDeleteAll(*pictures);
    // The callback shares this hash and outlives this method. Emptied, it gives null for a later
    // row; otherwise it would hand out a widget that was just deleted.
    pictures->clear();
}

// Makes the widgets for one medium and notes them in `row`, which is an entry of m_rows or the
// scratch entry used for measuring. The handlers hold the medium's id and not its position, so
// they still reach the right medium after a move. `kept` is taken over: it ends up in the new
// panel or is deleted.
QWidget *NolvarisFieldReportEditor::makeMediaRow(const FieldReportEditorModel::Media &medium,
                                                 const std::optional<QString> &file, MediaRow &row, QWidget *parent,
                                                 FieldReportThumbnail *kept)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    row.id = medium.id;
    auto *panel = new ThemedWidgets::RoundedPanel(12, NolvarisTheme::withOpacity(theme.primary, 0.035), Qt::transparent,
                                                  parent, 0);
    row.row = panel;
    auto *line = new QHBoxLayout(panel);
    line->setContentsMargins(10, 10, 10, 10);
    line->setSpacing(12);
    line->setAlignment(Qt::AlignTop);
    // A saved picture is used again only if it was made for the same path; with another file it
    // would show the wrong content.
    if (kept && kept->path() == file) {
        kept->setParent(panel);
        kept->show();
        row.thumbnail = kept;
    } else {
        delete kept;
        row.thumbnail = new FieldReportThumbnail(file, thumbnailSize, 9, QStringLiteral("doc.fill"), 26, panel);
    }
    line->addWidget(row.thumbnail, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout();
    details->setSpacing(8);
    auto *controls = new QHBoxLayout();
    row.include = scaledFont(new QCheckBox(QStringLiteral("Include"), panel), 13);
    // Set before the connection below, so showing the present state doesn't call setIncluded.
    row.include->setChecked(medium.isIncluded);
    const QUuid id = medium.id;
    connect(row.include, &QCheckBox::toggled, this, [this, id](bool on) { m_model->setIncluded(on, id); });
    controls->addWidget(row.include);
    row.name = scaledFont(editorLabel(medium.displayName, theme.primary, panel), 13);
    row.name->setMinimumWidth(40);
    // With its width hint ignored, a long file name can't widen the row; it is cut off, and the
    // tooltip has it in full.
    row.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.name->setToolTip(medium.displayName);
    controls->addWidget(row.name, 1);
    auto *earlier = scaledFont(editorSymbolButton(QStringLiteral("arrow.up"), QStringLiteral("Move earlier"), panel), 15);
    auto *later = scaledFont(editorSymbolButton(QStringLiteral("arrow.down"), QStringLiteral("Move later"), panel), 15);
    auto *remove = scaledFont(editorSymbolButton(QStringLiteral("xmark.circle"),
                                                 QStringLiteral("Remove from working report; original preserved"), panel),
                              15);
    // The buttons only tell the model. When it reports a changed order or number of media,
    // updateFromDraft sees that the ids differ and has the rows made again.
    connect(earlier, &QAbstractButton::clicked, this, [this, id] { m_model->moveMedia(id, -1); });
    connect(later, &QAbstractButton::clicked, this, [this, id] { m_model->moveMedia(id, +1); });
    connect(remove, &QAbstractButton::clicked, this, [this, id] { m_model->removeMedia(id); });
    row.earlier = earlier;
    row.later = later;
    row.remove = remove;
    controls->addWidget(earlier);
    controls->addWidget(later);
    controls->addWidget(remove);
    details->addLayout(controls);

    row.caption = scaledFont(new QLineEdit(medium.caption, panel), 14);
    row.caption->setPlaceholderText(QStringLiteral("Caption or observation"));
    row.caption->setAccessibleName(QStringLiteral("Caption or observation"));
    // As textEdited ignores setText, a caption written back by updateFromDraft doesn't return to
    // the model as an edit.
    connect(row.caption, &QLineEdit::textEdited, this, [this, id](const QString &text) { m_model->setCaption(text, id); });
    details->addWidget(row.caption);
    if (file) {
        // A link: accent text without a bezel.
        auto *open = scaledFont(new QPushButton(QStringLiteral("Open Original"), panel), 13);
        open->setFlat(true);
        // A push button of a dialog would otherwise take Return from the captions.
        open->setAutoDefault(false);
        open->setCursor(Qt::PointingHandCursor);
        open->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }"
                                           "QPushButton:hover { text-decoration: underline; }")
                                .arg(theme.accent.name()));
        // A copy, because `file` refers to the caller's value, which is gone by the time the link
        // is clicked.
        const QString path = *file;
        connect(open, &QAbstractButton::clicked, this, [this, path] { m_model->openOriginal(path); });
        row.openOriginal = open;
        details->addWidget(open, 0, Qt::AlignLeft);
    }
    line->addLayout(details, 1);
    return panel;
}

// The first row can't move earlier and the last can't move later, so with a single medium both
// arrows are off. A row that isn't made has null pointers and is skipped.
void NolvarisFieldReportEditor::updateArrowState(qsizetype position)
{
    const qsizetype count = m_rows.size();
    if (m_rows[position].earlier)
        m_rows[position].earlier->setEnabled(position != 0);
    if (m_rows[position].later)
        m_rows[position].later->setEnabled(position != count - 1);
}

void NolvarisFieldReportEditor::updateArrowStates()
{
    for (qsizetype position = 0; position < m_rows.size(); ++position)
        updateArrowState(position);
}

// Brings the media rows in line with the model after a change. Ids are compared in order: A, B, C
// against A, C, B differ at the second place and lead to a rebuild, while equal lists only have
// their values updated. The form's own fields, such as the title and notes, aren't written back
// here.
void NolvarisFieldReportEditor::updateFromDraft()
{
    const NolvarisReportWorkingDraft &draft = m_model->draft();
    bool sameRows = m_rows.size() == draft.media.size();
    for (qsizetype index = 0; sameRows && index < m_rows.size(); ++index)
        sameRows = m_rows[index].id == draft.media[index].id;
    if (!sameRows) {
        rebuildMediaRows();
        return;
    }
    // Values edited in place keep their fields (and the cursor in them).
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        // A row out of view has no widgets to update; it takes the present values when it is made.
        if (!m_rows[index].row)
            continue;
        const FieldReportEditorModel::Media &medium = draft.media[index];
        if (m_rows[index].include->isChecked() != medium.isIncluded) {
            // Without the blocker, setChecked would fire toggled and call setIncluded while the
            // model is still reporting its change.
            const QSignalBlocker blocker(m_rows[index].include);
            m_rows[index].include->setChecked(medium.isIncluded);
        }
        // A caption being typed comes back equal, so setText isn't called and the cursor stays
        // where it is.
        if (m_rows[index].caption->text() != medium.caption)
            m_rows[index].caption->setText(medium.caption);
    }
}

// Makes the alert follow the model's message: no message closes it, a new message replaces the
// text of one already open, and otherwise an alert is made. So at most one is open at a time.
void NolvarisFieldReportEditor::showErrorAlert()
{
    const std::optional<QString> &message = m_model->errorMessage();
    if (!message) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert) {
        m_alert->setText(*message);
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Field Report"), *message, QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("FieldReportAlert"));
    // Messages can contain file names, and as plain text any markup in them is shown as written.
    alert->setTextFormat(Qt::PlainText);
    // The alert deletes itself on closing and nothing here resets m_alert, so m_alert has to be a
    // pointer that goes null with its widget; the tests above rely on it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // OK, Escape and closing all clear the message.
    connect(alert, &QDialog::finished, this, [this] { m_model->dismissError(); });
    m_alert = alert;
    // open() returns at once, unlike exec(), so the model's signal isn't held up while the alert
    // is shown.
    alert->open();
}

// A cancelled dialog gives an empty list, which goes to the model as it is.
void NolvarisFieldReportEditor::chooseFiles()
{
    if (!m_filePicker)
        return;
    const QStringList chosen = m_filePicker(this);
    m_model->addFiles(chosen);
}

// Saves the draft before it asks for a destination, so the edits are handed over for saving even
// if the user then cancels. While an export is running, no second one starts.
void NolvarisFieldReportEditor::exportPDF()
{
    m_model->save(m_model->draft());
    if (!m_savePanel || m_model->isExporting())
        return;
    // The suggestion follows the title as edited, not the one the report arrived with.
    const QString suggested =
        NolvarisFieldReportPDF::suggestedFileName(m_model->draft().title) + QStringLiteral(".pdf");
    const std::optional<QString> destination = m_savePanel(this, suggested);
    if (!destination || destination->isEmpty())
        return;
    m_model->exportPDF(*destination);
}

// The dialog closes only when save returns true; otherwise it stays open with the draft as it is.
void NolvarisFieldReportEditor::done()
{
    // Closing after a failed save would take the alert with it and lose the edit unseen.
    if (m_model->save(m_model->draft()))
        accept();
}
