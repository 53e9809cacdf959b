/*
 * Runs the image editing dialog. The controls, the crop overlay and the markup sheet change one
 * settings value and one markup list, and stateChanged then carries that state back to the
 * controls and the canvas and restarts the timer for the edited size. Decoding, encoding for the
 * size and rendering the markup base run on a shared pool, and future watchers bring their results
 * to the GUI thread. The full-size picture feeds the encoder, while the canvas and the markup
 * sheet work from a smaller copy. Saving encodes the current edit, or reuses a matching encoding,
 * and hands the bytes to the callback given at construction.
 */
#include "editing/views/VeskImageEditor.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "ui/NolvarisPrompts.h"
#include "editing/views/EditorParts.h"
#include "platform/Async.h"
#include "ui/ThemedWidgets.h"
#include "ui/SlimScrollBars.h"
#include "editing/views/VeskCropOverlay.h"
#include "editing/views/VeskMarkupEditor.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Longest side of the display copy in pixels: a 4000 x 3000 picture is shown from a 1600 x 1200
// copy.
constexpr int kEditorDisplaySide = 1600;
// QSlider holds integers, so each range is cut into this many steps: 0.001 a step for brightness,
// 0.002 for saturation.
constexpr int kEditorSliderSteps = 1000;
constexpr double kEditorCanvasMargin = 28;
// An em dash, shown where a size would stand when there is no file, no picture or no encoding.
const QString kEditorNoValue = QString(QChar(0x2014));
// The height a window manager's title bar and border take at most.
constexpr int kEditorFrameAllowance = 48;

// Uses decimal units with one decimal, so 1,500,000 bytes read as 1.5 MB in an English locale.
QString editorByteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

// The picture as the editor opens it, decoded off the GUI thread: upright at full size for the save
// and the "Edited" size, and a display-sized copy for the canvas.
VeskImageEditor::EditorPicture VeskImageEditor::loadPicture(const std::optional<QString> &filePath)
{
    // When loading fails, `upright` stays empty and `display` stays null; pictureLoaded tells the
    // two cases apart by `upright`.
    EditorPicture picture{editing::loadUpright(filePath), QImage()};
    // Only scales down: 3000 x 1000 becomes 1600 x 533, while a picture within the limit on both
    // sides shares its pixels with the full-size image.
    if (const std::optional<QImage> &source = picture.upright)
        picture.display = source->width() > kEditorDisplaySide || source->height() > kEditorDisplaySide
                              ? source->scaled(kEditorDisplaySide, kEditorDisplaySide, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation)
                              : *source;
    return picture;
}

// Shows the adjusted picture before the crop, the applied markup inside the crop rectangle and the
// crop overlay over it. Paints from a display-sized copy, kept while flip, turns and colour stand;
// shows only its background until the picture is in.
class ImageEditorCanvas : public QWidget
{
public:
    explicit ImageEditorCanvas(QWidget *parent)
        : QWidget(parent)
        , m_overlay(new VeskCropOverlay(this))
    {
        setObjectName(QStringLiteral("ImageEditorCanvas"));
        setMinimumSize(200, 200);
        // Hidden until setPicture receives a picture, so there are no handles to drag over an
        // empty canvas.
        m_overlay->hide();
    }

    VeskCropOverlay *overlay() const { return m_overlay; }

    // The display copy of a picture of `sourceSize` pixels, or none when it could not be loaded.
    void setPicture(const std::optional<QImage> &display, const QSize &sourceSize)
    {
        // Cleared on failure too: that is how paintEvent tells "still loading", which shows the
        // background alone, from "could not be loaded".
        m_loading = false;
        // An empty m_shown makes the next show() render even if the settings are unchanged. The
        // caller must follow with show(), as nothing is rendered or repainted here.
        m_shown.reset();
        if (display) {
            m_display = *display;
            m_fitted = QImage();
            // The full-size dimensions, not those of the display copy, because the markup
            // conversion and the frame are worked out from the source size.
            m_sourceSize = sourceSize;
            m_overlay->show();
        }
    }

