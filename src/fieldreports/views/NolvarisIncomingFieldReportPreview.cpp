/*
 * Builds the scrolling preview of one received report: its title, its fields, the edit button, the
 * attachment list and a button that reveals the report's folder. The constructor lays all this out
 * once; afterwards refreshTitle replaces the title text, and attachment rows are made and released
 * by LazyRows. Clicks on a row or on the reveal button end in m_open or m_revealAction, which
 * setFileActions can replace. showEditor opens the editing sheet and, once that finishes, rereads
 * the title before it emits editorClosed.
 */
#include "fieldreports/views/NolvarisIncomingFieldReportPreview.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "capture/CaptureText.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "fieldreports/views/FieldReportThumbnail.h"
#include "fieldreports/views/NolvarisFieldReportEditor.h"
#include "ui/BrowserPainting.h"
#include "platform/FileManagerReveal.h"
#include "platform/Workspace.h"
#include "ui/ThemedWidgets.h"
#include "ui/LazyRows.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

const QColor previewLabelColour = QColor::fromRgbF(0.55f, 0.78f, 1.0f);

// A row drawn by its children alone, lightly lit under the pointer.
class AttachmentRowButton : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    // At rest the row paints nothing, so what lies behind it shows through. isDown is tested as
    // well because the space key can press a row while the pointer is elsewhere.
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !isDown())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        painter.fillPath(BrowserPainting::roundedPath(QRectF(rect()), 8),
                         NolvarisTheme::withOpacity(theme.primary, isDown() ? 0.08 : 0.04));
    }
    // Entering does not by itself repaint a plain widget, so the highlight has to be requested
    // here, and its removal on leaving.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

} // namespace

