#pragma once
#include "values/VeskBringBackNotice.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QDialog>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <optional>

class NolvarisButton;
class QDateTimeEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class VeskRichTextController;
class VeskRichTextEditor;
class VeskRichTextToolbar;

// The "Bring back on" sheet: any date and time at least a minute ahead.
class VeskBringBackPicker : public QDialog
{
    Q_OBJECT
public:
    VeskBringBackPicker(const VeskItem &item, const std::optional<QDateTime> &currentDate,
                        std::function<void(const QDateTime &)> onSave, std::function<void()> onCancelSchedule,
                        const QDateTime &now, QWidget *parent = nullptr);

    QDateTime selectedDate() const;
    void setSelectedDate(const QDateTime &date);
    QDateTimeEdit *dateField() const { return m_field; }
    NolvarisButton *saveButton() const { return m_save; }
    NolvarisButton *cancelButton() const { return m_cancel; }
    // None when no date is scheduled.
    NolvarisButton *cancelScheduleButton() const { return m_cancelSchedule; }

private:
    void updateSaveButton();

    std::function<void(const QDateTime &)> m_onSave;
    std::function<void()> m_onCancelSchedule;
    QDateTimeEdit *m_field = nullptr;
    NolvarisButton *m_save = nullptr;
    NolvarisButton *m_cancel = nullptr;
    NolvarisButton *m_cancelSchedule = nullptr;
};

// The small floating card of one bring-back notice.
class VeskBringBackNoticeView : public QWidget
{
    Q_OBJECT
public:
    explicit VeskBringBackNoticeView(const VeskBringBackNotice &notice, QWidget *parent = nullptr);
    const VeskBringBackNotice &notice() const { return m_notice; }
    static QString symbolName(VeskBringBackNoticeKind kind);
    // The second line, none when the detail is absent or empty.
    std::optional<QString> shownDetail() const;
    // The second line as drawn at the card's size: shortened in the middle only when it does not fit.
    QString drawnDetail() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VeskBringBackNotice m_notice;
};

// "Edit Notes": the memory's note as plain text.
namespace preview {
struct SheetNotesBlock
{
    QPlainTextEdit *editor;
    NolvarisButton *cancel;
    NolvarisButton *save;
};
// Adds to a sheet's column a plain-text editor holding `draft` in the sheets' rounded frame, the footnote under it
// and the Cancel and Save row; Cancel rejects the sheet.
SheetNotesBlock addSheetNotesBlock(QDialog *sheet, QVBoxLayout *column, const QString &draft, int frameHeight,
                                   const QString &footnote);
} // namespace preview

class PreviewNotesSheet : public QDialog
{
    Q_OBJECT
public:
    PreviewNotesSheet(const QString &draft, QWidget *parent = nullptr);
    QPlainTextEdit *editor() const { return m_editor; }
    QString draft() const;
    NolvarisButton *saveButton() const { return m_save; }
    NolvarisButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void saveRequested();

private:
    QPlainTextEdit *m_editor = nullptr;
    NolvarisButton *m_save = nullptr;
    NolvarisButton *m_cancel = nullptr;
};

// "Edit Memory": the name and the rich text of a text memory, changed in place.
class PreviewEditMemorySheet : public QDialog
{
    Q_OBJECT
public:
    PreviewEditMemorySheet(const QString &title, std::unique_ptr<QTextDocument> richText, VeskRichTextController *controller,
                           double textSizeFactor, QWidget *parent = nullptr);
    ~PreviewEditMemorySheet() override;

    QLineEdit *nameField() const { return m_name; }
    VeskRichTextEditor *editor() const { return m_editor; }
    NolvarisButton *saveButton() const { return m_save; }
    NolvarisButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }
    QTextDocument *richText() const { return m_richText; }
    // Shows why the last save failed; the sheet stays open.
    void showSaveError(const QString &message);

Q_SIGNALS:
    void saveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateSaveButton();

    QTextDocument *m_richText;
    QLineEdit *m_name = nullptr;
    VeskRichTextToolbar *m_toolbar = nullptr;
    VeskRichTextEditor *m_editor = nullptr;
    QLabel *m_error = nullptr;
    NolvarisButton *m_save = nullptr;
    NolvarisButton *m_cancel = nullptr;
};