    // Hides QWidget::show() for callers that hold an ImageEditorCanvas pointer; the widget itself
    // becomes visible along with its dialog.
    void show(const editing::ImageEditSettings &settings, const QList<VeskMarkupElement> &sourceMarkup)
    {
        // The crop is left out on purpose: it only moves the overlay's rectangle, so dragging a
        // handle does not recompute the pixels. Turns are compared in normalised form, so two
        // counts for the same orientation cause no new render.
        const bool pictureChanged = !m_shown || m_shownSettings.flippedHorizontally != settings.flippedHorizontally
                                    || editing::normalizedTurns(m_shownSettings.quarterTurns)
                                           != editing::normalizedTurns(settings.quarterTurns)
                                    || m_shownSettings.brightness != settings.brightness
                                    || m_shownSettings.contrast != settings.contrast
                                    || m_shownSettings.saturation != settings.saturation;
        // Stored before rendering, since renderShown and layOut read the settings from this field.
        m_shownSettings = settings;
        if (pictureChanged && !m_display.isNull())
            renderShown();
        // Applied markup is kept relative to the source, so it is converted again on each change
        // to follow the crop, flip and turns.
        m_markup = editing::markupOnRendered(sourceMarkup, settings, m_sourceSize);
        // Values a drag has just reported come back here through stateChanged, which keeps the
        // overlay and the settings equal. The order must match the members of CropInsets.
        m_overlay->setInsets({settings.cropLeft, settings.cropRight, settings.cropTop, settings.cropBottom});
        layOut();
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Renders again only when the canvas needs more pixels than the fitted copy has. A
        // shrinking canvas keeps the larger copy and lets the painter scale it down, and once the
        // copy has the display copy's full size no resize renders again.
        if (m_shown && !m_display.isNull() && fittedSide() > std::max(m_fitted.width(), m_fitted.height()))
            renderShown();
        layOut();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const NolvarisTheme theme = NolvarisTheme::of(this);
        painter.fillRect(rect(), theme.underPageBackground);
        if (m_loading)
            return;
        // After a failed load m_display stays null, so show() never fills m_shown and the message
        // below is painted.
        if (!m_shown || m_shown->isNull()) {
            const QPixmap symbol = Artwork::symbol(QStringLiteral("photo.badge.exclamationmark"), 34, theme.secondary,
                                                  devicePixelRatioF());
            const QFont font = NolvarisFonts::ui(13, QFont::DemiBold);
            const QString text = QStringLiteral("This image could not be loaded.");
            const int textHeight = QFontMetrics(font).height();
            // Centres symbol, gap and text as one block: at height 400 with a 16 pixel text line,
            // the symbol starts at 170 and the text at 214.
            const double top = (height() - 34 - 10 - textHeight) / 2.0;
            if (!symbol.isNull())
                painter.drawPixmap(QPointF((width() - 34) / 2.0, top), symbol);
            painter.setFont(font);
            painter.setPen(theme.primary);
            painter.drawText(QRectF(0, top + 44, width(), textHeight), Qt::AlignHCenter | Qt::AlignTop, text);
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);
        // The frame comes from the source's proportions, so the image lands in the same place
        // whatever resolution it was rendered at.
        painter.drawImage(m_frame, *m_shown);
        if (!m_markup.isEmpty()) {
            // The markup is relative to the cropped result, so the crop's corner becomes the
            // origin and its size the scale. The clip must be set before the translation, as it is
            // given in canvas coordinates.
            const QRectF crop = m_overlay->cropRect();
            painter.save();
            painter.setClipRect(crop);
            painter.translate(crop.topLeft());
            for (const VeskMarkupElement &element : m_markup)
                editing::drawMarkup(painter, element, crop.size());
            painter.restore();
        }
    }

private:
    // The longest side in device pixels the picture can take on the canvas, at most the display copy's.
    int fittedSide() const
    {
        // Counts device pixels: an 800 x 600 canvas at a ratio of 1.5 asks for 1200. Rounding up
        // avoids falling a pixel short at fractional ratios.
        const int canvasSide = int(std::ceil(std::max(width(), height()) * devicePixelRatioF()));
        return std::min(canvasSide, std::max(m_display.width(), m_display.height()));
    }

    // Adjusts only as many pixels as the canvas shows; the copy grows when the canvas does.
    void renderShown()
    {
        const int side = fittedSide();
        // The fitted copy is kept while only colour, flip or turns change, so a slider move costs
        // no rescale. When it has to grow it is made from m_display again, not from the smaller
        // copy, which has already lost detail.
        if (m_fitted.isNull() || std::max(m_fitted.width(), m_fitted.height()) < side)
            m_fitted = side >= std::max(m_display.width(), m_display.height())
                           ? m_display
                           : m_display.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Starts from the untouched fitted copy each time, so adjustments replace one another
        // instead of adding up.
        m_shown = editing::colourAdjusted(
            editing::orientedImage(m_fitted, m_shownSettings.flippedHorizontally, m_shownSettings.quarterTurns),
            m_shownSettings);
    }

