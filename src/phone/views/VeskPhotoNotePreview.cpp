/*
 * Shows a photo note as a column: its text, a header with the number of attached photos, and an
 * entry for each picture that could be decoded. The constructor builds the column with a spinner
 * and starts one pool job that finds the photos and decodes them; its answer is stored and the
 * column built again. Entries are then added in batches tied to a build number, so a rebuild for a
 * new palette cuts off what is left of the earlier one. photosLoadFinished follows once the loaded
 * result stands complete, even when it holds no picture.
 */
#include "phone/views/VeskPhotoNotePreview.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "phone/views/ActivityMediaViews.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"
#include "ui/ThemedWidgets.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The width a note's photo is decoded at: about as wide as the pane grows.
constexpr int photoNoteDecodeWidth = 900;

// The picture as wide as the column, as high as its proportions make it, in rounded corners. It is
// scaled to its size on the pool; until then the entry shows without it.
class PhotoNotePicture : public QWidget
{
public:
    PhotoNotePicture(const QImage &image, QWidget *parent) : QWidget(parent), m_picture(this, 12)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_picture.setSource(image);
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounds up, so the picture is not cut by a fraction: 900 by 600 at a width of 320 gives 213.3
    // and so 214. An image without width, such as a null one, gets height 0 instead of a division
    // by zero.
    int heightForWidth(int width) const override
    {
        const QImage &image = m_picture.source();
        return image.width() > 0 ? int(std::ceil(double(width) * image.height() / image.width())) : 0;
    }
    QSize sizeHint() const override { return {320, heightForWidth(320)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        m_picture.draw(painter, size());
    }
    // Asked for as soon as the size is known, so the picture is usually ready by its first paint.
    void resizeEvent(QResizeEvent *) override { m_picture.prepare(size()); }

private:
    phone::ReadyPicture m_picture;
};

} // namespace

