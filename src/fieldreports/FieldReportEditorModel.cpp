/*
 * Holds the editable draft of a received report and runs the slow work around it. Edits change a
 * copy of m_draft and pass it to setDraft, which drops equal values, announces the rest and has
 * save write them. File copies and the PDF are made on the shared pool from captured values, and
 * members are touched again only in the completion callbacks. One job of each kind runs at a time:
 * files chosen meanwhile gather in m_waitingFiles, while a second export request is ignored.
 */
#include "fieldreports/FieldReportEditorModel.h"

#include "backup/SafeFiles.h"
#include "platform/Async.h"
#include "platform/DomainError.h"
#include "platform/FileManagerReveal.h"
#include "platform/FileSystemError.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One finished copy. `storedName` is the name in Assets, built from `id`; `displayName` is the
// name the chosen file had.
struct AddedFileCopy
{
    QUuid id;
    QString displayName;
    QString storedName;
};

// Both fields can be filled: if the third of five files fails, `copies` holds the first two and
// `error` says why the rest are missing.
struct AddedFilesOutcome
{
    QVector<AddedFileCopy> copies;
    std::optional<QString> error;
};

// The copies of the chosen files in Assets; stops at the first that fails. Any thread.
AddedFilesOutcome copyIntoAssets(const QString &assets, const QStringList &paths)
{
    AddedFilesOutcome outcome;
    try {
        SafeFiles::makeFolders(assets);
    } catch (const FileSystemError &error) {
        outcome.error = error.description();
        return outcome;
    }
    for (const QString &path : paths) {
        const QFileInfo chosen(path);
        // A new id for each path keeps files of the same name, or one file chosen twice, from
        // colliding in Assets.
        const QUuid id = QUuid::createUuid();
        QString storedName = id.toString(QUuid::WithoutBraces).toUpper();
        // Only the last suffix is kept, so "plan.tar.gz" is stored as the id plus ".gz"; a name
        // without a suffix gets no trailing dot.
        if (!chosen.suffix().isEmpty())
            storedName += QLatin1Char('.') + chosen.suffix();
        try {
            // The user's own file: a link is followed, a special file refused, nothing replaced.
            SafeFiles::copyRegularFile(path, assets + QLatin1Char('/') + storedName, true);
        } catch (const FileSystemError &error) {
            outcome.error = error.description();
            return outcome;
        }
        outcome.copies.append({id, chosen.fileName(), storedName});
    }
    return outcome;
}

} // namespace

FieldReportEditorModel::FieldReportEditorModel(const NolvarisReceivedFieldReport &report, QObject *parent)
    : QObject(parent), m_report(report), m_draft(NolvarisReportWorkingDraft::loadOrCreate(report)),
      m_savedMessage(startingStatus()), m_open(&Workspace::openFile), m_reveal([](const QString &path) {
          // FileAction has to return a bool, so the wrapper answers true without knowing whether
          // the file manager showed the item.
          FileManagerReveal::showItem(path);
          return true;
      })
{
}

FieldReportEditorModel::~FieldReportEditorModel() = default;

// Neither action may be empty: openOriginal and exportPDF call them without a test, and an empty
// std::function throws.
void FieldReportEditorModel::setFileActions(FileAction open, FileAction reveal)
{
    m_open = std::move(open);
    m_reveal = std::move(reveal);
}

void FieldReportEditorModel::setSavedMessage(const QString &message)
{
    m_savedMessage = message;
    Q_EMIT savedMessageChanged();
}

void FieldReportEditorModel::setErrorMessage(const QString &message)
{
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void FieldReportEditorModel::dismissError()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    Q_EMIT errorMessageChanged();
}

// The new value is in place and announced before it is written. If writing fails, the edit stays
// in memory beside the error text, and the next change writes the whole draft again.
void FieldReportEditorModel::setDraft(const NolvarisReportWorkingDraft &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
    // Saves the member and not the argument: if a listener of draftChanged has set a newer draft,
    // that one is written and not the older value.
    save(m_draft);
}

// Writes the given draft without making it the current one. Success leaves an earlier error text
// standing; only dismissError clears it.
bool FieldReportEditorModel::save(const NolvarisReportWorkingDraft &draft)
{
    try {
        NolvarisReportWorkingDraft::write(draft, m_report);
    } catch (const DomainError &error) {
        setErrorMessage(QStringLiteral("Could not save report edits: ") + error.description());
        return false;
    }
    setSavedMessage(QStringLiteral("Saved"));
    return true;
}

// Returns a plain local path, not a URL. A medium with neither an added file nor a matching
// attachment has none.
std::optional<QString> FieldReportEditorModel::fileURL(const Media &medium) const
{
    if (medium.addedFileName)
        return NolvarisReportWorkingDraft::assetsFolderURL(m_report) + QLatin1Char('/') + *medium.addedFileName;
    for (const NolvarisReceivedFieldReport::Attachment &attachment : m_report.attachments) {
        // cleanPath drops a trailing slash, so "/r/" and "/r" both give "/r/Attachments/" before
        // the stored name.
        if (attachment.id == medium.id)
            return QDir::cleanPath(m_report.folderURL.toLocalFile()) + QStringLiteral("/Attachments/") +
                   attachment.storedName;
    }
    return std::nullopt;
}

void FieldReportEditorModel::addFilesFailed(const QString &description)
{
    setErrorMessage(QStringLiteral("Could not add file: ") + description);
}