    // Places the picture and passes its frame to the overlay. The overlay covers the whole canvas,
    // so one frame in one coordinate system serves both.
    void layOut()
    {
        m_overlay->setGeometry(rect());
        // No picture yet, so there are no proportions to fit.
        if (m_sourceSize.isEmpty())
            return;
        // An odd number of quarter turns swaps the sides: 4000 x 3000 is laid out as 3000 x 4000.
        const QSize oriented = editing::normalizedTurns(m_shownSettings.quarterTurns) % 2 == 1
                                   ? m_sourceSize.transposed()
                                   : m_sourceSize;
        m_frame = editing::fittedImageFrame(QSizeF(oriented), QSizeF(size()), kEditorCanvasMargin);
        m_overlay->setImageFrame(m_frame);
    }

    VeskCropOverlay *m_overlay;
    // True until the first setPicture call, whether that brings a picture or a failure.
    bool m_loading = true;
    QImage m_display;
    // The display copy scaled to the canvas's needs, before flip, turns and colour.
    QImage m_fitted;
    QSize m_sourceSize;
    // The fitted copy with flip, turns and colour applied but not the crop; empty means the next
    // show() has to render.
    std::optional<QImage> m_shown;
    // The settings last passed to show(), against which the next call decides whether to render.
    editing::ImageEditSettings m_shownSettings;
    // Already converted to the cropped, turned result, ready to draw inside the crop rectangle.
    QList<VeskMarkupElement> m_markup;
    // Where the whole uncropped picture lies, in canvas coordinates.
    QRectF m_frame;
};

VeskImageEditor::VeskImageEditor(const VeskItem &item, ImageEditorSave onSave, QWidget *parent)
    : QDialog(parent)
    , m_item(item)
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("ImageEditorSheet"));
    setWindowTitle(QStringLiteral("Edit Image"));
    setMinimumSize(920, 620);
    m_sizeTimer = new QTimer(this);
    m_sizeTimer->setSingleShot(true);
    // Each change restarts the single-shot timer, so a slider drag leads to one encoding once it
    // has rested for 250 ms, not one per step.
    m_sizeTimer->setInterval(250);
    connect(m_sizeTimer, &QTimer::timeout, this, &VeskImageEditor::refreshEditedSize);
    // Runs for the future the watcher holds now; setting a newer one drops pending notices of the
    // older, so an outdated size does not overwrite a later one.
    connect(&m_sizeWatcher, &QFutureWatcher<EditedEncoding>::finished, this, [this] {
        const EditedEncoding done = m_sizeWatcher.result();
        m_editedSizeText = done.encoded ? editorByteCount(done.encoded->bytes.size()) : kEditorNoValue;
        if (m_editedSize)
            m_editedSize->setText(m_editedSizeText);
    });

    // Must be set before makeInspector, which copies it into the new label.
    m_editedSizeText = kEditorNoValue;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = makeHeader();
    column->addWidget(m_header);
    m_headerDivider = editing::editorDivider(Qt::Horizontal, this);
    column->addWidget(m_headerDivider);
    auto *working = new QHBoxLayout();
    working->setSpacing(0);
    m_canvas = new ImageEditorCanvas(this);
    working->addWidget(m_canvas, 1);
    working->addWidget(editing::editorDivider(Qt::Vertical, this));
    m_inspector = makeInspector();
    working->addWidget(m_inspector);
    column->addLayout(working, 1);

    // A drag on the overlay enters the settings here, and takes the same route as the other
    // controls from then on.
    connect(m_canvas->overlay(), &VeskCropOverlay::insetsChanged, this, [this](const editing::CropInsets &insets) {
        m_settings.cropLeft = insets.left;
        m_settings.cropRight = insets.right;
        m_settings.cropTop = insets.top;
        m_settings.cropBottom = insets.bottom;
        stateChanged();
    });
    // Needs the canvas and both panels to exist. It gives the sliders their first positions and
    // texts; without a source yet, Save and Markup stay off.
    stateChanged();
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    resize(screen ? openingSize(screen->availableGeometry()) : QSize(1100, 720));
    // The watchers are connected before a future is set, so a quick result is not missed. The job
    // captures a copy of the path and uses no member of the dialog.
    connect(&m_pictureWatcher, &QFutureWatcher<EditorPicture>::finished, this, &VeskImageEditor::pictureLoaded);
    connect(&m_markupBaseWatcher, &QFutureWatcher<QImage>::finished, this, &VeskImageEditor::presentMarkup);
    m_pictureWatcher.setFuture(Async::submit(Pool::Shared, [path = m_item.filePath] { return loadPicture(path); }));
}

VeskImageEditor::~VeskImageEditor()
{
    // Disconnecting first keeps a late result from calling into a dialog that is being destroyed.
    // Waiting then blocks until the watched work has ended.
    m_pictureWatcher.disconnect(this);
    m_pictureWatcher.waitForFinished();
    m_sizeWatcher.disconnect(this);
    m_sizeWatcher.waitForFinished();
    m_markupBaseWatcher.disconnect(this);
    m_markupBaseWatcher.waitForFinished();
}

