/*
 * Shows one stored memory in a scrolling column and lets the user change it. The column is built
 * from the item, the store and the settings by rebuild(), which takes down the old sections and
 * makes new ones; the store's signals, the text size setting and a palette change lead back to it.
 * The add-tag row, the media player and the note's read view outlive a rebuild: they are parked
 * outside the old column and put into the new one. Edits go to the store, mostly through modal
 * sheets, and the pane compares what it last showed with what is stored to decide whether to build
 * again.
 */
#include "preview/views/VeskPreview.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/MenuText.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisMenu.h"
#include "capture/CaptureText.h"
#include "images/views/FullImageOrCached.h"
#include "images/views/QuickLookThumb.h"
#include "cards/VeskCardDates.h"
#include "ui/BrowserPainting.h"
#include "platform/Async.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "preview/PreviewEdits.h"
#include "preview/VeskVideoMomentExporter.h"
#include "preview/VideoMoments.h"
#include "preview/views/ImageEditorSheet.h"
#include "preview/views/PreviewSheets.h"
#include "ui/ThemedWidgets.h"
#include "ui/SlimScrollBars.h"
#include "preview/views/RelatedPanels.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskVideoPlayer.h"
#include "preview/VeskVideoPlayerController.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextReadView.h"
#include "store/VeskStore.h"

#include <algorithm>
#include <cmath>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using preview::KindContent;

namespace {

// Keeps a picture's box as high as the picture drawn across the box's width, between 180 and 420
// points, so that a wide picture leaves no tall empty band; 420 until the picture is known.
class PreviewPictureFit : public QObject
{
public:
    // The box is the parent, so the fitter lives exactly as long as the box and needs no owner of
    // its own. It has two triggers: the picture's answer, after which the proportions are known,
    // and a change of the box's width.
    PreviewPictureFit(QWidget *box, FullImageOrCached *picture) : QObject(box), m_box(box), m_picture(picture)
    {
        box->installEventFilter(this);
        connect(picture, &FullImageOrCached::answered, this, &PreviewPictureFit::fit);
    }

    // A height set by fit() causes one more resize, but the height depends on the width alone, so
    // the second pass computes the same value and stops there. Returning false lets the box handle
    // its own resize as well.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fit();
        return false;
    }

private:
    void fit()
    {
        // The box must already have its layout, because its margins are part of the sum. With
        // 1-point margins, a box 602 wide leaves 600 for the picture: an image of 1200 by 800
        // gives 400 + 2 = 402, one of 3000 by 500 gives 102 and is raised to 180, and one of 600
        // by 1200 is cut to 420. The null check also keeps the division from meeting a width of
        // zero.
        const std::optional<QImage> &image = m_picture->image();
        int height = 420;
        if (image && !image->isNull()) {
            const QMargins frame = m_box->layout()->contentsMargins();
            const double across = m_box->width() - frame.left() - frame.right();
            height = std::clamp(int(std::lround(across * image->height() / image->width())) + frame.top() + frame.bottom(),
                                180, 420);
        }
        if (m_box->height() != height)
            m_box->setFixedHeight(height);
    }

    QWidget *m_box;
    FullImageOrCached *m_picture;
};

// The read view of a stored note, as high as its text between 180 and 420 points.
class PreviewReadViewFrame : public ThemedWidgets::RoundedPanel
{
public:
    // The connection is made to the layout that the view's document has at this moment, so the
    // view should hold its note before it is framed, as makeTextContent arranges; a document set
    // on the text view later would not be followed. The frame becomes the view's parent, which
    // also means that the view dies with it unless rebuild() takes it out first.
    PreviewReadViewFrame(VeskRichTextReadView *view, QColor fill, QColor stroke, QWidget *parent)
        : ThemedWidgets::RoundedPanel(12, fill, stroke, parent), m_view(view)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        view->setParent(this);
        layout->addWidget(view);
        connect(view->textView()->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { fit(); });
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Start at the lower limit; fit() raises it once the frame has a width or the text reports
        // its size.
        setFixedHeight(180);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // A new width wraps the text differently, so the height is worked out again after the
        // panel has handled the resize.
        ThemedWidgets::RoundedPanel::resizeEvent(event);
        fit();
    }

private:
    void fit()
    {
        // The part of the height that is not text: the text view's own frame above and below, and
        // the layout's margin of 1 point on either side. With a frame width of 0 that is 2, so
        // text 300.4 high asks for 302.4, rounded up to 303 so that the last line is not cut.
        const double frame = 2 * m_view->textView()->frameWidth() + 2;
        const double text = textHeightUpTo(maximumHeight - frame) + frame;
        const int wanted = int(std::clamp(std::ceil(text), 180.0, maximumHeight));
        // Setting only a changed height ends the round of resizeEvent and fit() that each new
        // height starts.
        if (wanted != height())
            setFixedHeight(wanted);
    }

    // The text's height, or `enough` once it is known to reach that: a long note is not laid out
    // beyond what the frame can show.
    double textHeightUpTo(double enough) const
    {
        // Walks the blocks from the top and stops at the first whose bottom reaches the limit.
        // With a limit of 418 and bottoms at 100, 250 and 430, the third block ends the walk and
        // 418 is returned, which the caller's 2 points of frame turn into the full 420.
        QTextDocument *document = m_view->textView()->document();
        QAbstractTextDocumentLayout *layout = document->documentLayout();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            if (layout->blockBoundingRect(block).bottom() >= enough)
                return enough;
        }
        // No block reached the limit, so the note is short and its whole size can be asked for
        // cheaply.
        return document->size().height();
    }

    // The highest the frame gets. It is also the point at which textHeightUpTo stops measuring, so
    // a larger value makes long notes cost more layout work.
    static constexpr double maximumHeight = 420;

    VeskRichTextReadView *m_view;
};

// The inline movie player in a rounded frame, between 260 and 460 points high.
class PreviewPlayerFrame : public QWidget
{
public:
    // The layout makes the player a child of this frame, so takeMediaPlayer can treat the frame as
    // the whole player block: moving or deleting it moves or deletes the player too.
    PreviewPlayerFrame(QWidget *player, QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(player);
        setMinimumHeight(260);
        setMaximumHeight(460);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // The width is left to the content, while the height asks for 340, a value inside the limits
    // of 260 and 460 that the layout may stretch or shrink towards.
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 340}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Just the outline is drawn here, with a transparent fill; the player covers the inside up
        // to the 1-point margin.
        QPainter painter(this);
        ThemedWidgets::paintRoundedFrame(painter, rect(), 12, Qt::transparent,
                                         NolvarisTheme::withOpacity(NolvarisTheme::of(this).primary, 0.06));
    }
};

