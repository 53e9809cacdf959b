// The store's capture operations: file import and text, link, HTML and rich-text notes. The work
// itself lives in the capture helpers; these members read and change the store's state.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include "capture/CaptureText.h"
#include "capture/FamiliarText.h"
#include "capture/FileDigest.h"
#include "capture/FileImport.h"
#include "capture/FileNameTitles.h"
#include "capture/ManagedCopy.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "library/SQLiteDatabase.h"
#include "store/ImportQueue.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
const QString htmlMarker = QStringLiteral("__vesk_source_html__ ");
} // namespace

// Thin members over the capture helpers.

std::optional<VeskItem> VeskStore::familiarItem(const QString &text) const
{
    // Until the first index is in, every memory is scored.
    if (m_searchStages->state().isBuilding() || !m_searchStages->state().hasIndex())
        return FamiliarText::familiarItem(text, m_items);
    return FamiliarText::familiarItem(text, m_items, m_searchStages->state().index());
}

QString VeskStore::itemsDirectory() const
{
    return Paths::itemsFolder(m_libraryFolder);
}

void VeskStore::removeLeftoverCopies()
{
    if (!m_database)
        return;
    // Every copy made from now on is newer than this (with a margin for the file system's coarser
    // clock, a tick at most); an older folder without a row was left by an earlier run, or by a
    // database put back from an older copy.
    const QDateTime madeBefore = QDateTime::currentDateTimeUtc().addMSecs(-100);
    Async::run(
        Pool::SharedLowered, this,
        [database = m_database->filePath(), items = itemsDirectory(), madeBefore] {
            QVector<FileImport::RecoveredCopy> recovered;
            QVector<ManagedCopy::StoredRow> rows;
            try {
                for (const auto &[id, filePath] : SQLiteDatabase::readStoredFilesAt(database))
                    rows.append({id, filePath});
            } catch (const std::exception &) {
                return recovered; // without the rows nothing can be told apart
            }
            for (const ManagedCopy::Orphan &orphan : ManagedCopy::sweepLeftovers(items, rows, madeBefore))
                recovered.append(FileImport::readRecoveredCopy(orphan.id, orphan.path, orphan.madeAt));
            return recovered;
        },
        [this](QVector<FileImport::RecoveredCopy> recovered) {
            recovered.removeIf([this](const FileImport::RecoveredCopy &copy) {
                return m_copiesRemovedThisRun.contains(copy.id);
            });
            for (const FileImport::RecoveredCopy &copy : std::as_const(recovered))
                m_copiesBroughtBack.insert(copy.id);
            if (!recovered.isEmpty())
                m_imports->bringBack(recovered);
        });
}

// Files and folders: the import queue takes them one after another.

// Typed and pasted text, links, web clips and rich-text notes.

namespace {

// A typed or pasted note: its text is also what the search reads.
VeskItem newTextNote(const QString &title, const QString &text, const QDateTime &now)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = now;
    item.text = text;
    item.searchableText = text;
    return item;
}

void raiseFamiliarNotice(VeskStore &store, const std::optional<VeskItem> &familiar)
{
    if (familiar)
        store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version, QStringLiteral("Looks familiar"),
                                                     familiar->title, familiar->id));
}

} // namespace

std::optional<VeskStore::Insertion> VeskStore::addText(const QString &text)
{
    const QString trimmedText = CaptureText::trimmed(text);
    if (trimmedText.isEmpty())
        return std::nullopt;
    const QUrl url(trimmedText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return addLink(url);

    const std::optional<VeskItem> familiar = familiarItem(trimmedText);
    const VeskItem item = newTextNote(CaptureText::titleFromText(trimmedText), trimmedText, m_clock->now());
    const Insertion insertion = insertNewItem(item);
    if (insertion != Insertion::refused)
        raiseFamiliarNotice(*this, familiar);
    return insertion;
}

VeskStore::Insertion VeskStore::addLink(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString host = url.host(QUrl::FullyDecoded);
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = host.isEmpty() ? address : host;
    item.kind = VeskKind::url;
    item.createdAt = m_clock->now();
    item.urlString = address;
    item.searchableText = address;
    return insertNewItem(item);
}

std::optional<VeskStore::Insertion> VeskStore::addHTMLClip(const QByteArray &html)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString markup = decoder.decode(html);
    if (decoder.hasError())
        return std::nullopt;
    const QString text = CaptureText::plainTextFromHTML(markup);
    const QString title = CaptureText::htmlTitle(markup).value_or(CaptureText::titleFromText(text));
    const std::optional<VeskItem> familiar = familiarItem(text);

    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = m_clock->now();
    item.text = text;
    item.searchableText = htmlMarker + text;
    const Insertion insertion = insertNewItem(item);
    if (insertion != Insertion::refused)
        raiseFamiliarNotice(*this, familiar);
    return insertion;
}

std::optional<VeskStore::Insertion> VeskStore::addRichTextNote(const std::optional<QString> &title,
                                                                const QString &plainText,
                                                                const std::optional<QByteArray> &rtf)
{
    const QString trimmedText = CaptureText::trimmed(plainText);
    if (trimmedText.isEmpty())
        return std::nullopt;
    const QString trimmedTitle = CaptureText::trimmed(title.value_or(QString()));
    const std::optional<VeskItem> familiar = familiarItem(trimmedText);

    const VeskItem item =
        newTextNote(trimmedTitle.isEmpty() ? CaptureText::titleFromText(trimmedText) : trimmedTitle, trimmedText, m_clock->now());
    // The note comes with its formatting, so no view shows it as plain text first.
    if (rtf)
        m_richTextByID.insert(item.id, *rtf);
    const Insertion insertion = insertNewItem(item);
    if (insertion == Insertion::refused) {
        m_richTextByID.remove(item.id);
        return insertion;
    }
    raiseFamiliarNotice(*this, familiar);

    // A row that waits for a lock takes its rich text along when it is written.
    if (rtf && insertion == Insertion::waiting) {
        publishRichText(*rtf, item.id);
    } else if (rtf && !storeRichText(*rtf, item.id, QStringLiteral("Vesk rich-text save error: "))) {
        m_richTextByID.remove(item.id);
        Q_EMIT richTextChanged();
    }
    return insertion;
}