QSize VeskImageEditor::openingSize(const QRect &available) const
{
    // Tall enough for the whole inspector, down to its closing caption, where the screen allows; room
    // is left for the window's frame.
    QWidget *body = m_inspector->widget();
    // The scroll bar's width is taken off because the captions wrap: a narrower column makes the
    // body taller.
    const int bodyWidth = m_inspector->width() - m_inspector->verticalScrollBar()->sizeHint().width();
    const int inspector = body->hasHeightForWidth() ? body->heightForWidth(bodyWidth) : body->sizeHint().height();
    const int wanted = m_header->sizeHint().height() + m_headerDivider->sizeHint().height() + inspector;
    const QSize room = available.size() - QSize(0, kEditorFrameAllowance);
    // The order settles conflicts: the screen limits the wish, and the minimum size wins over
    // both. With 900 wanted, an available 1920 x 1080 gives 1100 x 900 and 1366 x 768 gives 1100 x
    // 720, while 800 x 600 still gives 920 x 620.
    return QSize(1100, std::max(720, wanted)).boundedTo(room).expandedTo(minimumSize());
}

void VeskImageEditor::pictureLoaded()
{
    // This can be reached twice for one load, directly from waitForPicture and later through the
    // watcher's signal; the second call ends here.
    if (!m_pictureLoading)
        return;
    m_pictureLoading = false;
    const EditorPicture picture = m_pictureWatcher.result();
    m_source = picture.upright;
    m_display = picture.display;
    // Passing no image on failure ends the canvas's loading state and brings up its message.
    m_canvas->setPicture(m_source ? std::optional<QImage>(picture.display) : std::nullopt,
                         m_source ? m_source->size() : QSize());
    stateChanged();
    // stateChanged has just started the timer. It is stopped only afterwards, so the first size is
    // computed at once and not a second time 250 ms later.
    m_sizeTimer->stop();
    refreshEditedSize();
}

// Blocks the GUI thread until decoding ends. The finished signal needs the event loop, so
// pictureLoaded is called directly to have m_source set on return.
void VeskImageEditor::waitForPicture()
{
    if (!m_pictureLoading)
        return;
    m_pictureWatcher.waitForFinished();
    pictureLoaded();
}

QWidget *VeskImageEditor::makeHeader()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Edit Image"), NolvarisFonts::sheetTitle(), theme.primary, header));
    titles->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("The original stays untouched. Saving creates a new memory."),
                                 NolvarisFonts::ui(10), theme.secondary, header));
    row->addLayout(titles);
    row->addStretch(1);
    auto *markupButton = new NolvarisButton(QStringLiteral("Markup"), QStringLiteral("pencil.tip.crop.circle"),
                                            NolvarisButton::Style::bordered, NolvarisButton::Size::regular, header);
    markupButton->setObjectName(QStringLiteral("MarkupButton"));
    // No source exists while the header is built, so this button and Save start disabled;
    // stateChanged turns them on once the picture is in.
    markupButton->setEnabled(m_source.has_value());
    connect(markupButton, &QAbstractButton::clicked, this, &VeskImageEditor::openMarkup);
    m_markupButton = markupButton;
    row->addWidget(markupButton);
    auto *cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                      NolvarisButton::Size::regular, header);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_saveButton = new NolvarisButton(QStringLiteral("Save Edited Version"), QStringLiteral("square.and.arrow.down"),
                                      NolvarisButton::Style::prominent, NolvarisButton::Size::regular, header);
    m_saveButton->setObjectName(QStringLiteral("SaveEditedVersionButton"));
    m_saveButton->setEnabled(m_source.has_value());
    connect(m_saveButton, &QAbstractButton::clicked, this, &VeskImageEditor::saveEditedVersion);
    row->addWidget(m_saveButton);
    return header;
}