// The layout belongs to the section, so callers add to it and never delete it. It has no margins
// because the pane's own column already supplies them.
QVBoxLayout *sectionColumn(QWidget *section, int spacing)
{
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A picture view in a rounded frame of a fixed height.
QWidget *framedView(QWidget *view, int height, const NolvarisTheme &theme, QWidget *parent)
{
    // The view ends up as a child of the frame whatever parent it was made with. The 1-point
    // margins keep it off the outline, and PreviewPictureFit reads them back from this layout when
    // it computes a height.
    auto *frame = new ThemedWidgets::RoundedPanel(14, Qt::transparent, NolvarisTheme::withOpacity(theme.primary, 0.055),
                                                  parent);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->addWidget(view);
    frame->setFixedHeight(height);
    return frame;
}

// The caller has to attach a menu: with InstantPopup a press opens that menu at once instead of
// sending a click.
QToolButton *menuToolButton(const QString &symbol, double points, int side, const QColor &colour, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(Artwork::symbolIcon(symbol, points, colour));
    button->setIconSize(QSize(int(points), int(points)));
    button->setFixedSize(side, side);
    // Without this rule Qt would draw its small menu arrow inside the fixed square, next to the
    // symbol.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }"));
    // A QIcon made from a drawing does not tell which symbol it shows, so the name is kept on the
    // button as a property.
    button->setProperty("symbol", symbol);
    return button;
}

QString bringBackDateText(const QDateTime &date)
{
    return CaptureText::abbreviatedDateTime(date);
}

// A date of the dates row: it asks for its one-line width and, when its column gets less, breaks only
// between the day and the time, never inside either.
class DateLabel : public QLabel
{
public:
    explicit DateLabel(const QDateTime &date, QWidget *parent) : QLabel(parent)
    {
        // Spaces inside the date and inside the time become no-break spaces, so the one ordinary
        // space, after the joining comma, is the only space where word wrap can break. "5 Jan
        // 2025, 14:30" can thus become "5 Jan 2025," over "14:30", but never "5 Jan" over "2025".
        const QDateTime local = date.toLocalTime();
        const auto unbroken = [](QString text) { return text.replace(QLatin1Char(' '), QChar(0x00A0)); };
        setText(unbroken(CaptureText::abbreviatedDate(local)) + QStringLiteral(", ")
                + unbroken(QLocale().toString(local.time(), QLocale::ShortFormat)));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    QSize sizeHint() const override
    {
        // A label with word wrap would otherwise suggest a narrower shape of its own. The text's
        // width is rounded up and given one spare point, so 118.3 becomes 120 and a rounding
        // difference cannot force a second line; the height is then that of the text at this
        // width.
        const int width = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
        return {width, heightForWidth(width)};
    }
};

} // namespace

// One set of factories shared by the panes, created on first use. makeKindContent looks at it
// while building, so a factory installed later shows up in a pane at its next rebuild.
PreviewExtensions &VeskPreview::extensions()
{
    static PreviewExtensions shared;
    return shared;
}

// The order matters here: the scroll area, the column and the add-tag row have to exist before the
// closing rebuild(), which uses them without checking. The store is held by reference and must
// outlive the pane. Both controllers are children of the pane, not of the column, and so keep
// their state when the column is replaced.
VeskPreview::VeskPreview(VeskStore &store, const VeskItem &item, bool isSyncPending, OpenOriginal openOriginal,
                         QWidget *parent)
    : QWidget(parent), m_store(store), m_defaults(store.defaults()), m_item(item), m_isSyncPending(isSyncPending),
      m_openOriginal(std::move(openOriginal)), m_editRichTextController(new VeskRichTextController(this)),
      m_videoPlayerController(new VeskVideoPlayerController(this))
{
    setObjectName(QStringLiteral("VeskPreview"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SlimScrollBars::apply(m_scroll);
    // The viewport and the column leave their backgrounds unpainted, so the gradient from
    // paintEvent shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new QWidget(m_scroll);
    m_column->setObjectName(QStringLiteral("PreviewColumn"));
    m_column->setAutoFillBackground(false);
    // The column follows the pane's width; a header row wider than that gives way at its end.
    m_column->setMinimumWidth(1);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(22, 22, 22, 22);
    m_columnLayout->setSpacing(16);
    m_scroll->setWidget(m_column);
    outer->addWidget(m_scroll);

    // Made once and kept, because a half-typed tag has to survive a rebuild.
    m_addTagRow = makeAddTagRow();

    connect(&store, &VeskStore::itemsChanged, this, &VeskPreview::itemsChanged);
    connect(&store, &VeskStore::richTextChanged, this, &VeskPreview::richTextChanged);
    connect(&store, &VeskStore::bringBackChanged, this, &VeskPreview::bringBackChanged);
    // The settings are followed here rather than where they are chosen, so a change made elsewhere
    // is picked up too. A new text size touches fonts throughout the column and needs a rebuild; a
    // new moment length alters a few controls, which are updated in place.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == preview::textSizeKey)
            rebuild();
        else if (key == preview::momentDurationKey)
            refreshMomentControls();
    });
    // The playhead moves often while a video plays, so only its label is updated. The label exists
    // only once video content has been built.
    connect(m_videoPlayerController, &VeskVideoPlayerController::timesChanged, this, [this] {
        if (m_momentPlayhead)
            m_momentPlayhead->setText(preview::momentPlayheadText(m_videoPlayerController->currentTime()));
    });
    rebuild();
}

// The banner is added or left out by rebuild(), so an unchanged value returns before the column is
// taken down for nothing.
void VeskPreview::setSyncPending(bool pending)
{
    if (pending == m_isSyncPending)
        return;
    m_isSyncPending = pending;
    rebuild();
}

// The sheets are deleted here, while the pane's members still exist. The picker and the image
// editor hold callbacks that use m_store and m_item; left to QWidget's destructor, which deletes
// the children last, they would outlive those members. Deleting a null pointer does nothing, so
// sheets that are not open need no check.
VeskPreview::~VeskPreview()
{
    for (QDialog *sheet : {static_cast<QDialog *>(m_bringBackPicker.data()), static_cast<QDialog *>(m_editSheet.data()),
                           static_cast<QDialog *>(m_notesSheet.data()), m_imageEditor.data()})
        delete sheet;
}

double VeskPreview::textSizeFactor() const
{
    // Read from the settings on each call and not cached, so a rebuild after a change picks up the
    // new factor.
    return preview::textSizeFactor(preview::storedTextSize(m_defaults));
}

// Sizes passed in are those of the normal text size: a 13-point font at a factor of 1.2 would come
// out at 15.6. Text made directly with NolvarisFonts does not follow the setting unless its caller
// multiplies by the factor itself, as makeLinkContent does.
QFont VeskPreview::previewFont(double size, QFont::Weight weight) const
{
    return NolvarisFonts::ui(size * textSizeFactor(), weight);
}

std::optional<QDateTime> VeskPreview::bringBackDate() const
{
    // This is the date as the store has it now. m_shownBringBack is the one the column was built
    // with, and bringBackChanged compares the two.
    return m_store.parts().bringBack.date(m_item.id);
}

// Whether the note's view shows the stored note as it is: a tick made there is shown already, and
// building the column again would take the view away from under the click (its height, its place,
// the keyboard).
bool VeskPreview::noteViewShowsStoredNote() const
{
    // A view whose parent is the pane itself is parked by rebuild() and is not on show, so it does
    // not count even when its text matches.
    const std::optional<QByteArray> stored = m_store.richText(m_item.id);
    return stored && m_readView && m_readView->parentWidget() != this && m_readView->shows(*stored);
}

void VeskPreview::itemsChanged()
{
    // The signal does not say which item changed, so the pane looks for its own by id and does
    // nothing if the item is the same as before. If the id is no longer in the list, the pane
    // keeps showing the last copy it had.
    for (const VeskItem &candidate : m_store.items()) {
        if (candidate.id == m_item.id) {
            if (candidate != m_item) {
                // This has to be worked out before m_item is replaced, since it compares the old
                // copy with the new one. The copy is taken over even when no rebuild follows, so
                // later actions work on the current item.
                const bool ticked = preview::onlyMarkersTurned(m_item, candidate) && noteViewShowsStoredNote();
                m_item = candidate;
                if (!ticked)
                    rebuild();
            }
            return;
        }
    }
}

void VeskPreview::richTextChanged()
{
    // Compared with the bytes the column was built from, because the signal carries no item and
    // may concern another note.
    const std::optional<QByteArray> stored = m_store.richText(m_item.id);
    if (stored == m_shownRichText)
        return;
    if (noteViewShowsStoredNote()) {
        // Recording the new bytes matters although nothing is redrawn. Suppose a tick turns note A
        // into B and this were skipped: if the store then went back to A, the comparison above
        // would find A equal to A and the view would stay on B.
        m_shownRichText = stored;
        return;
    }
    rebuild();
}

void VeskPreview::bringBackChanged()
{
    // Another memory's date may have caused the signal. The badge, the button's symbol and its
    // help tag all depend on the date, so a difference rebuilds the column.
    if (bringBackDate() != m_shownBringBack)
        rebuild();
}

void VeskPreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive during construction, before there is a column to build into. The
    // add-tag row is coloured separately because rebuild() reuses it, whereas newly made widgets
    // take the new colours as they are created.
    if (event->type() == QEvent::PaletteChange && m_columnLayout) {
        colourAddTagRow();
        rebuild();
    }
}

void VeskPreview::paintEvent(QPaintEvent *)
{
    // A very faint wash of the primary colour, strongest at the top and gone at the bottom edge.
    // It is fixed to the pane's height and does not scroll with the column.
    QPainter painter(this);
    QLinearGradient wash(0, 0, 0, height());
    wash.setColorAt(0, NolvarisTheme::withOpacity(NolvarisTheme::of(this).primary, 0.012));
    wash.setColorAt(1, Qt::transparent);
    painter.fillRect(rect(), wash);
}

