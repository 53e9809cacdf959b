#pragma once
#include "fieldreports/FieldReportEditorModel.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

class FieldReportThumbnail;
class NolvarisButton;
class QAbstractButton;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QScrollArea;
class LazyRows;
class QGridLayout;
class QResizeEvent;
class QVBoxLayout;
class TextSizeSegments;
class UserDefaults;

// The sheet that edits the working copy of one received field report: header with the text size,
// the status, "Export PDF…" and "Done"; the report's fields; one row per medium with its
// thumbnail, inclusion, order, caption and original. Every change is saved at once. "Done" closes
// the sheet only once the draft is saved; after a failed save the sheet stays with its alert.
class NolvarisFieldReportEditor : public QDialog
{
    Q_OBJECT
public:
    using SavePanel = std::function<std::optional<QString>(QWidget *parent, const QString &suggestedName)>;
    using FilePicker = std::function<QStringList(QWidget *parent)>;

    static constexpr int minimumSheetWidth = 850;
    static constexpr int minimumSheetHeight = 600;
    static constexpr QSize thumbnailSize{92, 76};

    NolvarisFieldReportEditor(const NolvarisReceivedFieldReport &report, UserDefaults &defaults,
                              QWidget *parent = nullptr);

    FieldReportEditorModel &model() const { return *m_model; }
    // The stored text size ("L" when none is stored).
    QString textSize() const;
    void setTextSize(const QString &size);
    // `base` points scaled by the current text size.
    double scaled(double base) const;

    // Stand-ins for the file panels, for tests.
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    void setFilePicker(FilePicker picker) { m_filePicker = std::move(picker); }

    // The header's buttons: save then export; save then close.
    void exportPDF();
    void done();
    void chooseFiles();

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *statusLabel() const { return m_status; }
    QLineEdit *titleField() const { return m_titleField; }
    QLineEdit *clientField() const { return m_clientField; }
    QLineEdit *locationField() const { return m_locationField; }
    QDateEdit *dateField() const { return m_dateField; }
    QPlainTextEdit *notesField() const { return m_notesField; }
    TextSizeSegments *textSizeControl() const { return m_textSizeControl; }
    NolvarisButton *exportButton() const { return m_exportButton; }
    NolvarisButton *doneButton() const { return m_doneButton; }
    NolvarisButton *addButton() const { return m_addButton; }
    QMessageBox *errorAlert() const { return m_alert; }

    // One media row's controls, in list order; the controls are null while the row is not made (rows are made as
    // they come into view).
    struct MediaRow
    {
        QUuid id;
        QWidget *row = nullptr;
        FieldReportThumbnail *thumbnail = nullptr;
        QCheckBox *include = nullptr;
        QLabel *name = nullptr;
        QAbstractButton *earlier = nullptr;
        QAbstractButton *later = nullptr;
        QAbstractButton *remove = nullptr;
        QLineEdit *caption = nullptr;
        QAbstractButton *openOriginal = nullptr; // none without a file
    };
    const QVector<MediaRow> &mediaRows() const { return m_rows; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildHeader(QVBoxLayout *root);
    // The header on one row when the sheet is wide enough for it, else on two: the title with the
    // controls, the subtitle with the status. No text of it ever wraps.
    void arrangeHeader();
    void placeHeader(bool oneRow);
    int headerRowWidth() const;
    void buildForm(QVBoxLayout *column);
    void buildMediaSection(QVBoxLayout *column);
    void rebuildMediaRows();
    // Makes the row of a medium into `row`, taking `kept` as its thumbnail when it shows the same file.
    QWidget *makeMediaRow(const FieldReportEditorModel::Media &medium, const std::optional<QString> &file, MediaRow &row,
                          QWidget *parent, FieldReportThumbnail *kept = nullptr);
    // The height of a media row with or without a file, at the current text size.
    int mediaRowHeight(bool withFile);
    void updateFromDraft();
    void updateArrowState(qsizetype position);
    void updateArrowStates();
    void applyFonts();
    void showErrorAlert();
    // Registers a widget whose font is `base` points scaled by the text size.
    template <typename W>
    W *scaledFont(W *widget, double base, QFont::Weight weight = QFont::Normal);
    void editDraft(const std::function<void(NolvarisReportWorkingDraft &)> &change);

    UserDefaults &m_defaults;
    FieldReportEditorModel *m_model = nullptr;
    SavePanel m_savePanel;
    FilePicker m_filePicker;
    struct ScaledFont
    {
        QPointer<QWidget> widget;
        double base;
        QFont::Weight weight;
    };
    QVector<ScaledFont> m_fonts;
    void applyFont(const ScaledFont &entry);
    // The symbol buttons' icons, drawn once per symbol, size and scheme.
    QHash<QString, QIcon> m_symbolIcons;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_textSizeBox = nullptr;
    QGridLayout *m_header = nullptr;
    std::optional<bool> m_headerOnOneRow;
    TextSizeSegments *m_textSizeControl = nullptr;
    NolvarisButton *m_exportButton = nullptr;
    NolvarisButton *m_doneButton = nullptr;
    NolvarisButton *m_addButton = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLineEdit *m_clientField = nullptr;
    QLineEdit *m_locationField = nullptr;
    QDateEdit *m_dateField = nullptr;
    QPlainTextEdit *m_notesField = nullptr;
    QScrollArea *m_scroll = nullptr;
    LazyRows *m_mediaList = nullptr;
    QVector<int> m_rowHeights;
    QVector<MediaRow> m_rows;
    QPointer<QMessageBox> m_alert;
};

// The text-size control: three segments "M", "L", "XL", exactly 144 wide.
class TextSizeSegments : public QWidget
{
    Q_OBJECT
public:
    static inline const QStringList segments{QStringLiteral("M"), QStringLiteral("L"), QStringLiteral("XL")};
    explicit TextSizeSegments(QWidget *parent = nullptr);
    // A stored value that is no segment selects none.
    void setValue(const QString &value);
    QString value() const { return m_value; }
    QRectF segmentRect(int index) const;
    QSize sizeHint() const override { return {144, 24}; }

Q_SIGNALS:
    void chosen(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_value;
};