QScrollArea *VeskImageEditor::makeInspector()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ImageEditorInspector"));
    scroll->setFixedWidth(270);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Permanently visible, so the width left for wrapped text is constant and openingSize can
    // subtract the bar without knowing whether scrolling is needed.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SlimScrollBars::apply(scroll);
    // Makes the body follow the viewport's width, which the wrapped captions rely on.
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(20);

    // Adds a titled block to the column and returns its layout for the caller to fill.
    const auto section = [&](const QString &title) {
        auto *box = new QVBoxLayout();
        box->setSpacing(10);
        box->addWidget(ThemedWidgets::textLabel(title, NolvarisFonts::ui(13, QFont::DemiBold), theme.primary, body));
        column->addLayout(box);
        return box;
    };
    const auto caption = [&](const QString &text) {
        QLabel *label = ThemedWidgets::textLabel(text, NolvarisFonts::ui(10), theme.secondary, body);
        label->setWordWrap(true);
        return label;
    };

    QVBoxLayout *sizes = section(QStringLiteral("File Size"));
    // Returns the value label so that the caller can name it and, for the edited size, keep it for
    // later updates.
    const auto sizeRow = [&](const QString &label, const QString &value) {
        auto *row = new QHBoxLayout();
        row->addWidget(ThemedWidgets::textLabel(label, NolvarisFonts::ui(10), theme.secondary, body));
        row->addStretch(1);
        QLabel *valueLabel = ThemedWidgets::textLabel(value, NolvarisFonts::mono(13, QFont::DemiBold), theme.primary,
                                                      body);
        row->addWidget(valueLabel);
        sizes->addLayout(row);
        return valueLabel;
    };
    // Read once while building; only the edited size below changes while the dialog is open.
    sizeRow(QStringLiteral("Original"), sourceFileSizeText())->setObjectName(QStringLiteral("OriginalSize"));
    m_editedSize = sizeRow(QStringLiteral("Edited"), m_editedSizeText);
    m_editedSize->setObjectName(QStringLiteral("EditedSize"));

    QVBoxLayout *orientation = section(QStringLiteral("Orientation"));
    auto *turns = new QHBoxLayout();
    turns->setSpacing(8);
    auto *left = new NolvarisButton(QStringLiteral("Left"), QStringLiteral("rotate.left"),
                                    NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
    left->setObjectName(QStringLiteral("TurnLeftButton"));
    connect(left, &QAbstractButton::clicked, this, &VeskImageEditor::turnLeft);
    auto *right = new NolvarisButton(QStringLiteral("Right"), QStringLiteral("rotate.right"),
                                     NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
    right->setObjectName(QStringLiteral("TurnRightButton"));
    connect(right, &QAbstractButton::clicked, this, &VeskImageEditor::turnRight);
    turns->addWidget(left);
    turns->addWidget(right);
    turns->addStretch(1);
    orientation->addLayout(turns);
    m_flip = new QCheckBox(QStringLiteral("Flip Horizontally"), body);
    m_flip->setObjectName(QStringLiteral("FlipToggle"));
    const QString flipSymbol = QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right");
    m_flip->setIcon(Artwork::symbolIcon(flipSymbol, 16, theme.primary));
    // Fires for setChecked as well as for clicks, which is why stateChanged blocks signals when it
    // updates the box.
    connect(m_flip, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.flippedHorizontally = on;
        stateChanged();
    });
    orientation->addWidget(m_flip);

    QVBoxLayout *crop = section(QStringLiteral("Crop"));
    crop->addWidget(caption(QStringLiteral(
        "Use the four corners or four edge handles for complete crop control. Drag inside to reposition.")));
    auto *resetCropButton = new NolvarisButton(QStringLiteral("Reset Crop"), QString(), NolvarisButton::Style::bordered,
                                               NolvarisButton::Size::small, body);
    resetCropButton->setObjectName(QStringLiteral("ResetCropButton"));
    connect(resetCropButton, &QAbstractButton::clicked, this, &VeskImageEditor::resetCrop);
    m_resetCrop = resetCropButton;
    auto *resetCropRow = new QHBoxLayout();
    resetCropRow->addWidget(resetCropButton);
    resetCropRow->addStretch(1);
    crop->addLayout(resetCropRow);

    QVBoxLayout *light = section(QStringLiteral("Light"));
    // Arguments are minimum, maximum, neutral value and the field to edit. All three neutral
    // values fall on step 500, the middle of the slider.
    light->addWidget(adjustmentGroup(QStringLiteral("Brightness"), -0.5, 0.5, 0, &editing::ImageEditSettings::brightness));
    light->addWidget(adjustmentGroup(QStringLiteral("Contrast"), 0.5, 1.5, 1, &editing::ImageEditSettings::contrast));
    QVBoxLayout *colour = section(QStringLiteral("Color"));
    colour->addWidget(adjustmentGroup(QStringLiteral("Saturation"), 0, 2, 1, &editing::ImageEditSettings::saturation));

    column->addWidget(editing::editorDivider(Qt::Horizontal, body));
    auto *resetAllButton = new NolvarisButton(QStringLiteral("Reset All"), QStringLiteral("arrow.counterclockwise"),
                                              NolvarisButton::Style::bordered, NolvarisButton::Size::regular, body);
    resetAllButton->setObjectName(QStringLiteral("ResetAllButton"));
    connect(resetAllButton, &QAbstractButton::clicked, this, &VeskImageEditor::resetAll);
    auto *resetAllRow = new QHBoxLayout();
    resetAllRow->addWidget(resetAllButton);
    resetAllRow->addStretch(1);
    column->addLayout(resetAllRow);
    QLabel *note = caption(QStringLiteral(
        "Edits apply only to the new derived version. The source Vesk and its original file remain unchanged."));
    note->setObjectName(QStringLiteral("InspectorNote"));
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

// Builds one labelled slider with its reset link. The member pointer names the setting to edit, so
// the same code serves brightness, contrast and saturation.
QWidget *VeskImageEditor::adjustmentGroup(const QString &name, double minimum, double maximum, double neutral,
                                          double editing::ImageEditSettings::*field)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *group = new QWidget(this);
    group->setObjectName(name + QStringLiteral("Adjustment"));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout();
    header->addWidget(ThemedWidgets::textLabel(name, NolvarisFonts::ui(10, QFont::DemiBold), theme.primary, group));
    header->addStretch(1);
    QLabel *value = ThemedWidgets::textLabel(QString(), NolvarisFonts::mono(10), theme.secondary, group);
    value->setObjectName(QStringLiteral("AdjustmentValue"));
    header->addWidget(value);
    column->addLayout(header);
    auto *slider = new QSlider(Qt::Horizontal, group);
    slider->setObjectName(QStringLiteral("AdjustmentSlider"));
    ThemedWidgets::passWheelUnlessFocused(slider);
    slider->setRange(0, kEditorSliderSteps);
    column->addWidget(slider);
    auto *reset = new QPushButton(QStringLiteral("Reset"), group);
    reset->setObjectName(QStringLiteral("AdjustmentReset"));
    reset->setFlat(true);
    // A push button in a dialog would otherwise take Return wherever the keyboard is.
    reset->setAutoDefault(false);
    // A text link on the sliders' leading edge, without a bezel's padding.
    reset->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 1px 0px; text-align: left; }"));
    reset->setFont(NolvarisFonts::ui(9));
    QPalette palette = reset->palette();
    palette.setColor(QPalette::ButtonText, theme.secondary);
    reset->setPalette(palette);
    reset->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(reset);

    // Carries the setting to the label and slider, the reverse of the valueChanged handler: a
    // saturation of 1.3 in 0 to 2 gives position 650.
    const auto refresh = [this, value, slider, minimum, maximum, field] {
        const double current = m_settings.*field;
        value->setText(QLocale().toString(current, 'f', 2));
        const int position = int(std::lround((current - minimum) / (maximum - minimum) * kEditorSliderSteps));
        if (slider->value() != position) {
            // Without the blocker, setValue would write the rounded step back over the setting: a
            // brightness of 0.12345 sits at position 623 and would turn into 0.123.
            const QSignalBlocker blocker(slider);
            slider->setValue(position);
        }
    };
    // stateChanged runs this list, so a reset or setSettings moves the sliders too.
    m_sliderRefreshers.append(refresh);
    connect(slider, &QSlider::valueChanged, this, [this, minimum, maximum, field](int position) {
        // Position 250 in contrast's 0.5 to 1.5 gives 0.75. The range is a double, so the division
        // keeps its fraction.
        m_settings.*field = minimum + (maximum - minimum) * position / kEditorSliderSteps;
        stateChanged();
    });
    connect(reset, &QAbstractButton::clicked, this, [this, neutral, field] {
        m_settings.*field = neutral;
        stateChanged();
    });
    return group;
}

