#pragma once
#include "editing/ImageEditRendering.h"
#include "preview/views/ImageEditorSheet.h"
#include "values/VeskItem.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>

class QLabel;
class QMessageBox;
class QSlider;
class QAbstractButton;
class QCheckBox;
class QScrollArea;
class QTimer;
class VeskCropOverlay;
class ImageEditorCanvas;

// The sheet in which the user makes an edited version of an image memory. The stored file is only
// read; saving hands the encoded bytes and their extension to `onSave`.
class VeskImageEditor : public QDialog
{
    Q_OBJECT
public:
    VeskImageEditor(const VeskItem &item, ImageEditorSave onSave, QWidget *parent = nullptr);
    ~VeskImageEditor() override;

    const editing::ImageEditSettings &settings() const { return m_settings; }
    void setSettings(const editing::ImageEditSettings &settings);
    // Markup in the rendered picture's fractions, as the markup editor hands it over.
    void applyMarkup(const QList<VeskMarkupElement> &renderedMarkup);
    editing::ImageEdit currentEdit() const;
    std::optional<QString> saveError() const { return m_saveError; }
    bool isSaving() const { return m_isSaving; }

    // Hands the edit to `onSave`; the sheet closes once it is saved, or shows why it was not.
    void saveEditedVersion();
    // "Markup": opens the markup editor on the edited picture without markup once it is rendered.
    void openMarkup();
    // Waits for the markup editor's picture being rendered and shows the editor.
    void waitForMarkup();
    QDialog *markupSheet() const { return m_markupSheet; }
    void resetCrop();
    void resetAll();
    void turnLeft();
    void turnRight();

    // The size the sheet opens at on a screen of `available` room.
    QSize openingSize(const QRect &available) const;

    QString sourceFileSizeText() const;
    QString editedFileSizeText() const { return m_editedSizeText; }
    // Waits for the picture being decoded, which starts as the sheet opens.
    void waitForPicture();
    // Waits for the "Edited" size being worked out.
    void waitForEditedSize();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void saveFinished(bool saved);
    void showSaveError();
    struct EditorPicture
    {
        std::optional<QImage> upright;
        QImage display;
    };
    static EditorPicture loadPicture(const std::optional<QString> &filePath);
    void pictureLoaded();
    void presentMarkup();

    QWidget *makeHeader();
    QScrollArea *makeInspector();
    QWidget *adjustmentGroup(const QString &name, double minimum, double maximum, double neutral,
                             double editing::ImageEditSettings::*field);
    void stateChanged();
    void refreshEditedSize();

    VeskItem m_item;
    ImageEditorSave m_onSave;
    editing::ImageEditSettings m_settings;
    QList<VeskMarkupElement> m_appliedMarkup; // anchored to the upright source
    bool m_isSaving = false;
    std::optional<QString> m_saveError;
    bool m_pictureLoading = true;
    std::optional<QImage> m_source;
    QImage m_display;
    QFutureWatcher<QImage> m_markupBaseWatcher;
    QPointer<QDialog> m_markupSheet;
    QAbstractButton *m_markupButton = nullptr;
    QFutureWatcher<EditorPicture> m_pictureWatcher;

    ImageEditorCanvas *m_canvas = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_headerDivider = nullptr;
    QScrollArea *m_inspector = nullptr;
    QAbstractButton *m_saveButton = nullptr;
    QAbstractButton *m_resetCrop = nullptr;
    QCheckBox *m_flip = nullptr;
    QLabel *m_editedSize = nullptr;
    QString m_editedSizeText;
    QList<std::function<void()>> m_sliderRefreshers;
    QTimer *m_sizeTimer = nullptr;
    // The encoding behind the "Edited" size, with the edit it was made for; a save of that same edit
    // stores these bytes instead of encoding again.
    struct EditedEncoding
    {
        editing::ImageEdit edit;
        std::optional<editing::EncodedImage> encoded;
    };
    QFutureWatcher<EditedEncoding> m_sizeWatcher;
    QPointer<QMessageBox> m_alert;
};