// Works in three stages: park the widgets that must live on, discard the rest, then build from the
// top down. Parked means being a direct child of the pane, and whatever still is one at the end
// was not wanted by the new content and is deleted. The builders read m_shownRichText and
// m_shownBringBack, so these are refreshed before the first of them runs.
void VeskPreview::rebuild()
{
    // Taken before the column is emptied, since the scroll range shrinks with it; put back as the
    // last step.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    if (m_readView && m_readView->parentWidget() != this) {
        // The note's view stays, with its text, selection and place, while the column is built again.
        m_keptReadScroll = m_readView->textView()->verticalScrollBar()->value();
        m_readView->hide();
        m_readView->setParent(this);
    }
    // The row sits inside the old tags block and would be deleted along with it. Without a parent
    // it is out of reach until makeTagsBlock adopts it again.
    m_columnLayout->removeWidget(m_addTagRow);
    m_addTagRow->setParent(nullptr);
    // The flag has to be set before the block is moved and hidden, because both hide the audio
    // view, and hiding it without the flag pauses the sound. takeMediaPlayer clears the flag when
    // the block is back in a column.
    if (m_playerBlock) {
        // The player keeps playing while the column around it is built again.
        if (auto *audio = qobject_cast<VeskAudioPlayer *>(m_playerView.data()))
            audio->setKeptWhileMoving(true);
        if (QWidget *section = m_playerBlock->parentWidget(); section && section->layout())
            section->layout()->removeWidget(m_playerBlock);
        m_playerBlock->setParent(this);
        m_playerBlock->hide();
    }
    // Widgets are hidden at once but deleted later, because a rebuild can start inside a signal
    // from one of them: removing a tag is asked for by a chip in this very column, and deleting
    // that chip here would pull it away from under its own call. The layout items send no signals
    // and can go immediately; those for spacing have no widget.
    while (QLayoutItem *child = m_columnLayout->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete child;
    }
    // The old buttons still exist until the event loop deletes them, but they must not be used any
    // more. Some are not made again for the new item, and fitHeaderRow and updateBringBackTint
    // rely on null to know that.
    m_copyButton = nullptr;
    m_copyMenu = nullptr;
    m_textSizeButton = nullptr;
    m_textSizeMenu = nullptr;
    m_bringBackButton = nullptr;
    m_editButton = nullptr;
    m_imageButton = nullptr;
    // From here on these two describe what the column shows, and the later change signals are
    // measured against them.
    m_shownRichText = m_store.richText(m_item.id);
    m_shownBringBack = bringBackDate();

    const NolvarisTheme theme = NolvarisTheme::of(this);
    m_column->setFont(previewFont(13));
    m_columnLayout->addWidget(makeHeaderRow());
    if (m_isSyncPending)
        m_columnLayout->addWidget(makeSyncBanner());
    auto *title = new ThemedWidgets::FittedText(m_item.displayTitle(), previewFont(19, QFont::Bold), theme.primary,
                                                m_column, 3);
    title->setObjectName(QStringLiteral("PreviewTitle"));
    m_columnLayout->addWidget(title);
    if (m_shownBringBack)
        m_columnLayout->addWidget(makeBringBackBadge(*m_shownBringBack), 0, Qt::AlignLeft);
    m_columnLayout->addWidget(makeTagsBlock());
    m_columnLayout->addWidget(new ThemedWidgets::Divider(1.0, m_column));
    if (preview::showsNotesBlock(m_item))
        m_columnLayout->addWidget(makeNotesBlock());
    // Null means that the kind has nothing to show beyond the header, tags and notes, so no empty
    // section is added.
    if (QWidget *content = makeKindContent())
        m_columnLayout->addWidget(content);
    if (QWidget *panels = makeRelatedPanels(m_store, m_item, NolvarisTheme::of(this), textSizeFactor(), m_column))
        m_columnLayout->addWidget(panels);
    auto *divider = new ThemedWidgets::Divider(0.4, m_column);
    m_columnLayout->addSpacing(2);
    m_columnLayout->addWidget(divider);
    m_columnLayout->addWidget(makeDatesRow());
    m_columnLayout->addStretch(1);
    // takeMediaPlayer gives the block a new parent when it is wanted. Still being a child of the
    // pane therefore means that the new content has no player, and deleting the block ends the old
    // one.
    if (m_playerBlock && m_playerBlock->parentWidget() == this)
        delete m_playerBlock; // the content no longer shows a player
    // The same test for the note: makeTextContent hands the view to a frame whenever it shows rich
    // text.
    if (m_readView && m_readView->parentWidget() == this)
        delete m_readView; // nor a note
    // The scroll bar limits the value to its range, so a column that became shorter cannot be
    // scrolled past its end.
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *VeskPreview::makeHeaderRow()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("PreviewHeaderRow"));
    // The pane's eventFilter knows the row by this pointer, so a resize of the previous row, which
    // is still waiting to be deleted, is ignored.
    m_headerRow = row;
    row->installEventFilter(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *icon = new ThemedWidgets::HeaderIcon(preview::headerSymbolName(m_item), row);
    // The icon pulses the first time the pane shows it; later rebuilds make a new icon that stays
    // still.
    icon->setPulsesOnShow(!m_iconArrived);
    m_iconArrived = true;
    layout->addWidget(icon);
    layout->addStretch(1);

    if (preview::showsCopyMenu(m_item)) {
        m_copyButton = menuToolButton(QStringLiteral("doc.on.doc"), 15, 26, theme.secondary, row);
        m_copyButton->setObjectName(QStringLiteral("PreviewCopyMenu"));
        m_copyButton->setToolTip(QStringLiteral("Copy memory content"));
        m_copyMenu = new QMenu(m_copyButton);
        // Each action reads its own optional field without a check, so copyEntries must offer the
        // file and image entries only with a path, the link entry only with an address and the
        // text entry only with text. The field is read when the action is triggered, so a text
        // changed without a rebuild is copied in its current form.
        for (const preview::CopyEntry entry : preview::copyEntries(m_item)) {
            QAction *action = m_copyMenu->addAction(Artwork::symbolIcon(preview::copyEntrySymbol(entry), 15, theme.primary),
                                                    preview::copyEntryTitle(entry));
            connect(action, &QAction::triggered, this, [this, entry] {
                switch (entry) {
                case preview::CopyEntry::file:
                    copyFileToPasteboard(*m_item.filePath);
                    break;
                case preview::CopyEntry::link:
                    copyStringToPasteboard(*m_item.urlString);
                    break;
                case preview::CopyEntry::text:
                    copyStringToPasteboard(*m_item.text);
                    break;
                case preview::CopyEntry::image:
                    copyImageToPasteboard(*m_item.filePath);
                    break;
                }
            });
        }
        m_copyButton->setMenu(m_copyMenu);
        layout->addWidget(m_copyButton);
    }

    m_textSizeButton = menuToolButton(QStringLiteral("textformat.size"), 15, 24, theme.secondary, row);
    m_textSizeButton->setObjectName(QStringLiteral("PreviewTextSizeMenu"));
    m_textSizeButton->setToolTip(QStringLiteral("Preview text size"));
    m_textSizeButton->setAccessibleName(QStringLiteral("Preview text size"));
    m_textSizeMenu = new QMenu(m_textSizeButton);
    const QString current = preview::storedTextSize(m_defaults);
    for (const preview::TextSizeEntry &entry : preview::textSizeEntries()) {
        // The stored size gets the check mark. Choosing another size only writes the setting, and
        // the rebuild that follows makes a new menu with the mark in its new place.
        QAction *action = entry.value == current
            ? m_textSizeMenu->addAction(Artwork::symbolIcon(QStringLiteral("checkmark"), 15, theme.primary), entry.title)
            : m_textSizeMenu->addAction(entry.title);
        action->setData(entry.value);
        const QString value = entry.value;
        connect(action, &QAction::triggered, this, [this, value] { chooseTextSize(value); });
    }
    m_textSizeButton->setMenu(m_textSizeMenu);
    layout->addWidget(m_textSizeButton);

    // rebuild() refreshed this value just before, so the symbol, the help tag and the tint agree
    // with the badge further down.
    const bool scheduled = m_shownBringBack.has_value();
    m_bringBackButton = new NolvarisButton(
        QStringLiteral("Bring Back"),
        scheduled ? QStringLiteral("clock.badge.checkmark") : QStringLiteral("arrow.uturn.backward.circle"),
        NolvarisButton::Style::bordered, NolvarisButton::Size::small, row);
    m_bringBackButton->setObjectName(QStringLiteral("PreviewBringBackMenu"));
    m_bringBackButton->setAccessibleName(QStringLiteral("Bring Back"));
    m_bringBackButton->setToolTip(scheduled ? QStringLiteral("Bring back ") + bringBackDateText(*m_shownBringBack)
                                            : QStringLiteral("Bring this memory back later"));
    m_bringBackButton->installEventFilter(this);
    // A new button has not yet seen the pointer enter it; a value left from the old button would
    // keep the new one tinted until the pointer passed over it.
    m_hoveringBringBack = false;
    // The menu is filled at the click and not at the build, so it shows the date as stored at that
    // moment. It opens 2 points below the button's lower left corner.
    connect(m_bringBackButton, &QAbstractButton::clicked, this, [this] {
        QMenu *menu = bringBackMenu();
        menu->popup(m_bringBackButton->mapToGlobal(QPoint(0, m_bringBackButton->height() + 2)));
    });
    updateBringBackTint();
    layout->addWidget(m_bringBackButton);

    if (preview::showsEditButton(m_item)) {
        m_editButton = new NolvarisButton(QStringLiteral("Edit"), QStringLiteral("pencil"),
                                          NolvarisButton::Style::prominent, NolvarisButton::Size::small, row);
        m_editButton->setObjectName(QStringLiteral("PreviewEditButton"));
        m_editButton->setAccessibleName(QStringLiteral("Edit"));
        m_editButton->setToolTip(QStringLiteral("Edit this memory"));
        connect(m_editButton, &QAbstractButton::clicked, this, &VeskPreview::showEditSheet);
        layout->addWidget(m_editButton);
    }
    if (m_item.isImageLike()) {
        m_imageButton = new NolvarisButton(QStringLiteral("Edit Image"), QStringLiteral("slider.horizontal.3"),
                                           NolvarisButton::Style::prominent, NolvarisButton::Size::small, row);
        m_imageButton->setObjectName(QStringLiteral("PreviewImageButton"));
        m_imageButton->setAccessibleName(QStringLiteral("Edit Image"));
        m_imageButton->setToolTip(QStringLiteral("Create a non-destructive edited version"));
        connect(m_imageButton, &QAbstractButton::clicked, this, &VeskPreview::showImageEditor);
        layout->addWidget(m_imageButton);
    }
    // An empty text means that this kind has no badge, so no empty capsule is drawn.
    const QString badge = preview::kindBadgeText(m_item);
    if (!badge.isEmpty()) {
        auto *capsule = new ThemedWidgets::KindBadge(badge, previewFont(12, QFont::DemiBold),
                                                     BrowserPainting::material(theme, BrowserPainting::Material::thin),
                                                     theme.secondary, row);
        capsule->setObjectName(QStringLiteral("PreviewKindBadge"));
        layout->addWidget(capsule);
    }
    return row;
}