void FieldReportEditorModel::addFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // Several calls during one copy are merged: if B and then C are chosen while A is copied, both
    // follow as one batch.
    if (m_addingFiles) {
        m_waitingFiles += paths;
        return;
    }
    m_addingFiles = true;
    Q_EMIT busyChanged();
    const QString assets = NolvarisReportWorkingDraft::assetsFolderURL(m_report);
    Async::run(
        Pool::Shared, this, [assets, paths] { return copyIntoAssets(assets, paths); },
        [this](const AddedFilesOutcome &outcome) {
            if (!outcome.copies.isEmpty()) {
                // Starts from the draft as it is now, so edits made during the copying survive.
                // The whole batch goes through a single setDraft and is written once.
                NolvarisReportWorkingDraft draft = m_draft;
                for (const AddedFileCopy &copy : outcome.copies)
                    draft.media.append({copy.id, copy.displayName, true, QString(), copy.storedName});
                setDraft(draft);
            }
            // Reported after the successful copies have joined the draft, so a failure does not
            // lose the files before it.
            if (outcome.error)
                addFilesFailed(*outcome.error);
            // Has to be cleared before addFiles is called again, which would otherwise put the
            // waiting files straight back into the queue.
            m_addingFiles = false;
            const QStringList waiting = std::exchange(m_waitingFiles, {});
            // Files chosen after a failure wait no longer: the failure ends that addition.
            if (!waiting.isEmpty() && !outcome.error)
                addFiles(waiting);
            // If another batch has started, addFiles has already sent the signal and the model is
            // still busy.
            if (!m_addingFiles)
                Q_EMIT busyChanged();
        });
}

// Answers -1 for an unknown id, which callers must test before indexing the media.
int FieldReportEditorModel::indexOf(const QUuid &id) const
{
    for (int index = 0; index < m_draft.media.size(); ++index) {
        if (m_draft.media[index].id == id)
            return index;
    }
    return -1;
}

void FieldReportEditorModel::moveMedia(const QUuid &id, int offset)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    const int target = index + offset;
    if (target < 0 || target >= m_draft.media.size())
        return;
    NolvarisReportWorkingDraft draft = m_draft;
    // Swaps the two places and does not shift those between: in A, B, C, moving A by 2 gives C, B,
    // A. A target outside the list was refused above, so moving the first medium up does nothing.
    draft.media.swapItemsAt(index, target);
    setDraft(draft);
}

// An unknown id leaves the copy equal to the draft, so setDraft neither announces nor saves. Only
// the entry is taken out; no file is deleted here.
void FieldReportEditorModel::removeMedia(const QUuid &id)
{
    NolvarisReportWorkingDraft draft = m_draft;
    draft.media.removeIf([&](const Media &medium) { return medium.id == id; });
    setDraft(draft);
}

bool FieldReportEditorModel::isIncluded(const QUuid &id) const
{
    const int index = indexOf(id);
    return index >= 0 && m_draft.media[index].isIncluded;
}

void FieldReportEditorModel::setIncluded(bool included, const QUuid &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    NolvarisReportWorkingDraft draft = m_draft;
    draft.media[index].isIncluded = included;
    setDraft(draft);
}

QString FieldReportEditorModel::caption(const QUuid &id) const
{
    const int index = indexOf(id);
    return index >= 0 ? m_draft.media[index].caption : QString();
}

// Each differing text writes the whole draft, so a caller that passes on every keystroke saves at
// every keystroke.
void FieldReportEditorModel::setCaption(const QString &caption, const QUuid &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return;
    NolvarisReportWorkingDraft draft = m_draft;
    draft.media[index].caption = caption;
    setDraft(draft);
}

void FieldReportEditorModel::openOriginal(const QString &path)
{
    if (Workspace::isOpenableFile(path)) {
        m_open(path);
        return;
    }
    // Something that could run, or nothing at all: shown where it lies, never started.
    if (QFileInfo::exists(path))
        m_reveal(path);
}

QVector<NolvarisFieldReportPDF::Attachment> FieldReportEditorModel::exportAttachments() const
{
    QVector<NolvarisFieldReportPDF::Attachment> attachments;
    for (const Media &medium : m_draft.media) {
        if (!medium.isIncluded)
            continue;
        // Presence on disk is not checked here; a medium is skipped only if no path can be named
        // for it.
        if (const std::optional<QString> path = fileURL(medium))
            attachments.append({medium.displayName, medium.caption, QUrl::fromLocalFile(*path)});
    }
    return attachments;
}

void FieldReportEditorModel::exportPDF(const QString &destination)
{
    if (destination.isEmpty() || m_exporting)
        return;
    m_exporting = true;
    Q_EMIT busyChanged();
    // The draft and its attachments are captured together, so edits made during the export do not
    // reach this PDF.
    const NolvarisReportWorkingDraft draft = m_draft;
    const QVector<NolvarisFieldReportPDF::Attachment> attachments = exportAttachments();
    Async::run(
        Pool::Shared, this,
        [draft, attachments, destination]() -> std::optional<QString> {
            // The error is turned into text on the worker and travels back as the result, where no
            // value means success.
            try {
                NolvarisFieldReportPDF::write(draft, attachments, destination);
                return std::nullopt;
            } catch (const DomainError &error) {
                return error.description();
            }
        },
        [this, destination](const std::optional<QString> &error) {
            // Cleared before the messages are set, so their listeners already see the export as
            // ended; busyChanged follows last.
            m_exporting = false;
            if (error) {
                setErrorMessage(QStringLiteral("Could not export PDF: ") + *error);
            } else {
                setSavedMessage(QStringLiteral("PDF exported"));
                m_reveal(destination);
            }
            Q_EMIT busyChanged();
        });
}