void VeskImageEditor::setSettings(const editing::ImageEditSettings &settings)
{
    m_settings = settings;
    stateChanged();
}

// Takes markup placed on the rendered picture and ties it to the source using the current
// settings, so that later crops and turns carry it along.
void VeskImageEditor::applyMarkup(const QList<VeskMarkupElement> &renderedMarkup)
{
    // The conversion needs the source's pixel size, so a load still under way is finished first.
    waitForPicture();
    m_appliedMarkup = m_source ? editing::markupAnchoredToSource(renderedMarkup, m_settings, m_source->size())
                               : renderedMarkup;
    stateChanged();
}

// A copy of path, settings and markup, independent of later changes; saveEditedVersion compares
// such copies to see whether an encoding is still current.
editing::ImageEdit VeskImageEditor::currentEdit() const
{
    return editing::ImageEdit{m_item.filePath, m_settings, m_appliedMarkup};
}

// The one place that brings the controls, canvas and size timer in line with the state. Code that
// changes the settings or the applied markup must call it afterwards.
void VeskImageEditor::stateChanged()
{
    for (const auto &refresh : m_sliderRefreshers)
        refresh();
    if (m_flip && m_flip->isChecked() != m_settings.flippedHorizontally) {
        // Setting the box would otherwise emit toggled and call this method again from within
        // itself.
        const QSignalBlocker blocker(m_flip);
        m_flip->setChecked(m_settings.flippedHorizontally);
    }
    if (m_resetCrop)
        m_resetCrop->setEnabled(m_settings.hasCrop());
    if (m_saveButton)
        m_saveButton->setEnabled(m_source.has_value() && !m_isSaving);
    // Off while a markup base is being rendered or a sheet is open, so a second one cannot be
    // started from the button.
    if (m_markupButton)
        m_markupButton->setEnabled(m_source.has_value() && !m_markupBaseWatcher.isRunning() && !m_markupSheet);
    m_canvas->show(m_settings, m_appliedMarkup);
    // Starting a running timer restarts its interval, which puts off the encoding until changes
    // pause.
    if (m_source)
        m_sizeTimer->start();
}