// Watches the header row and the bring-back button without consuming anything: the base class
// decides the return value, so both widgets still receive their events.
bool VeskPreview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_headerRow && event->type() == QEvent::Resize)
        fitHeaderRow();
    if (watched == m_bringBackButton && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_hoveringBringBack = event->type() == QEvent::Enter;
        updateBringBackTint();
    }
    return QWidget::eventFilter(watched, event);
}

void VeskPreview::fitHeaderRow()
{
    // A row short of room keeps every control and the kind badge whole: the bring-back menu, then the
    // edit buttons, show only their symbols (their names stay in their help tags).
    const std::pair<NolvarisButton *, QString> titled[] = {{m_bringBackButton, QStringLiteral("Bring Back")},
                                                           {m_editButton, QStringLiteral("Edit")},
                                                           {m_imageButton, QStringLiteral("Edit Image")}};
    // The titles go back first, so a row that has become wider gets them again; starting from the
    // shortened state, they could never return.
    for (const auto &[button, title] : titled)
        if (button)
            button->setText(title);
    // Titles are dropped one at a time and the row is measured again before each step, so no more
    // are lost than needed. In a row 400 wide that wants 460, losing the first title might bring
    // it to 390, and the other buttons keep theirs. A button that this item does not have is
    // passed over.
    for (const auto &[button, title] : titled) {
        if (m_headerRow->layout()->sizeHint().width() <= m_headerRow->width())
            break;
        if (button)
            button->setText(QString());
    }
}

void VeskPreview::updateBringBackTint()
{
    // Tinted while the pointer is over it and also, without the pointer, for as long as a date is
    // set. The check is needed because rebuild() clears the pointer.
    if (m_bringBackButton)
        m_bringBackButton->setTinted(m_hoveringBringBack || m_shownBringBack.has_value());
}

// One menu is kept for the pane's lifetime and refilled on each call. clear() deletes the actions
// the menu owns and with them their connections, so nothing is triggered twice.
QMenu *VeskPreview::bringBackMenu()
{
    if (!m_bringBackMenu)
        m_bringBackMenu = new NolvarisMenu(this);
    m_bringBackMenu->clear();
    const std::optional<QDateTime> date = bringBackDate();
    if (date) {
        // This line only informs, hence disabled. It and the cancel entry at the end appear
        // together, when a date is set.
        QAction *line = m_bringBackMenu->addAction(QStringLiteral("Scheduled ") + bringBackDateText(*date));
        line->setEnabled(false);
        m_bringBackMenu->addSeparator();
    }
    for (const preview::BringBackPreset preset : preview::bringBackPresets()) {
        QAction *action = m_bringBackMenu->addAction(preview::bringBackPresetTitle(preset));
        connect(action, &QAction::triggered, this, [this, preset] { chooseBringBackPreset(preset); });
    }
    m_bringBackMenu->addSeparator();
    connect(m_bringBackMenu->addAction(menuText(QStringLiteral("Choose Date & Time\u2026"))), &QAction::triggered, this,
            &VeskPreview::showBringBackPicker);
    if (date) {
        m_bringBackMenu->addSeparator();
        QAction *cancel = m_bringBackMenu->addAction(QStringLiteral("Cancel Bring Back"));
        NolvarisMenu::markDestructive(cancel);
        connect(cancel, &QAction::triggered, this, &VeskPreview::cancelBringBack);
    }
    return m_bringBackMenu;
}

void VeskPreview::chooseBringBackPreset(preview::BringBackPreset preset)
{
    // A preset may have no date to offer, in which case nothing is stored. The time comes from the
    // store's clock and not from the system directly, so both work from the same now. Redrawing is
    // left to bringBackChanged.
    if (const auto date = preview::bringBackPresetDate(preset, m_store.clock().now()))
        m_store.setBringBack(m_item, *date);
}

void VeskPreview::cancelBringBack()
{
    m_store.cancelBringBack(m_item);
}

QWidget *VeskPreview::makeSyncBanner()
{
    auto *banner = new QWidget(m_column);
    banner->setObjectName(QStringLiteral("PreviewSyncBanner"));
    banner->setToolTip(QStringLiteral("Receiving changes from iPhone"));
    auto *layout = new QHBoxLayout(banner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // A fixed orange, the same in the light and the dark scheme, unlike the colours taken from the
    // theme.
    const QColor orange(255, 149, 0);
    // The symbol is sized from the font, at nine tenths of its line height, so it grows with the
    // chosen text size: a line of 20 points gives a symbol of 18.
    const QFont font = previewFont(11, QFont::Medium);
    layout->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("arrow.triangle.2.circlepath"),
                                                 QFontMetrics(font).height() * 0.9, orange, banner));
    layout->addWidget(ThemedWidgets::textLabel(QStringLiteral("Syncing from iPhone\u2026"), font, orange, banner));
    layout->addStretch(1);
    return banner;
}

QWidget *VeskPreview::makeBringBackBadge(const QDateTime &date)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *badge = new ThemedWidgets::RoundedPanel(0, NolvarisTheme::withOpacity(theme.accent, 0.07),
                                                  NolvarisTheme::withOpacity(theme.accent, 0.1), m_column, 0.8);
    // The radius of 0 passed above is not what shows: the capsule setting rounds the ends.
    badge->setCapsule(true);
    badge->setObjectName(QStringLiteral("PreviewBringBackBadge"));
    auto *layout = new QHBoxLayout(badge);
    layout->setContentsMargins(9, 5, 9, 5);
    layout->setSpacing(6);
    const QFont font = previewFont(12, QFont::DemiBold);
    layout->addWidget(ThemedWidgets::symbolLabel(QStringLiteral("clock.badge.checkmark"),
                                                 QFontMetrics(font).height() * 0.9, theme.accent, badge));
    layout->addWidget(ThemedWidgets::textLabel(QStringLiteral("Bring Back"), font, theme.accent, badge));
    // In a narrow pane the date is the part that gives way and is shortened; the symbol and the
    // words beside it stay whole.
    auto *when = new ThemedWidgets::ElidedLabel(bringBackDateText(date), font, theme.secondary, badge);
    when->setObjectName(QStringLiteral("PreviewBringBackBadgeDate"));
    layout->addWidget(when);
    return badge;
}

QWidget *VeskPreview::makeTagsBlock()
{
    auto *block = new QWidget(m_column);
    block->setObjectName(QStringLiteral("PreviewTags"));
    auto *layout = sectionColumn(block, 8);
    const QStringList tags = m_store.parts().tags.allTags(m_item);
    if (!tags.isEmpty()) {
        // The block lists the item's full set of tags, and each chip is told whether its tag is
        // among those added by hand.
        const QSet<QString> manual = m_store.parts().tags.tags(m_item.id);
        auto *scroll = new QScrollArea(block);
        scroll->setFrameShape(QFrame::NoFrame);
        // Both scroll bars are hidden, so a long line of tags can run past the edge without a bar
        // covering the chips.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *chips = new QWidget(scroll);
        chips->setAutoFillBackground(false);
        auto *row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const QFont font = previewFont(10.5, QFont::DemiBold);
        for (const QString &tag : tags) {
            auto *chip = new ThemedWidgets::TagChip(tag, manual.contains(tag), font, chips);
            connect(chip, &ThemedWidgets::TagChip::searchRequested, this, &VeskPreview::searchTag);
            connect(chip, &ThemedWidgets::TagChip::removeRequested, this, &VeskPreview::removeTag);
            row->addWidget(chip);
        }
        row->addStretch(1);
        scroll->setWidget(chips);
        scroll->setWidgetResizable(true);
        // A scroll area does not take its height from its content by itself. Without this the
        // single line of chips would get a scroll area's usual height and leave a gap below it.
        scroll->setFixedHeight(chips->sizeHint().height());
        layout->addWidget(scroll);
    }
    // The one lasting row moves into the new block. Its font and icon size are set here because it
    // was made before any change of text size, and it has to be shown again because a change of
    // parent hides a widget.
    m_addTagRow->setParent(block);
    layout->addWidget(m_addTagRow);
    m_tagField->setFont(previewFont(11.5, QFont::Medium));
    m_addTagButton->setIconSize(QSize(int(13 * textSizeFactor()), int(13 * textSizeFactor())));
    m_addTagRow->show();
    return block;
}