NolvarisIncomingFieldReportPreview::NolvarisIncomingFieldReportPreview(const NolvarisReceivedFieldReport &report,
                                                                       int titleRevision, UserDefaults &defaults,
                                                                       QWidget *parent)
    : QScrollArea(parent), m_report(report), m_titleRevision(titleRevision), m_defaults(defaults),
      m_open([](const QString &path) {
          // What could run is shown where it lies, never started.
          if (!Workspace::openFile(path) && QFileInfo::exists(path))
              FileManagerReveal::showItem(path);
      }),
      m_revealAction([](const QString &path) { FileManagerReveal::showItem(path); })
{
    setObjectName(QStringLiteral("FieldReportPreview"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off, anything wider would
    // be out of reach, so long texts have to wrap or shrink.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Scroll area, viewport and content all leave their background unfilled; one of them filling
    // it would hide what lies behind the preview.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Read once: the row factory below copies it, so rows made later take their arrow colour from
    // this same theme. The row highlight asks for the theme again at each paint.
    const NolvarisTheme theme = NolvarisTheme::of(parent);

    auto *content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(15);

    auto *label = new QHBoxLayout();
    label->setSpacing(6);
    label->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("doc.text.image"), 13, previewLabelColour, content));
    label->addWidget(ThemedWidgets::textLabel(QStringLiteral("FIELD REPORT"),
                                              BrowserPainting::font(BrowserPainting::TextStyle::caption, QFont::Bold),
                                              previewLabelColour, content));
    label->addStretch(1);
    column->addLayout(label);

    // refreshTitle and shownTitle cast m_title back to FittedText unchecked, so it must stay of
    // that type.
    m_title = new ThemedWidgets::FittedText(NolvarisReportWorkingDraft::titleFor(report),
                                            BrowserPainting::font(17, QFont::Bold), theme.primary, content);
    m_title->setObjectName(QStringLiteral("FieldReportTitle"));
    column->addWidget(m_title);

    // Records the pair for shownFields as well as showing it. Only the label is put in capitals:
    // m_fields keeps "Location" while the screen reads "LOCATION".
    const auto field = [&](const QString &name, const QString &value) {
        m_fields.append({name, value});
        auto *block = new QVBoxLayout();
        block->setSpacing(4);
        block->addWidget(ThemedWidgets::textLabel(name.toUpper(),
                                            BrowserPainting::font(BrowserPainting::TextStyle::caption2, QFont::DemiBold),
                                            theme.secondary, content));
        block->addWidget(new ThemedWidgets::FittedText(value, BrowserPainting::font(13), theme.primary, content));
        column->addLayout(block);
    };
    // An empty client, location or notes leaves no block and no entry in m_fields. The date is
    // added regardless, so there are one to four entries.
    if (!report.clientProject.isEmpty())
        field(QStringLiteral("Client / Project"), report.clientProject);
    if (!report.location.isEmpty())
        field(QStringLiteral("Location"), report.location);
    field(QStringLiteral("Report Date"), CaptureText::longDate(report.reportDate));
    if (!report.notes.isEmpty())
        field(QStringLiteral("Notes"), report.notes);

    m_edit = new NolvarisButton(QStringLiteral("Edit Field Report\u2026"), QStringLiteral("square.and.pencil"),
                                NolvarisButton::Style::prominent, NolvarisButton::Size::regular, content);
    connect(m_edit, &QAbstractButton::clicked, this, &NolvarisIncomingFieldReportPreview::showEditor);
    column->addWidget(m_edit, 0, Qt::AlignLeft);
    column->addWidget(new ThemedWidgets::Divider(0.6, content));

    m_heading = ThemedWidgets::textLabel(QStringLiteral("Attachments (%1)").arg(report.attachments.size()),
                                         BrowserPainting::font(BrowserPainting::TextStyle::headline, QFont::DemiBold),
                                         theme.primary, content);
    column->addWidget(m_heading);
    // A row per attachment, made as it comes into view: a report may list thousands.
    auto *rows = new LazyRows(*this, column->spacing(), content);
    rows->setObjectName(QStringLiteral("FieldReportAttachments"));
    // One slot per attachment, null while its row is not made. Both lists must have their full
    // size before setRows, because the factory writes into them by index.
    m_rows = QVector<QAbstractButton *>(report.attachments.size());
    m_thumbnails = QVector<FieldReportThumbnail *>(report.attachments.size());
    // Clears the slots of a released row so that neither list keeps a pointer to widgets that were
    // given up.
    connect(rows, &LazyRows::rowReleased, this, [this](int index) {
        m_rows[index] = nullptr;
        m_thumbnails[index] = nullptr;
    });
    const QFont nameFont = BrowserPainting::font(13);
    // Room for the 46 high thumbnail or for two lines of the name, whichever is more: a line
    // spacing of 17 gives 46, one of 25 gives 50. The height is the same for each index, so it can
    // be answered without making a row.
    const int rowHeight = std::max(46, 2 * QFontMetrics(nameFont).lineSpacing());
    // The factory may run long after the constructor has returned, so it holds the theme and font
    // by value; references to these locals would dangle.
    rows->setRows(
        int(report.attachments.size()), [rowHeight](int) { return rowHeight; },
        [this, theme, nameFont](int index, QWidget *parent) -> QWidget * {
            const NolvarisReceivedFieldReport::Attachment &attachment = m_report.attachments.at(index);
            auto *row = new AttachmentRowButton(parent);
            row->setToolTip(QStringLiteral("Open original attachment"));
            row->setAccessibleName(attachment.originalName);
            row->setCursor(Qt::PointingHandCursor);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 4, 0);
            line->setSpacing(9);
            auto *thumbnail = new FieldReportThumbnail(attachmentFileURL(attachment), QSize(46, 46), 7,
                                                       QStringLiteral("doc"), 22, row);
            m_thumbnails[index] = thumbnail;
            line->addWidget(thumbnail);
            auto *name = new QLabel(row);
            // File names are shown literally; left to itself, QLabel would render a name that
            // looks like markup as rich text.
            name->setTextFormat(Qt::PlainText);
            name->setWordWrap(true);
            name->setFont(nameFont);
            // Ignored keeps a long name from widening the row; the stretch of 1 gives the label
            // whatever the thumbnail and arrow leave over.
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // Broken against a fixed width of 200, as the row has no laid-out width yet, and held
            // to two lines to match the row height.
            const QStringList lines = BrowserPainting::wrappedLines(attachment.originalName, name->font(), 200, 2);
            name->setText(lines.join(QLatin1Char('\n')));
            line->addWidget(name, 1);
            line->addWidget(
                ThemedWidgets::symbolLabel(QStringLiteral("arrow.up.right.square"), 15, theme.secondary, row));
            // The attachment is captured as a copy, so the click needs neither the index nor the
            // reference taken above.
            connect(row, &QAbstractButton::clicked, this, [this, attachment] { openAttachment(attachment); });
            m_rows[index] = row;
            return row;
        });
    column->addWidget(rows);

    m_reveal = new NolvarisButton(QStringLiteral("Show Report in File Manager"), QStringLiteral("folder"),
                                  NolvarisButton::Style::bordered, NolvarisButton::Size::regular, content);
    connect(m_reveal, &QAbstractButton::clicked, this, &NolvarisIncomingFieldReportPreview::revealReportInFileManager);
    column->addWidget(m_reveal, 0, Qt::AlignLeft);
    QLabel *closing = ThemedWidgets::textLabel(
        QStringLiteral("Original report and attachments are preserved. PDF preparation comes next."),
        BrowserPainting::font(BrowserPainting::TextStyle::caption), theme.secondary, content);
    closing->setWordWrap(true);
    column->addWidget(closing);
    // Takes up the spare height when the viewport is taller than the content, so the blocks stay
    // together at the top.
    column->addStretch(1);
    // Comes last because a scroll area expects the widget's layout to be in place; it also takes
    // ownership of the content.
    setWidget(content);
}

