#pragma once
#include "fieldreports/NolvarisFieldReportPDF.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>

// The working-copy editor without its widgets: the draft, saved whole at every change; the status
// and error texts; files added as copies in Assets; the media operations; the file a medium stands
// for; opening it; and the PDF export. The received report is only read. File copies and the PDF
// are made on the thread pool and land back on the GUI thread in the order asked.
class FieldReportEditorModel : public QObject
{
    Q_OBJECT
public:
    using Media = NolvarisReportWorkingDraft::Media;
    // How a file leaves the application: opened in its default application, or shown in the file manager.
    using FileAction = std::function<bool(const QString &path)>;

    static QString startingStatus() { return QStringLiteral("Changes are saved automatically"); }

    // The editor's text size, one setting for every sheet: "M", "L" (the default) or "XL".
    static inline const QString textSizeKey = QStringLiteral("nolvarisFieldReportEditorTextSize");
    // The factor every font of the sheet is scaled by: exactly "M" 1.0, exactly "XL" 1.38, else 1.18.
    static double textSizeFactor(const QString &stored)
    {
        if (stored == QLatin1String("M"))
            return 1.0;
        if (stored == QLatin1String("XL"))
            return 1.38;
        return 1.18;
    }

    // Reads the working copy (or makes the starting copy); writes nothing.
    explicit FieldReportEditorModel(const NolvarisReceivedFieldReport &report, QObject *parent = nullptr);
    ~FieldReportEditorModel() override;

    const NolvarisReceivedFieldReport &report() const { return m_report; }
    const NolvarisReportWorkingDraft &draft() const { return m_draft; }
    const QString &savedMessage() const { return m_savedMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The error alert closed.
    void dismissError();

    // Every change of the draft: a value equal to the current one changes and saves nothing.
    void setDraft(const NolvarisReportWorkingDraft &draft);
    // Stores the draft as the working copy; "Saved", or the error text. Answers whether it was written.
    bool save(const NolvarisReportWorkingDraft &draft);

    // The medium's file: its copy in Assets, else the report's attachment of the same id; not
    // looked for on disk.
    std::optional<QString> fileURL(const Media &medium) const;

    // Copies the files, in order, into Assets under new upper-case UUID names and appends one
    // included medium for each; the first copy that fails stops the rest and sets the error.
    void addFiles(const QStringList &paths);
    // The file picker failed.
    void addFilesFailed(const QString &description);
    bool isAddingFiles() const { return m_addingFiles; }

    void moveMedia(const QUuid &id, int offset);
    void removeMedia(const QUuid &id);
    bool isIncluded(const QUuid &id) const;
    void setIncluded(bool included, const QUuid &id);
    QString caption(const QUuid &id) const;
    void setCaption(const QString &caption, const QUuid &id);

    // Opens the file in its default application; a file that could run is shown in the file
    // manager instead. Failures are not reported.
    void openOriginal(const QString &path);

    // The pages the PDF gets: the included media that have a file, in order.
    QVector<NolvarisFieldReportPDF::Attachment> exportAttachments() const;
    // Writes the PDF of the current draft to the destination; "PDF exported" and the new file shown
    // in the file manager, or the error text.
    void exportPDF(const QString &destination);
    bool isExporting() const { return m_exporting; }

    // Stand-ins for the desktop, for tests; Workspace::openFile and FileManagerReveal otherwise.
    void setFileActions(FileAction open, FileAction reveal);

Q_SIGNALS:
    void draftChanged();
    void savedMessageChanged();
    void errorMessageChanged();
    void busyChanged();

private:
    void setSavedMessage(const QString &message);
    void setErrorMessage(const QString &message);
    int indexOf(const QUuid &id) const;

    NolvarisReceivedFieldReport m_report;
    NolvarisReportWorkingDraft m_draft;
    QString m_savedMessage;
    std::optional<QString> m_errorMessage;
    bool m_addingFiles = false;
    bool m_exporting = false;
    QStringList m_waitingFiles;
    FileAction m_open;
    FileAction m_reveal;
};