// Called once, from the constructor. Colours are left blank at first and filled in by
// colourAddTagRow, which a later palette change also uses.
ThemedWidgets::RoundedPanel *VeskPreview::makeAddTagRow()
{
    auto *row = new ThemedWidgets::RoundedPanel(9, QColor(), QColor());
    row->setObjectName(QStringLiteral("PreviewAddTagRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 7, 10, 7);
    layout->setSpacing(7);
    m_addTagSymbol = ThemedWidgets::symbolLabel(QStringLiteral("number"), 11, QColor(), row);
    layout->addWidget(m_addTagSymbol);
    m_tagField = new QLineEdit(row);
    m_tagField->setObjectName(QStringLiteral("PreviewTagField"));
    m_tagField->setPlaceholderText(QStringLiteral("Add tag \u2014 e.g. yosemite"));
    m_tagField->setFrame(false);
    m_tagField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    layout->addWidget(m_tagField, 1);
    m_addTagButton = new QToolButton(row);
    m_addTagButton->setObjectName(QStringLiteral("PreviewAddTagButton"));
    m_addTagButton->setAutoRaise(true);
    m_addTagButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_addTagButton->setToolTip(QStringLiteral("Add tag to this memory"));
    layout->addWidget(m_addTagButton);
    // Return follows the same rule as the button: with nothing but blanks in the field, it does
    // nothing.
    connect(m_tagField, &QLineEdit::returnPressed, this, [this] {
        if (m_addTagButton->isEnabled())
            addTag();
    });
    connect(m_addTagButton, &QAbstractButton::clicked, this, &VeskPreview::addTag);
    connect(m_tagField, &QLineEdit::textChanged, this, &VeskPreview::updateAddTagButton);
    // Needed before the call below, which reaches the row through this member and not through the
    // local pointer.
    m_addTagRow = row;
    colourAddTagRow();
    updateAddTagButton();
    return row;
}

void VeskPreview::colourAddTagRow()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    m_addTagRow->setColours(NolvarisTheme::withOpacity(theme.primary, 0.03),
                            NolvarisTheme::withOpacity(theme.primary, 0.07));
    // The label holds a finished picture, which does not recolour itself, so it is drawn again in
    // the theme's colour and at the screen's pixel ratio.
    m_addTagSymbol->setPixmap(
        Artwork::symbol(QStringLiteral("number"), 11, theme.tertiary, m_addTagSymbol->devicePixelRatioF()));
    m_addTagButton->setIcon(Artwork::symbolIcon(QStringLiteral("plus.circle.fill"), 16, theme.accent));
    // Moved between columns while a palette change is still being handed down, the field would keep the
    // old scheme's text colours.
    m_tagField->setPalette(theme.palette());
}

void VeskPreview::updateAddTagButton()
{
    // Blanks alone do not count as a tag, so "   " leaves the button disabled.
    m_addTagButton->setEnabled(!CaptureText::trimmed(m_tagField->text()).isEmpty());
}

void VeskPreview::addTag()
{
    // When the store does not take the tag, the typed text stays in the field for correction.
    // Clearing the field after a success also disables the button, through textChanged.
    if (m_store.addManualTag(m_tagField->text(), m_item)) {
        m_tagField->clear();
        rebuild();
    }
}

// Reached from a chip's own signal. The rebuild takes that chip out of the column but leaves its
// deletion to the event loop, so returning into the chip is still possible.
void VeskPreview::removeTag(const QString &tag)
{
    m_store.removeManualTag(tag, m_item);
    rebuild();
}

void VeskPreview::searchTag(const QString &tag)
{
    m_store.searchTag(tag);
}

QWidget *VeskPreview::makeNotesBlock()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *block = new ThemedWidgets::RoundedPanel(12, NolvarisTheme::withOpacity(theme.primary, 0.035), Qt::transparent,
                                                  m_column);
    block->setObjectName(QStringLiteral("PreviewNotes"));
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Notes"), previewFont(12, QFont::DemiBold), theme.secondary, block));
    header->addStretch(1);
    auto *edit = new NolvarisButton(QStringLiteral("Edit"), QStringLiteral("pencil"), NolvarisButton::Style::borderless,
                                    NolvarisButton::Size::small, block);
    edit->setObjectName(QStringLiteral("PreviewNotesEditButton"));
    edit->setToolTip(QStringLiteral("Edit notes for this memory"));
    connect(edit, &QAbstractButton::clicked, this, &VeskPreview::showNotesEditor);
    header->addWidget(edit);
    layout->addLayout(header);
    // The header with its edit button is there in each case; only the body differs. A note is
    // shown without the blanks around it, while the stored note keeps them.
    switch (preview::notesBody(m_item.note, m_item.text)) {
    case preview::NotesBody::placeholder: {
        auto *placeholder = ThemedWidgets::textLabel(QStringLiteral("Add a note\u2026"), previewFont(12),
                                                     theme.tertiary, block);
        placeholder->setObjectName(QStringLiteral("PreviewNotesBody"));
        layout->addWidget(placeholder);
        break;
    }
    case preview::NotesBody::none:
        break;
    case preview::NotesBody::note: {
        auto *body = new ThemedWidgets::FittedText(CaptureText::trimmed(m_item.note), previewFont(13), theme.primary,
                                                   block);
        body->setObjectName(QStringLiteral("PreviewNotesBody"));
        layout->addWidget(body);
        break;
    }
    }
    return block;
}

QWidget *VeskPreview::makeKindContent()
{
    // Kept as a member because makePlayerContent and takeMediaPlayer read it to tell a video from
    // a sound, so it has to be set before they are called.
    m_shownContent = preview::kindContent(m_item);
    switch (m_shownContent) {
    case KindContent::none:
        return nullptr;
    case KindContent::photoNote:
        // An installed factory supplies the section, with the column as its parent; without one a
        // simple panel with a symbol and the title takes its place. The activity case below works
        // the same way.
        if (const auto &factory = extensions().photoNotePreview)
            return factory(m_item, textSizeFactor(), m_column);
        return makeStandInContent(QStringLiteral("doc.richtext"));
    case KindContent::activity:
        if (const auto &factory = extensions().activityPreview)
            return factory(m_item, m_column);
        return makeStandInContent(QStringLiteral("figure.walk.motion"));
    case KindContent::video:
        return makePlayerContent(QStringLiteral("Video"));
    case KindContent::image:
        return makeImageContent();
    case KindContent::audio:
        return makePlayerContent(QStringLiteral("Audio"));
    case KindContent::text:
        return makeTextContent();
    case KindContent::link:
        return makeLinkContent();
    case KindContent::file:
        return makeFileContent();
    }
    return nullptr;
}

// Gives the builders a section with a common object name and hands back its layout as well, so
// that they can fill it directly.
std::pair<QWidget *, QVBoxLayout *> VeskPreview::makeContentSection(int spacing)
{
    auto *widget = new QWidget(m_column);
    widget->setObjectName(QStringLiteral("PreviewContent"));
    return {widget, sectionColumn(widget, spacing)};
}

QLabel *VeskPreview::makeSectionHeader(const QString &text, QWidget *parent)
{
    auto *label = ThemedWidgets::textLabel(text, previewFont(12, QFont::DemiBold), NolvarisTheme::of(this).tertiary,
                                           parent);
    label->setObjectName(QStringLiteral("PreviewSectionHeader"));
    return label;
}

QWidget *VeskPreview::makeStoredCopy(const QString &path, QWidget *parent)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("PreviewStoredCopy"));
    auto *layout = sectionColumn(block, 3);
    layout->addWidget(ThemedWidgets::textLabel(QStringLiteral("Stored copy"), previewFont(11, QFont::DemiBold),
                                               theme.tertiary, block));
    auto *shown = new ThemedWidgets::FittedText(path, NolvarisFonts::mono(10.5), theme.secondary, block, 2);
    shown->setObjectName(QStringLiteral("PreviewStoredPath"));
    // Shortening in the middle keeps both the start of the path and the file name at its end
    // readable.
    shown->setShortenedInTheMiddle(true);
    layout->addWidget(shown);
    return block;
}

NolvarisButton *VeskPreview::makeOpenButton(const QString &title, const QString &path, QWidget *parent, bool withHelp)
{
    auto *button = new NolvarisButton(title, QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, parent);
    button->setObjectName(QStringLiteral("PreviewOpenOriginal"));
    if (withHelp)
        button->setToolTip(QStringLiteral("View the original in a separate NOLVARIS window"));
    // The path is copied into the connection, so the button opens the file it was made for even if
    // m_item changes before the click.
    connect(button, &QAbstractButton::clicked, this, [this, path] { openOriginal(path); });
    return button;
}