VeskPhotoNotePreview::VeskPhotoNotePreview(const VeskItem &item, double displayScale, QWidget *parent)
    : QWidget(parent), m_item(item), m_displayScale(displayScale)
{
    setObjectName(QStringLiteral("VeskPhotoNotePreview"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(14);
    rebuild();
    // The manifest and the pictures are read on the picture pool; a view that is gone by then takes nothing.
    const int width = int(photoNoteDecodeWidth * devicePixelRatioF());
    // The decoding width is worked out beforehand on the main thread, so the job uses only copied
    // values and not the widget: 900 points at a pixel ratio of 2 are decoded at 1800 pixels.
    Async::run(
        Pool::Pictures, this,
        [filePath = item.filePath, width] {
            const QStringList paths = VeskPhotoNoteManifest::photoURLs(filePath);
            QVector<Photo> photos;
            for (const QString &path : paths) {
                // Half the int range is in effect no limit on the height, so the width alone
                // decides how far a picture is scaled down.
                std::optional<ImageDecoding::Decoded> decoded = ImageDecoding::decode(
                    path, ImageDecoding::fittingInto(QSize(width, std::numeric_limits<int>::max() / 2)));
                // A file that cannot be decoded keeps its place with a null image; rebuild and
                // shownPhotoCount leave it out by that mark.
                photos.append({path, decoded ? decoded->image : QImage()});
            }
            return std::pair{paths, photos};
        },
        [this](const std::pair<QStringList, QVector<Photo>> &result) {
            m_photoURLs = result.first;
            m_photos = result.second;
            m_loaded = true;
            // Must be set before the rebuild, which may finish, and announce, within the call when
            // there is no entry to add.
            m_announceWhenBuilt = true;
            rebuild();
        });
}

// Uses the same test as rebuild does for its entries, but counts the loaded data, so the number is
// right even while entries are still being added.
int VeskPhotoNotePreview::shownPhotoCount() const
{
    return int(std::count_if(m_photos.begin(), m_photos.end(), [](const Photo &photo) { return !photo.image.isNull(); }));
}

// Colours are fixed when the widgets are made, hence the rebuild. The decoded pictures are kept
// and not read again.
void VeskPhotoNotePreview::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

void VeskPhotoNotePreview::rebuild()
{
    // Raised before the column is cleared, so a pending batch of the old build stops instead of
    // adding its entries to the new column.
    const quint64 build = ++m_buildGeneration;
    m_buildingEntries = false;
    phone::clearColumn(m_column);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // Sizes follow the display scale: 14 points at a scale of 1.5 become 21.
    const auto scaled = [this](double points, QFont::Weight weight = QFont::Normal) {
        return NolvarisFonts::ui(points * m_displayScale, weight);
    };
    m_column->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Contents"), scaled(12, QFont::DemiBold), theme.tertiary, this));

    auto *box = new ThemedWidgets::RoundedPanel(12, NolvarisTheme::withOpacity(theme.primary, 0.022), Qt::transparent,
                                                this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    auto *text = new ThemedWidgets::FittedText(m_item.text.value_or(QString()), scaled(14), theme.primary, box);
    text->setObjectName(QStringLiteral("PhotoNoteText"));
    boxLayout->addWidget(text);
    m_column->addWidget(box);

    auto *header = new QHBoxLayout();
    header->addWidget(
        ThemedWidgets::symbolLabel(QStringLiteral("paperclip"), 14 * m_displayScale, theme.primary, this));
    header->addWidget(
        ThemedWidgets::textLabel(QStringLiteral("Attached Photos"), scaled(14, QFont::DemiBold), theme.primary, this));
    header->addStretch(1);
    // Counts the paths found, including files that could not be decoded: with 3 paths and one
    // unreadable file it says 3 above two entries. Until the load is in, it says 0.
    auto *count = ThemedWidgets::textLabel(QString::number(m_photoURLs.size()),
                                           NolvarisFonts::mono(12 * m_displayScale), theme.secondary, this);
    count->setObjectName(QStringLiteral("PhotoNoteCount"));
    header->addWidget(count);
    auto *headerRow = new QWidget(this);
    headerRow->setLayout(header);
    header->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(headerRow);

    if (!m_loaded) {
        auto *spinner = new phone::ActivitySpinner(this);
        m_column->addWidget(spinner, 0, Qt::AlignLeft);
        // Leaves without entriesBuilt, as nothing is loaded that could be announced; the job's
        // answer builds the column again.
        return;
    }
    if (m_photoURLs.isEmpty()) {
        auto *empty = ThemedWidgets::textLabel(QStringLiteral("No photo attachments could be opened."), scaled(12),
                                               theme.secondary, this);
        empty->setObjectName(QStringLiteral("PhotoNoteEmpty"));
        empty->setWordWrap(true);
        m_column->addWidget(empty);
        // A note without photos has finished loading too, and whoever waits for the signal must
        // still get it.
        entriesBuilt();
        return;
    }
    // The entries come a few per turn; a later build drops what is left of this one.
    QVector<Photo> shown;
    std::copy_if(m_photos.begin(), m_photos.end(), std::back_inserter(shown),
                 [](const Photo &photo) { return !photo.image.isNull(); });
    if (shown.isEmpty()) {
        entriesBuilt();
        return;
    }
    m_buildingEntries = true;
    // The callback holds its own copy of the filtered list, so its indices stay valid whatever
    // happens to m_photos between turns.
    phone::buildInBatches(
        this, int(shown.size()), [this, build] { return build == m_buildGeneration; },
        [this, shown](int i) { addEntry(shown.at(i)); }, [this] { entriesBuilt(); });
}

// Clears the flag before emitting, so the load is announced once. If a palette change interrupts
// the entries, the flag stays set and the replacing build announces.
void VeskPhotoNotePreview::entriesBuilt()
{
    m_buildingEntries = false;
    if (std::exchange(m_announceWhenBuilt, false))
        Q_EMIT photosLoadFinished();
}

// Appends at the end of the column, so the photos keep their order only because the entries are
// added by rising index.
void VeskPhotoNotePreview::addEntry(const Photo &photo)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    auto *entry = new ThemedWidgets::RoundedPanel(14, NolvarisTheme::withOpacity(theme.primary, 0.025), Qt::transparent,
                                                  this);
    entry->setObjectName(QStringLiteral("PhotoNoteEntry"));
    auto *entryColumn = new QVBoxLayout(entry);
    entryColumn->setContentsMargins(10, 10, 10, 10);
    entryColumn->setSpacing(8);
    entryColumn->addWidget(new PhotoNotePicture(photo.image, entry));
    auto *row = new QHBoxLayout();
    auto *name = ThemedWidgets::textLabel(QFileInfo(photo.path).fileName(), NolvarisFonts::ui(10), theme.secondary,
                                          entry);
    // The name's own width is ignored, so a long file name cannot widen the pane; it gets what the
    // button leaves over.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
    auto *open = new NolvarisButton(QStringLiteral("Open Photo"), QString(), NolvarisButton::Style::bordered,
                                    NolvarisButton::Size::small, entry);
    open->setObjectName(QStringLiteral("PhotoNoteOpen"));
    // The path is copied, because `photo` refers into the batch's list, which may be gone when the
    // button is pressed.
    connect(open, &QAbstractButton::clicked, this, [path = photo.path] { phone::openPackageFile(path); });
    row->addWidget(open);
    entryColumn->addLayout(row);
    m_column->addWidget(entry);
}
