#pragma once
#include <QFuture>
#include "ui/NolvarisButton.h"
#include "preview/BringBackPresets.h"
#include "preview/PreviewRules.h"
#include "ui/ThemedWidgets.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class PreviewEditMemorySheet;
class PreviewNotesSheet;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class UserDefaults;
class VeskBringBackPicker;
class VeskRichTextController;
class VeskRichTextReadView;
class VeskStore;
class VeskVideoPlayerController;

// Views of the pane that other parts of the application supply later. An unset factory leaves the
// plain stand-in in place.
struct PreviewExtensions
{
    // The phone's note package and activity previews; `scale` is the text-size factor.
    std::function<QWidget *(const VeskItem &item, double scale, QWidget *parent)> photoNotePreview;
    std::function<QWidget *(const VeskItem &item, QWidget *parent)> activityPreview;
};

// The detail pane of the one selected memory: header row with the copy, text-size and bring-back
// menus and the edit buttons, title, bring-back badge, tags, notes, the content by kind and the
// dates, with the sheets that edit the memory. A new selection builds a new pane; while the same
// memory stays selected the pane follows the store's changes to it. Main thread only.
class VeskPreview : public QWidget
{
    Q_OBJECT
    // While edits from the phone are received: the banner above the title.
    Q_PROPERTY(bool isSyncPending READ isSyncPending WRITE setSyncPending)
public:
    using OpenOriginal = std::function<void(const QString &path)>;

    VeskPreview(VeskStore &store, const VeskItem &item, bool isSyncPending, OpenOriginal openOriginal,
                QWidget *parent = nullptr);
    ~VeskPreview() override;

    static PreviewExtensions &extensions();

    const VeskItem &item() const { return m_item; }
    bool isSyncPending() const { return m_isSyncPending; }
    void setSyncPending(bool pending);
    // The system font at `size` times the text-size factor; the setting is read at each call.
    QFont previewFont(double size, QFont::Weight weight = QFont::Normal) const;
    double textSizeFactor() const;
    preview::KindContent shownContent() const { return m_shownContent; }
    // Follows the inline movie player; the moment controls read its playhead.
    VeskVideoPlayerController *videoPlayerController() const { return m_videoPlayerController; }
    // The inline player of the stored movie or sound; kept while the pane redraws the same file.
    QWidget *mediaPlayer() const { return m_playerView; }

    // Video moments
    // Exports the moment around the playhead off the GUI thread and files it as a new memory.
    void saveMomentAroundPlayhead(const QString &path);
    bool isSavingVideoMoment() const { return m_isSavingVideoMoment; }
    QString videoMomentStatus() const { return m_videoMomentStatus; }
    NolvarisButton *momentSaveButton() const { return m_momentSaveButton; }
    ThemedWidgets::SegmentedPicker *momentLengthPicker() const { return m_momentPicker; }

    // Header row
    QToolButton *copyMenuButton() const { return m_copyButton; }
    QMenu *copyMenu() const { return m_copyMenu; }
    QToolButton *textSizeMenuButton() const { return m_textSizeButton; }
    QMenu *textSizeMenu() const { return m_textSizeMenu; }
    NolvarisButton *bringBackButton() const { return m_bringBackButton; }
    // The bring-back menu as it is built when it opens.
    QMenu *bringBackMenu();
    NolvarisButton *editButton() const { return m_editButton; }
    NolvarisButton *imageButton() const { return m_imageButton; }
    QLineEdit *tagField() const { return m_tagField; }

    void copyFileToPasteboard(const QString &path);
    void copyStringToPasteboard(const QString &text);
    void copyImageToPasteboard(const QString &path);
    void chooseTextSize(const QString &value);
    void chooseBringBackPreset(preview::BringBackPreset preset);
    void cancelBringBack();
    void openLink(const QString &address);
    void openOriginal(const QString &path);
    void saveInlineRichText(const QByteArray &rtf);

    // Tags
    // Adds the field's text as a manual tag; the field empties when the store took it.
    void addTag();
    void removeTag(const QString &tag);
    void searchTag(const QString &tag);

    // Sheets
    void showBringBackPicker();
    void showEditSheet();
    void saveMemoryEdit();
    void showNotesEditor();
    void saveNotes();
    void showImageEditor();
    QFuture<bool> saveEditedImage(const QByteArray &bytes, const QString &fileExtension);
    VeskBringBackPicker *bringBackPicker() const { return m_bringBackPicker; }
    PreviewEditMemorySheet *editSheet() const { return m_editSheet; }
    PreviewNotesSheet *notesSheet() const { return m_notesSheet; }
    QDialog *imageEditor() const { return m_imageEditor; }
    VeskRichTextController *editRichTextController() const { return m_editRichTextController; }