void VeskImageEditor::refreshEditedSize()
{
    if (!m_source) {
        m_editedSizeText = kEditorNoValue;
        if (m_editedSize)
            m_editedSize->setText(m_editedSizeText);
        return;
    }
    // The worker gets its own copies, so the settings may go on changing meanwhile. QImage shares
    // its pixels, which makes its copy cheap.
    const editing::ImageEdit edit = currentEdit();
    const QImage source = *m_source;
    m_sizeWatcher.setFuture(Async::submit(Pool::Shared, [edit, source] {
        // The edit travels with its encoding so that saving can check which state the bytes belong
        // to. The pointer refers to the image held by the lambda itself.
        return EditedEncoding{edit, editing::encodedResult(edit, &source)};
    }));
}

// Blocks until the size text matches the current state.
void VeskImageEditor::waitForEditedSize()
{
    waitForPicture();
    // A running timer means the latest change has no encoding yet, so it is started now instead of
    // after the delay.
    if (m_sizeTimer->isActive()) {
        m_sizeTimer->stop();
        refreshEditedSize();
    }
    m_sizeWatcher.waitForFinished();
    // Waiting ends the work but does not run the finished handler; that arrives as a posted event
    // and has to be delivered before the label changes.
    QCoreApplication::sendPostedEvents(&m_sizeWatcher);
    QCoreApplication::processEvents();
}

QString VeskImageEditor::sourceFileSizeText() const
{
    if (!m_item.filePath)
        return kEditorNoValue;
    // A missing file or a folder gives the dash, just as an item without a path does.
    const QFileInfo info(*m_item.filePath);
    if (!info.isFile())
        return kEditorNoValue;
    return editorByteCount(info.size());
}

void VeskImageEditor::saveEditedVersion()
{
    // Ignores a second request while the first write is still unanswered.
    if (m_isSaving)
        return;
    waitForPicture();
    const editing::ImageEdit edit = currentEdit();
    std::optional<editing::EncodedImage> encoded;
    if (m_source) {
        const QFuture<EditedEncoding> sized = m_sizeWatcher.future();
        // The checks come before result(), which would block on unfinished work and needs a result
        // to exist. The edit must match as well, since a change made after the encoding leaves old
        // bytes in the watcher.
        const bool settled = sized.isFinished() && sized.resultCount() > 0 && sized.result().edit == edit;
        // Without a matching encoding the full-size picture is encoded here, on the GUI thread.
        encoded = settled ? sized.result().encoded : editing::encodedResult(edit, &*m_source);
    }
    // An error returned here is shown at once; the outcome of the write itself comes later through
    // saveFinished.
    m_saveError = editing::saveEditedVersion(encoded, [this](const QByteArray &bytes, const QString &extension) {
        // The file is written away from the GUI thread: the sheet waits for the answer with its button off.
        m_isSaving = true;
        if (m_saveButton)
            m_saveButton->setEnabled(false);
        // With no callback a ready `false` stands in, so this case ends in the same error as a
        // failed write.
        QFuture<bool> saved = m_onSave ? m_onSave(bytes, extension) : QtFuture::makeReadyFuture(false);
        // The destructor does not wait for the write, so the dialog may be gone when the answer
        // comes. The continuations run in the application object's thread and check this pointer
        // first.
        QPointer<VeskImageEditor> editor(this);
        saved.then(QCoreApplication::instance(), [editor](bool done) {
                if (editor)
                    editor->saveFinished(done);
            })
            .onCanceled([editor] {
                // A cancelled write counts as failed; otherwise m_isSaving would stay set and the
                // button would stay off.
                if (editor)
                    editor->saveFinished(false);
            });
    });
    if (m_saveError)
        showSaveError();
}

void VeskImageEditor::saveFinished(bool saved)
{
    m_isSaving = false;
    // Turned on again so that a failed save can be retried with the edit intact.
    if (m_saveButton)
        m_saveButton->setEnabled(m_source.has_value());
    if (saved) {
        accept();
        return;
    }
    m_saveError = QString::fromUtf8(editing::kEditedSaveError);
    showSaveError();
}