// A stand-in for a phone preview that a later part of the pane supplies: its symbol and the memory's title.
QWidget *VeskPreview::makeStandInContent(const QString &symbol)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto [widget, layout] = makeContentSection(10);
    auto *panel = new ThemedWidgets::RoundedPanel(12, NolvarisTheme::withOpacity(theme.primary, 0.025),
                                                  NolvarisTheme::withOpacity(theme.primary, 0.06), widget);
    panel->setObjectName(QStringLiteral("PreviewStandIn"));
    panel->setMinimumHeight(160);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(16, 16, 16, 16);
    panelLayout->setSpacing(8);
    // Equal stretches above and below keep the symbol and the title centred in a panel that is at
    // least 160 high.
    panelLayout->addStretch(1);
    panelLayout->addWidget(ThemedWidgets::symbolLabel(symbol, 30, theme.secondary, panel), 0, Qt::AlignHCenter);
    auto *name = ThemedWidgets::textLabel(m_item.displayTitle(), previewFont(12), theme.secondary, panel);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    panelLayout->addWidget(name);
    panelLayout->addStretch(1);
    layout->addWidget(panel);
    return widget;
}

// A stored movie or sound: its player, the stored copy and "Open Original".
QWidget *VeskPreview::makePlayerContent(const QString &title)
{
    // Read without a check: kindContent has to answer video or audio only for an item that has a
    // path.
    const QString path = *m_item.filePath;
    auto [widget, layout] = makeContentSection(12);
    layout->addWidget(makeSectionHeader(title, widget));
    // This may return the player that was already running, so its position and sound carry over
    // into the new section.
    layout->addWidget(takeMediaPlayer(path, widget));
    if (m_shownContent == KindContent::video) {
        layout->addWidget(momentControls(path, widget));
        // The text is taken from m_videoMomentStatus, which belongs to the pane. The result of a
        // save therefore stays visible after a rebuild, and while it is empty the label takes no
        // room.
        m_momentStatus = ThemedWidgets::textLabel(m_videoMomentStatus, NolvarisFonts::ui(11, QFont::Medium),
                                                  NolvarisTheme::of(this).secondary, widget);
        m_momentStatus->setObjectName(QStringLiteral("PreviewMomentStatus"));
        m_momentStatus->setWordWrap(true);
        m_momentStatus->setVisible(!m_videoMomentStatus.isEmpty());
        layout->addWidget(m_momentStatus);
    }
    layout->addWidget(makeStoredCopy(path, widget));
    layout->addWidget(makeOpenButton(QStringLiteral("Open Original"), path, widget, true), 0, Qt::AlignLeft);
    return widget;
}

QWidget *VeskPreview::makeImageContent()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto [widget, layout] = makeContentSection(10);
    layout->addWidget(makeSectionHeader(QStringLiteral("Preview"), widget));
    auto *picture = new FullImageOrCached(m_item, widget);
    // 420 is the height used until the picture has answered, the same as the fitter's own starting
    // value, so nothing jumps while it loads.
    QWidget *box = framedView(picture, 420, theme, widget);
    box->setObjectName(QStringLiteral("PreviewPictureBox"));
    // Not stored anywhere, because it makes itself a child of the box.
    new PreviewPictureFit(box, picture);
    layout->addWidget(box);
    // A picture can be shown from the item without a stored file, but there is then no original to
    // open and the button is left out.
    if (m_item.filePath) {
        const QString path = *m_item.filePath;
        auto *open = new NolvarisButton(QStringLiteral("Open Original"), QStringLiteral("arrow.up.right.square"),
                                        NolvarisButton::Style::prominent, NolvarisButton::Size::small, widget);
        open->setObjectName(QStringLiteral("PreviewOpenOriginal"));
        open->setToolTip(QStringLiteral("View the original in a separate NOLVARIS window"));
        connect(open, &QAbstractButton::clicked, this, [this, path] { openOriginal(path); });
        layout->addSpacing(2);
        layout->addWidget(open, 0, Qt::AlignLeft);
    }
    // In a narrow pane the second label moves below the first.
    auto *badges = new ThemedWidgets::FlowRow(12, 4, widget);
    badges->setObjectName(QStringLiteral("PreviewIndexBadges"));
    const QFont font = previewFont(11);
    const double symbolSide = QFontMetrics(font).height() * 0.9;
    for (const auto &[symbol, text] : {std::pair{QStringLiteral("text.viewfinder"), QStringLiteral("Text indexed")},
                                       std::pair{QStringLiteral("eye"), QStringLiteral("Visual subjects indexed")}}) {
        auto *badge = new QWidget(badges);
        auto *pair = new QHBoxLayout(badge);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(5);
        pair->addWidget(ThemedWidgets::symbolLabel(symbol, symbolSide, theme.secondary, badge));
        pair->addWidget(new ThemedWidgets::ElidedLabel(text, font, theme.secondary, badge), 1);
        badges->addWidget(badge);
    }
    layout->addWidget(badges);
    return widget;
}

QWidget *VeskPreview::makeTextContent()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto [widget, layout] = makeContentSection(8);
    layout->addWidget(makeSectionHeader(preview::textSectionHeader(m_item), widget));
    const QColor fill = NolvarisTheme::withOpacity(theme.primary, 0.022);
    const QColor stroke = NolvarisTheme::withOpacity(theme.primary, 0.05);
    // A note with stored rich text gets the read view, otherwise the plain text is shown in a
    // panel of its own, empty if there is none.
    if (m_shownRichText) {
        // Created on the first need and reused afterwards, so the connection is made once per
        // view. A ticked box is written to the store under the id m_item has at that time; the
        // change signals that come back find the view already up to date and leave it alone.
        if (!m_readView) {
            m_readView = new VeskRichTextReadView(this);
            m_readView->setObjectName(QStringLiteral("PreviewRichText"));
            connect(m_readView, &VeskRichTextReadView::rtfChanged, this,
                    [this](const QByteArray &rtf, const ChecklistToggle &toggle) {
                        m_store.saveChecklistToggle(m_item.id, rtf, toggle);
                    });
        }
        VeskRichTextReadView *view = m_readView;
        // Filled before it is framed, because the frame connects to the document's layout and
        // measures the text.
        view->setRtfData(*m_shownRichText, textSizeFactor());
        // exchange() takes the saved place and resets it to 0, so the position is used for this
        // rebuild only and not for a different one later.
        if (const int kept = std::exchange(m_keptReadScroll, 0); kept > 0) {
            // Back where it was, and again as the view takes its height, until the reader scrolls: a tick
            // of a box keeps the place.
            QScrollBar *bar = view->textView()->verticalScrollBar();
            // The view may not have its final height or range yet, and the bar limits the value.
            // With 240 saved and a range that ends at 180, it first stops at 180; when the range
            // grows to 500, the connection below sets 240.
            bar->setValue(kept);
            // This object exists only as the owner of the connection. actionTriggered comes from
            // the user's scrolling and not from setValue, so the first real scroll deletes it and
            // the place is no longer forced back.
            auto *keeping = new QObject(bar);
            connect(bar, &QScrollBar::rangeChanged, keeping, [bar, kept] { bar->setValue(kept); });
            connect(bar, &QScrollBar::actionTriggered, keeping, &QObject::deleteLater);
        }
        layout->addWidget(new PreviewReadViewFrame(view, fill, stroke, widget));
        // rebuild() hid the view when it parked it, so it has to be shown explicitly.
        view->show();
    } else {
        auto *panel = new ThemedWidgets::RoundedPanel(12, fill, stroke, widget);
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(12, 12, 12, 12);
        auto *body = new ThemedWidgets::FittedText(m_item.text.value_or(QString()), previewFont(14), theme.primary,
                                                   panel);
        body->setObjectName(QStringLiteral("PreviewPlainText"));
        panelLayout->addWidget(body);
        layout->addWidget(panel);
    }
    return widget;
}

QWidget *VeskPreview::makeLinkContent()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Needs an item with an address, which kindContent must ensure before it answers link. The
    // copy is shared by the text and the button, so what is opened is what is shown.
    const QString address = *m_item.urlString;
    auto [widget, layout] = makeContentSection(10);
    layout->addWidget(makeSectionHeader(QStringLiteral("Destination"), widget));
    auto *panel = new ThemedWidgets::RoundedPanel(11, NolvarisTheme::withOpacity(theme.primary, 0.022), Qt::transparent,
                                                  widget);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(11, 11, 11, 11);
    auto *text = new ThemedWidgets::FittedText(address, NolvarisFonts::mono(12 * textSizeFactor()), theme.secondary,
                                               panel);
    text->setObjectName(QStringLiteral("PreviewLinkAddress"));
    panelLayout->addWidget(text);
    layout->addWidget(panel);
    auto *open = new NolvarisButton(QStringLiteral("Open Link"), QString(), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::regular, widget);
    open->setObjectName(QStringLiteral("PreviewOpenLink"));
    connect(open, &QAbstractButton::clicked, this, [this, address] { openLink(address); });
    layout->addWidget(open, 0, Qt::AlignLeft);
    return widget;
}