    // Builds the column again from the memory and the store.
    void rebuild();

Q_SIGNALS:
    // A moment save has finished, whatever its outcome.
    void videoMomentSaveFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void itemsChanged();
    void richTextChanged();
    bool noteViewShowsStoredNote() const;
    void bringBackChanged();
    std::optional<QDateTime> bringBackDate() const;
    void presentSheet(QDialog *sheet);

    QWidget *makeHeaderRow();
    QWidget *makeSyncBanner();
    QWidget *makeBringBackBadge(const QDateTime &date);
    QWidget *makeTagsBlock();
    ThemedWidgets::RoundedPanel *makeAddTagRow();
    // The add-tag row outlives the column's rebuilds, so it takes a new scheme's colours itself.
    void colourAddTagRow();
    QWidget *makeNotesBlock();
    // The memory's own content, one builder a kind, and the pieces the kinds share.
    QWidget *makeKindContent();
    QWidget *makeStandInContent(const QString &symbol);
    QWidget *makePlayerContent(const QString &title);
    QWidget *makeImageContent();
    QWidget *makeTextContent();
    QWidget *makeLinkContent();
    QWidget *makeFileContent();
    std::pair<QWidget *, QVBoxLayout *> makeContentSection(int spacing);
    QLabel *makeSectionHeader(const QString &text, QWidget *parent);
    QWidget *makeStoredCopy(const QString &path, QWidget *parent);
    NolvarisButton *makeOpenButton(const QString &title, const QString &path, QWidget *parent, bool withHelp);
    QWidget *takeMediaPlayer(const QString &path, QWidget *parent);
    QWidget *momentControls(const QString &path, QWidget *parent);
    void refreshMomentControls();
    void chooseMomentDuration(int duration);
    QWidget *makeDatesRow();
    void updateBringBackTint();
    void fitHeaderRow();
    void updateAddTagButton();

    VeskStore &m_store;
    UserDefaults &m_defaults;
    VeskItem m_item;
    bool m_isSyncPending = false;
    OpenOriginal m_openOriginal;
    preview::KindContent m_shownContent = preview::KindContent::none;
    std::optional<QByteArray> m_shownRichText;
    // The icon's arrival pulse plays once per memory shown, not on every rebuild.
    bool m_iconArrived = false;
    // Where the note's own text view was scrolled, carried over a rebuild.
    int m_keptReadScroll = 0;
    std::optional<QDateTime> m_shownBringBack;
    bool m_hoveringBringBack = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    // Kept across rebuilds, so a half-typed tag survives the store's changes.
    ThemedWidgets::RoundedPanel *m_addTagRow = nullptr;
    QLabel *m_addTagSymbol = nullptr;
    QLineEdit *m_tagField = nullptr;
    QToolButton *m_addTagButton = nullptr;

    QToolButton *m_copyButton = nullptr;
    QMenu *m_copyMenu = nullptr;
    QToolButton *m_textSizeButton = nullptr;
    QMenu *m_textSizeMenu = nullptr;
    NolvarisButton *m_bringBackButton = nullptr;
    QPointer<QWidget> m_headerRow;
    QMenu *m_bringBackMenu = nullptr;
    NolvarisButton *m_editButton = nullptr;
    NolvarisButton *m_imageButton = nullptr;

    VeskRichTextController *m_editRichTextController = nullptr;
    VeskVideoPlayerController *m_videoPlayerController = nullptr;
    // The view of a note's formatted text, kept across rebuilds.
    QPointer<VeskRichTextReadView> m_readView;
    // The player block (the player in its frame) and the player inside it, kept across rebuilds.
    QPointer<QWidget> m_playerBlock;
    QPointer<QWidget> m_playerView;
    QString m_playerPath;
    bool m_isSavingVideoMoment = false;
    QString m_videoMomentStatus;
    QPointer<NolvarisButton> m_momentSaveButton;
    QPointer<ThemedWidgets::SegmentedPicker> m_momentPicker;
    QPointer<QLabel> m_momentPlayhead;
    QPointer<QLabel> m_momentExplanation;
    QPointer<QLabel> m_momentStatus;
    QPointer<VeskBringBackPicker> m_bringBackPicker;
    QPointer<PreviewEditMemorySheet> m_editSheet;
    QPointer<PreviewNotesSheet> m_notesSheet;
    QPointer<QDialog> m_imageEditor;
    QString m_notesDraft;
    QString m_activityTitleDraft;
};