// Replaces both actions together. They are called without a check, so neither may be empty. The
// default open action falls back to revealing a file that exists but was not opened, and does
// nothing for a missing one.
void NolvarisIncomingFieldReportPreview::setFileActions(FileAction open, FileAction reveal)
{
    m_open = std::move(open);
    m_revealAction = std::move(reveal);
}

// Returns a plain local path, not a URL. cleanPath drops a trailing slash, so a folder "/a/r/"
// gives "/a/r/Attachments/" plus the name. The stored name locates the file; the original name is
// only for display.
QString NolvarisIncomingFieldReportPreview::attachmentFileURL(const NolvarisReceivedFieldReport::Attachment &attachment) const
{
    return QDir::cleanPath(m_report.folderURL.toLocalFile()) + QStringLiteral("/Attachments/") + attachment.storedName;
}

// Only the title follows the working copy; the other fields stay as they were received.
void NolvarisIncomingFieldReportPreview::refreshTitle()
{
    static_cast<ThemedWidgets::FittedText *>(m_title)->setPlainText(NolvarisReportWorkingDraft::titleFor(m_report));
}

// Gives what the label holds now, which can lag behind the working copy until refreshTitle runs.
QString NolvarisIncomingFieldReportPreview::shownTitle() const
{
    return static_cast<ThemedWidgets::FittedText *>(m_title)->text();
}

QVector<QPair<QString, QString>> NolvarisIncomingFieldReportPreview::shownFields() const
{
    return m_fields;
}

NolvarisFieldReportEditor *NolvarisIncomingFieldReportPreview::editor() const
{
    return m_editor;
}

void NolvarisIncomingFieldReportPreview::showEditor()
{
    // A second request while a sheet is up does nothing. No line here resets m_editor, so it has
    // to read null again once the closed sheet is deleted, or the editor could not be reopened.
    if (m_editor)
        return;
    // The parent is the window, not this preview, so the sheet can outlive the preview. It keeps a
    // reference to the defaults, which must live at least as long.
    auto *editor = new NolvarisFieldReportEditor(m_report, m_defaults, window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::WindowModal);
    // finished comes however the dialog ends. The title is refreshed first, so a listener to
    // editorClosed already finds the new one in shownTitle. With this as context, the connection
    // goes when the preview does.
    connect(editor, &QDialog::finished, this, [this] {
        refreshTitle();
        Q_EMIT editorClosed();
    });
    m_editor = editor;
    // Returns at once without waiting for the sheet; whatever must follow the editing belongs in
    // the finished handler.
    editor->open();
}

void NolvarisIncomingFieldReportPreview::openAttachment(const NolvarisReceivedFieldReport::Attachment &attachment)
{
    m_open(attachmentFileURL(attachment));
}

void NolvarisIncomingFieldReportPreview::revealReportInFileManager()
{
    m_revealAction(QDir::cleanPath(m_report.folderURL.toLocalFile()));
}