QWidget *VeskPreview::makeFileContent()
{
    // As with the player, the path must be present for this kind.
    const QString path = *m_item.filePath;
    auto [widget, layout] = makeContentSection(10);
    layout->addWidget(makeSectionHeader(QStringLiteral("Preview"), widget));
    layout->addWidget(framedView(new QuickLookThumb(path, widget), 220, NolvarisTheme::of(this), widget));
    layout->addWidget(makeStoredCopy(path, widget));
    layout->addWidget(makeOpenButton(QStringLiteral("Open File"), path, widget, false), 0, Qt::AlignLeft);
    return widget;
}

QWidget *VeskPreview::takeMediaPlayer(const QString &path, QWidget *parent)
{
    // The current player is kept only if it plays the same path and is of the right type. A change
    // of title alone therefore does not interrupt playback, while a new path or a switch from
    // sound to video replaces it.
    const bool video = m_shownContent == KindContent::video;
    const bool kept = m_playerBlock && m_playerPath == path
        && (video ? qobject_cast<VeskVideoPlayer *>(m_playerView.data()) != nullptr
                  : qobject_cast<VeskAudioPlayer *>(m_playerView.data()) != nullptr);
    if (!kept) {
        // Deleted at once and not later, so the old view is gone before a new one is given the
        // pane's video controller, which they would otherwise share for a while.
        delete m_playerBlock;
        const QUrl url = QUrl::fromLocalFile(path);
        if (video) {
            auto *player = new VeskVideoPlayer(url, m_videoPlayerController);
            m_playerView = player;
            // For a video the block is the frame around the player; for a sound the player is its
            // own block. m_playerView keeps the player in both cases, as the type checks need it.
            m_playerBlock = new PreviewPlayerFrame(player, parent);
        } else {
            // The title is shown as stored.
            auto *player = new VeskAudioPlayer(url, m_item.title, parent);
            m_playerView = player;
            m_playerBlock = player;
        }
        m_playerPath = path;
    }
    // A change of parent hides a widget, even when it was visible before, hence the show() that
    // follows. The audio view's flag is cleared after that, so that hiding it later pauses it
    // again.
    m_playerBlock->setParent(parent);
    m_playerBlock->show();
    if (auto *audio = qobject_cast<VeskAudioPlayer *>(m_playerView.data())) {
        // A kept player still has the title from when it was made, and the item may have been
        // renamed since.
        audio->setTitle(m_item.title);
        audio->setKeptWhileMoving(false);
    }
    return m_playerBlock;
}

QWidget *VeskPreview::momentControls(const QString &path, QWidget *parent)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *block = new QWidget(parent);
    block->setObjectName(QStringLiteral("PreviewMomentControls"));
    auto *column = sectionColumn(block, 7);
    // One row while it fits; in a narrow pane the length picker moves to a line of its own.
    auto *row = new ThemedWidgets::FlowRow(10, 7, block);
    row->setObjectName(QStringLiteral("PreviewMomentRow"));
    // Created without a title: refreshMomentControls, called at the end, fills in the text, the
    // selected length and the explanation, so that the wording is decided in one place.
    m_momentSaveButton = new NolvarisButton(QString(), QStringLiteral("scissors"), NolvarisButton::Style::prominent,
                                            NolvarisButton::Size::small, block);
    m_momentSaveButton->setObjectName(QStringLiteral("PreviewSaveMoment"));
    m_momentSaveButton->setToolTip(QStringLiteral("Save a centered clip around the current playhead."));
    connect(m_momentSaveButton, &QAbstractButton::clicked, this, [this, path] { saveMomentAroundPlayhead(path); });
    row->addWidget(m_momentSaveButton);
    m_momentPlayhead = ThemedWidgets::textLabel(preview::momentPlayheadText(m_videoPlayerController->currentTime()),
                                                NolvarisFonts::ui(11), theme.secondary, block);
    m_momentPlayhead->setObjectName(QStringLiteral("PreviewMomentPlayhead"));
    row->addWidget(m_momentPlayhead);
    QStringList titles;
    // A choice of 10 is labelled "10s". The order of the labels has to match the list, because the
    // picker reports only an index.
    for (const int seconds : preview::momentDurationChoices())
        titles << QStringLiteral("%1s").arg(seconds);
    m_momentPicker = new ThemedWidgets::SegmentedPicker(titles, NolvarisFonts::ui(11), block);
    m_momentPicker->setObjectName(QStringLiteral("PreviewMomentLength"));
    m_momentPicker->setAccessibleName(QStringLiteral("Moment length"));
    m_momentPicker->setToolTip(QStringLiteral("Moment length"));
    // value() answers 0 for an index outside the list, and chooseMomentDuration ignores anything
    // that is not above zero.
    connect(m_momentPicker, &ThemedWidgets::SegmentedPicker::chosen, this,
            [this](int index) { chooseMomentDuration(preview::momentDurationChoices().value(index)); });
    row->addWidget(m_momentPicker, true);
    column->addWidget(row);
    m_momentExplanation = ThemedWidgets::textLabel(QString(), previewFont(11), theme.tertiary, block);
    m_momentExplanation->setObjectName(QStringLiteral("PreviewMomentExplanation"));
    m_momentExplanation->setWordWrap(true);
    column->addWidget(m_momentExplanation);
    refreshMomentControls();
    return block;
}

// Called after the controls are built, when the length setting changes and at both ends of a save.
// The checks are needed because a save can end while the pane shows no video.
void VeskPreview::refreshMomentControls()
{
    const int duration = preview::storedMomentDuration(m_defaults);
    if (m_momentSaveButton) {
        m_momentSaveButton->setText(preview::saveMomentTitle(duration, m_isSavingVideoMoment));
        // While a clip is being saved the button and the picker are both disabled, so the length
        // named in the status stays the one being saved.
        m_momentSaveButton->setEnabled(!m_isSavingVideoMoment);
        m_momentSaveButton->updateGeometry();
    }
    if (m_momentPicker) {
        // A stored length that is not among the choices gives an index of -1 and not that of a
        // neighbour.
        m_momentPicker->setCurrentIndex(int(preview::momentDurationChoices().indexOf(duration)));
        m_momentPicker->setEnabled(!m_isSavingVideoMoment);
    }
    if (m_momentExplanation)
        m_momentExplanation->setText(preview::momentExplanation(duration));
    if (m_momentStatus) {
        m_momentStatus->setText(m_videoMomentStatus);
        m_momentStatus->setVisible(!m_videoMomentStatus.isEmpty());
    }
}

void VeskPreview::chooseMomentDuration(int duration)
{
    // The setting is only written here; the controls change when the settings report it.
    if (m_isSavingVideoMoment || duration <= 0)
        return;
    m_defaults.setInteger(preview::momentDurationKey, duration);
}

void VeskPreview::saveMomentAroundPlayhead(const QString &path)
{
    // One save at a time: the flag is set below and released when the save ends, however it ends.
    if (m_isSavingVideoMoment)
        return;
    const int duration = preview::storedMomentDuration(m_defaults);
    // The position is read now, on the click, so a video that plays on does not move the clip.
    // With a length of 15 seconds and the playhead at 20, half is 7.5 and the request covers 12.5
    // to 27.5.
    const double centre = m_videoPlayerController->currentTime();
    const double half = duration * 0.5;
    m_isSavingVideoMoment = true;
    m_videoMomentStatus = preview::momentSavingStatus(duration);
    refreshMomentControls();

    // Carries the result from the worker to the continuation: a path after a success, an error
    // text after a failure, and the other one empty. The continuation decides by the error text.
    struct Exported
    {
        QString path;
        QString error;
    };
    // The save runs to its end even when the pane goes away meanwhile.
    QPointer<VeskPreview> pane(this);
    // The store can also disappear before the clip is ready, so it is watched just like the pane.
    // The item is copied because m_item may have changed by then.
    QPointer<VeskStore> store(&m_store);
    const VeskItem source = m_item;
    Async::run(
        Pool::Shared, &m_store,
        [path, centre, half] {
            // Runs on a worker and therefore uses nothing but its own copies. The export's error
            // is turned into text here, so that it travels back as a value and not as an
            // exception.
            try {
                return Exported{VeskVideoMomentExporter::exportMomentNow(path, centre, half, half), QString()};
            } catch (const VeskVideoMomentExportError &error) {
                return Exported{QString(), error.description()};
            }
        },
        [pane, store, source, centre](Exported exported) {
            // The common end of a save. It does nothing when the pane is gone; otherwise it must
            // be reached on each path, or the flag would stay set and the button would remain
            // disabled.
            const auto finished = [pane](const QString &status) {
                if (!pane)
                    return;
                pane->m_videoMomentStatus = status;
                pane->m_isSavingVideoMoment = false;
                pane->refreshMomentControls();
                Q_EMIT pane->videoMomentSaveFinished();
            };
            if (!exported.error.isEmpty()) {
                finished(preview::momentFailedStatus(exported.error));
                return;
            }
            // A clip was exported but there is no library left to file it in, so the temporary
            // file is removed here, as nothing further on would do it.
            if (!store) {
                QFile::remove(exported.path);
                finished(preview::momentNotFiledStatus);
                return;
            }
            // The store copies the clip into the library away from the GUI thread; the temporary file goes
            // once it has, or has given up.
            const QString clip = exported.path;
            // The application object is the context, not the pane, so the clean-up runs on the
            // main thread even if the pane has been closed. The clip may be deleted only after the
            // store's future has finished, because the store copies from it.
            store->saveVideoMoment(clip, source, centre)
                .then(QCoreApplication::instance(), [finished, clip, centre](const std::optional<VeskItem> &filed) {
                    QFile::remove(clip);
                    finished(filed ? preview::momentSavedStatus(centre) : preview::momentNotFiledStatus);
                })
                .onCanceled([finished, clip] {
                    QFile::remove(clip);
                    finished(preview::momentNotFiledStatus);
                });
        });
}

