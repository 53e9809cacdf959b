#pragma once
#include "phone/VeskActivityPackageData.h"
#include "values/VeskItem.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class Clock;
class NolvarisButton;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class VeskStore;

// "Edit Activity": the activity's name and note; the package stays as it is.
class ActivityEditSheet : public QDialog
{
    Q_OBJECT
public:
    ActivityEditSheet(const QString &titleDraft, const QString &notesDraft, QWidget *parent = nullptr);
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *notesEditor() const { return m_notes; }
    NolvarisButton *saveButton() const { return m_save; }
    NolvarisButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void saveRequested();

private:
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    NolvarisButton *m_save = nullptr;
    NolvarisButton *m_cancel = nullptr;
};

// The content of an activity memory received from the phone: header card, facts, notes with their
// edit sheet, the timeline or the photos, and the package row. The package is read on the pool; a
// load for an earlier memory never replaces a later one's data. Main thread only.
class VeskActivityPreview : public QWidget
{
    Q_OBJECT
public:
    VeskActivityPreview(VeskStore &store, const VeskItem &item, Clock &clock, QWidget *parent = nullptr);

    const VeskItem &item() const { return m_item; }
    // Another memory loads its package afresh; the same one keeps what was loaded.
    void setItem(const VeskItem &item);
    // Takes data a preview of the same memory loaded already, instead of reading the package again.
    void adoptPackageData(const VeskActivityPackageData &data);

    const VeskActivityPackageData &loadedPackageData() const { return m_loadedPackageData; }
    bool packageLoaded() const { return m_packageLoaded; }
    // The timeline's rows or the photo tiles are still being made, a few per turn.
    bool buildingRows() const { return m_buildingRows; }
    QString activityNotes() const;

    // The notes button: fills the drafts and presents the sheet.
    void beginActivityEdit();
    void saveActivityEdits();
    ActivityEditSheet *editSheet() const { return m_sheet; }
    bool showingActivityNotesEditor() const { return m_sheet != nullptr; }
    QString activityTitleDraft() const { return m_activityTitleDraft; }
    QString activityNotesDraft() const { return m_activityNotesDraft; }
    void showPackage();

Q_SIGNALS:
    // The loaded package is shown, every row included.
    void packageLoadFinished();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Reads the package afresh; `loadingShown` when the view shows this memory's loading line already.
    void loadPackage(bool loadingShown = false);
    void rebuild();
    void rowsBuilt();
    QWidget *makeHeaderCard();
    QWidget *makeFactsCard();
    QWidget *makeNotesSection();
    QWidget *makeTimelineSection();
    QWidget *makePhotoSection();
    QWidget *makePackageRow();

    VeskStore &m_store;
    Clock &m_clock;
    VeskItem m_item;
    VeskActivityPackageData m_loadedPackageData;
    bool m_packageLoaded = false;
    bool m_loadStarted = false;
    // Counts the loads: only the latest one's answer is taken.
    quint64 m_loadGeneration = 0;
    // Counts the builds: rows still pending for an earlier one are dropped.
    quint64 m_buildGeneration = 0;
    bool m_buildingRows = false;
    bool m_announceWhenBuilt = false;
    QString m_activityNotesDraft;
    QString m_activityTitleDraft;
    QPointer<ActivityEditSheet> m_sheet;
    QVBoxLayout *m_column = nullptr;
};
