#pragma once
#include "values/NolvarisReceivedFieldReport.h"

#include <QPointer>
#include <QScrollArea>
#include <QVector>
#include <functional>

class FieldReportThumbnail;
class NolvarisButton;
class NolvarisFieldReportEditor;
class QAbstractButton;
class QLabel;
class UserDefaults;

// The preview pane of a selected field report, read-only: the received values as they arrived
// with the shown title, one row per attachment (each opens its file), the report's folder in the
// file manager, and the editor sheet on its working copy.
class NolvarisIncomingFieldReportPreview : public QScrollArea
{
    Q_OBJECT
public:
    using FileAction = std::function<void(const QString &path)>;

    NolvarisIncomingFieldReportPreview(const NolvarisReceivedFieldReport &report, int titleRevision,
                                       UserDefaults &defaults, QWidget *parent = nullptr);

    const NolvarisReceivedFieldReport &report() const { return m_report; }
    int titleRevision() const { return m_titleRevision; }
    // The attachment's file in the report's folder.
    QString attachmentFileURL(const NolvarisReceivedFieldReport::Attachment &attachment) const;

    // Reads the shown title again.
    void refreshTitle();
    QString shownTitle() const;
    // The field names and values shown between the title and the edit button, in order.
    QVector<QPair<QString, QString>> shownFields() const;
    QLabel *attachmentsHeading() const { return m_heading; }
    // One entry per attachment, in order: its row and thumbnail once made as they come into view, else null.
    const QVector<QAbstractButton *> &attachmentRows() const { return m_rows; }
    const QVector<FieldReportThumbnail *> &thumbnails() const { return m_thumbnails; }
    NolvarisButton *editButton() const { return m_edit; }
    NolvarisButton *revealButton() const { return m_reveal; }

    // "Edit Field Report…": the editor sheet over the window.
    void showEditor();
    NolvarisFieldReportEditor *editor() const;
    void openAttachment(const NolvarisReceivedFieldReport::Attachment &attachment);
    void revealReportInFileManager();

    // Stand-ins for the desktop, for tests.
    void setFileActions(FileAction open, FileAction reveal);

Q_SIGNALS:
    void editorClosed();

private:
    NolvarisReceivedFieldReport m_report;
    int m_titleRevision;
    UserDefaults &m_defaults;
    QWidget *m_title = nullptr;
    QLabel *m_heading = nullptr;
    QVector<QPair<QString, QString>> m_fields;
    QVector<QAbstractButton *> m_rows;
    QVector<FieldReportThumbnail *> m_thumbnails;
    NolvarisButton *m_edit = nullptr;
    NolvarisButton *m_reveal = nullptr;
    QPointer<NolvarisFieldReportEditor> m_editor;
    FileAction m_open;
    FileAction m_revealAction;
};