QWidget *VeskPreview::makeDatesRow()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *row = new QWidget(m_column);
    row->setObjectName(QStringLiteral("PreviewDates"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(20);
    // Adds one labelled date to the row. Top alignment keeps the labels level when only one of the
    // dates breaks into two lines.
    const auto column = [&](const QString &label, const QDateTime &date) {
        auto *block = new QWidget(row);
        block->setObjectName(QStringLiteral("PreviewDate"));
        auto *blockLayout = sectionColumn(block, 3);
        blockLayout->addWidget(
            ThemedWidgets::textLabel(label, previewFont(11, QFont::DemiBold), theme.secondary, block));
        auto *when = new DateLabel(date, block);
        when->setObjectName(QStringLiteral("PreviewDateText"));
        when->setFont(previewFont(12));
        NolvarisTheme::setTextColour(when, NolvarisTheme::withOpacity(theme.primary, 0.78));
        blockLayout->addWidget(when);
        layout->addWidget(block, 0, Qt::AlignTop);
    };
    // When the thing was made, by the card's rule: the managed copy's own birth is the import, not that.
    const std::optional<QDateTime> made = VeskCardDates(m_item).captureDate();
    // With a known capture date, that date is "Created" and the day of import is "Remembered".
    // Without one the import date stands in as "Created" and the second column is left out, since
    // it would repeat the same date.
    column(QStringLiteral("Created"), made.value_or(m_item.createdAt));
    if (made)
        column(QStringLiteral("Remembered"), m_item.createdAt);
    layout->addStretch(1);
    return row;
}

void VeskPreview::copyFileToPasteboard(const QString &path)
{
    auto *data = new QMimeData();
    // The file goes on the clipboard as a local URL, not as its contents, so the path has to stay
    // valid until it is pasted. The clipboard takes ownership of the data object, here and in the
    // two methods below.
    data->setUrls({QUrl::fromLocalFile(path)});
    QGuiApplication::clipboard()->setMimeData(data);
}

void VeskPreview::copyStringToPasteboard(const QString &text)
{
    auto *data = new QMimeData();
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

void VeskPreview::copyImageToPasteboard(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that a photo taken sideways is not pasted
    // sideways.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    // A file that cannot be read leaves the clipboard as it was, instead of replacing its content
    // with nothing.
    if (image.isNull())
        return;
    auto *data = new QMimeData();
    data->setImageData(image);
    QGuiApplication::clipboard()->setMimeData(data);
}

void VeskPreview::chooseTextSize(const QString &value)
{
    // Nothing is redrawn here; the constructor's handler for the settings rebuilds the column when
    // the change is reported.
    m_defaults.setString(preview::textSizeKey, value);
}

void VeskPreview::openLink(const QString &address)
{
    // Strict mode rejects a malformed address instead of repairing it, so such a link does nothing
    // when clicked.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return;
    // Only web and mail addresses leave the application.
    Workspace::openLink(url);
}

void VeskPreview::openOriginal(const QString &path)
{
    // The callback may be empty, and calling an empty std::function would throw.
    if (m_openOriginal)
        m_openOriginal(path);
}

void VeskPreview::saveInlineRichText(const QByteArray &rtf)
{
    m_store.updateRichText(rtf, m_item.id);
}

void VeskPreview::presentSheet(QDialog *sheet)
{
    // A closed sheet deletes itself, and the guarded pointers to it become null. The show methods
    // depend on that: their first check would otherwise prevent a sheet from being opened a second
    // time.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() returns at once, so the results of a sheet arrive through its signals or callbacks
    // and not as a return value.
    sheet->open();
}

void VeskPreview::showBringBackPicker()
{
    // A picker that is already open is left alone, so repeated choices of the menu entry do not
    // stack up windows. The other show methods start the same way.
    if (m_bringBackPicker)
        return;
    // The picker gets the date as stored now to start from. Its two callbacks read m_item when
    // they are called, and the result reaches the column through bringBackChanged.
    m_bringBackPicker = new VeskBringBackPicker(
        m_item, bringBackDate(), [this](const QDateTime &date) { m_store.setBringBack(m_item, date); },
        [this] { m_store.cancelBringBack(m_item); }, m_store.clock().now(), this);
    presentSheet(m_bringBackPicker);
}

void VeskPreview::showEditSheet()
{
    if (m_editSheet)
        return;
    // The rich text comes straight from the store and not from m_shownRichText, with the plain
    // text passed along for a note that has no rich version.
    std::unique_ptr<QTextDocument> text =
        VeskRichTextSupport::displayAttributedString(m_store.richText(m_item.id), m_item.text.value_or(QString()));
    // The sheet works with the pane's own controller, and this is how saveMemoryEdit later finds
    // the text view that holds the edited text.
    m_editSheet = new PreviewEditMemorySheet(m_item.title, std::move(text), m_editRichTextController,
                                             textSizeFactor(), this);
    connect(m_editSheet, &PreviewEditMemorySheet::saveRequested, this, &VeskPreview::saveMemoryEdit);
    presentSheet(m_editSheet);
}

void VeskPreview::saveMemoryEdit()
{
    if (!m_editSheet)
        return;
    // Without a text view the plain text is empty and there is no rich text. Both versions are
    // taken from the same document, so they describe the same state of the note.
    QTextEdit *textView = m_editRichTextController->textView();
    const QString plainText = textView ? textView->toPlainText() : QString();
    const std::optional<QByteArray> rtf =
        textView ? VeskRichTextSupport::rtfDataAsStyled(*textView->document()) : std::nullopt;
    // The sheet closes only after the store has accepted the name and the text; the column then
    // follows through the store's signals.
    if (m_store.saveRichTextEdit(m_item.id, m_editSheet->nameField()->text(), plainText, rtf)) {
        m_editSheet->accept();
        return;
    }
    // Nothing was changed; the user's text stays in the sheet.
    m_editSheet->showSaveError(QStringLiteral("NOLVARIS could not save the changes to this memory."));
}

void VeskPreview::showNotesEditor()
{
    if (m_notesSheet)
        return;
    // The editor starts from the stored note, with the blanks that the column does not show.
    m_notesDraft = m_item.note;
    m_activityTitleDraft = m_item.title;
    m_notesSheet = new PreviewNotesSheet(m_notesDraft, this);
    connect(m_notesSheet, &PreviewNotesSheet::saveRequested, this, &VeskPreview::saveNotes);
    presentSheet(m_notesSheet);
}

void VeskPreview::saveNotes()
{
    if (!m_notesSheet)
        return;
    // The draft is copied out of the sheet first, since accepting closes the sheet and so deletes
    // it. If the save fails, the sheet stays open with the text in it.
    m_notesDraft = m_notesSheet->draft();
    if (preview::saveNotes(m_store, m_item.id, m_notesDraft))
        m_notesSheet->accept();
}

void VeskPreview::showImageEditor()
{
    if (m_imageEditor)
        return;
    // The editor hands back encoded bytes and a file extension, and receives a future, so it can
    // wait for the outcome without blocking the window.
    m_imageEditor = makeImageEditorSheet(
        m_item, [this](const QByteArray &bytes, const QString &extension) { return saveEditedImage(bytes, extension); },
        this);
    presentSheet(m_imageEditor);
}

QFuture<bool> VeskPreview::saveEditedImage(const QByteArray &bytes, const QString &fileExtension)
{
    // True means that the store returned an item for the edited picture. The continuation uses
    // only its argument, so it needs neither the pane nor a particular thread.
    return m_store.saveEditedImage(bytes, m_item, fileExtension).then([](const std::optional<VeskItem> &saved) {
        return saved.has_value();
    });
}