// Needs m_saveError to hold a text, as it is dereferenced without a check; both callers see to
// that.
void VeskImageEditor::showSaveError()
{
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Could Not Save Edited Version"), *m_saveError,
                              QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("SaveErrorAlert"));
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->setWindowModality(Qt::WindowModal);
    // The error lasts as long as its alert and is forgotten when the alert closes.
    connect(m_alert, &QDialog::finished, this, [this] { m_saveError.reset(); });
    // open() returns at once, so no nested event loop runs inside the save path.
    m_alert->open();
}

void VeskImageEditor::openMarkup()
{
    // Repeats the button's conditions for calls that do not come from the button.
    if (!m_source || m_markupBaseWatcher.isRunning() || m_markupSheet)
        return;
    // The markup editor only shows the picture: its display-sized copy carries the same fractions.
    const QImage display = m_display;
    // The base is rendered with the current crop, turns and colour, so the user draws on the
    // picture as it would be saved.
    const editing::ImageEditSettings settings = m_settings;
    m_markupBaseWatcher.setFuture(Async::submit(Pool::Shared, [display, settings] {
        return editing::renderedFrom(display, settings);
    }));
    // Called after the job is set, so the Markup button's check of the watcher takes it into
    // account.
    stateChanged();
}

void VeskImageEditor::waitForMarkup()
{
    // The sheet is already up, so there is nothing to wait for.
    if (!m_markupBaseWatcher.isRunning() && m_markupSheet)
        return;
    m_markupBaseWatcher.waitForFinished();
    // Delivers the watcher's finished event, which runs presentMarkup and opens the sheet before
    // this returns.
    QCoreApplication::sendPostedEvents(&m_markupBaseWatcher);
    QCoreApplication::processEvents();
}

void VeskImageEditor::presentMarkup()
{
    if (m_markupSheet)
        return;
    const QImage base = m_markupBaseWatcher.result();
    QDialog *sheet = nullptr;
    // A base that could not be rendered gets a plain message dialog, which is then tracked and
    // closed like the real sheet.
    if (base.isNull()) {
        sheet = new QDialog(this);
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(30, 30, 30, 30);
        layout->addWidget(new QLabel(QStringLiteral("This image could not be prepared for markup."), sheet));
    } else {
        // The first callback does nothing; the second passes the drawn elements to applyMarkup,
        // which anchors them to the source.
        sheet = new VeskMarkupEditor(
            base, [] {}, [this](const QList<VeskMarkupElement> &elements) { applyMarkup(elements); }, this);
    }
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input to this dialog while the sheet is open, so the user cannot change the settings
    // between drawing and applying.
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, [this] {
        // Cleared before stateChanged, which reads it to decide whether Markup may be used again.
        m_markupSheet = nullptr;
        stateChanged();
    });
    // From here the open sheet, no longer the running job, keeps the Markup button off.
    m_markupSheet = sheet;
    sheet->open();
    stateChanged();
}

void VeskImageEditor::resetCrop()
{
    // Insets of zero on all sides mean the whole picture; flip, turns and colour keep their
    // values.
    m_settings.cropLeft = m_settings.cropRight = m_settings.cropTop = m_settings.cropBottom = 0;
    stateChanged();
}

void VeskImageEditor::resetAll()
{
    // Puts back the default settings, crop included. Applied markup is not part of them and stays.
    m_settings = editing::ImageEditSettings{};
    stateChanged();
}

// "Left" turns the picture counter-clockwise as seen and "Right" clockwise.
void VeskImageEditor::turnLeft()
{
    // The crop insets keep their values, so the rectangle stays at the same sides of the view
    // while the picture turns beneath it.
    m_settings.quarterTurns = editing::normalizedTurns(m_settings.quarterTurns + 1);
    stateChanged();
}

void VeskImageEditor::turnRight()
{
    // From zero this passes -1, so normalizedTurns has to accept negative counts. The canvas's
    // test for odd turns relies on a result that is not negative, since -1 % 2 is -1 in C++.
    m_settings.quarterTurns = editing::normalizedTurns(m_settings.quarterTurns - 1);
    stateChanged();
}

void VeskImageEditor::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own handling would reject the dialog on Escape and lose the edit, so keys the
    // helper claims are not passed on.
    if (!NolvarisPrompts::keepsSheetOpenOnEscape(event))
        QDialog::keyPressEvent(event);
}

// Only creates the dialog; the caller has to show it and, without a parent, also to delete it.
QDialog *makeImageEditorSheet(const VeskItem &item, ImageEditorSave onSave, QWidget *parent)
{
    return new VeskImageEditor(item, std::move(onSave), parent);
}
