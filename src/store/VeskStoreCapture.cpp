// The store's capture operations: file import and text, link, HTML and rich-text notes. The work
// itself lives in the capture helpers; these members read and change the store's state.
#include "store/VeskStore.h"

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

QString VeskStore::titleFromText(const QString &text)
{
    return CaptureText::titleFromText(text);
}

QString VeskStore::plainText(const QString &html)
{
    return CaptureText::plainTextFromHTML(html);
}

std::optional<QString> VeskStore::htmlTitle(const QString &html)
{
    return CaptureText::htmlTitle(html);
}

QString VeskStore::decodeHTMLEntities(const QString &text)
{
    return CaptureText::decodeHTMLEntities(text);
}

std::optional<QString> VeskStore::kindWordFromGeneratedName(const QString &name)
{
    return FileNameTitles::kindWordFromGeneratedName(name);
}

bool VeskStore::isMachineGeneratedName(const QString &name)
{
    return FileNameTitles::isMachineGeneratedName(name);
}

QString VeskStore::cleanedTitle(const QString &fileName, const VeskItem &item, const QDateTime &date)
{
    return FileNameTitles::cleanedTitle(fileName, item, date);
}

std::optional<QString> VeskStore::sha256Hex(const QString &path)
{
    return FileDigest::sha256Hex(path);
}

std::optional<qint64> VeskStore::fileSize(const QString &path)
{
    return FileDigest::fileSize(path);
}

std::optional<VeskItem> VeskStore::firstOf(const QSet<QUuid> &ids) const
{
    return m_imports->firstOf(ids);
}

std::optional<VeskItem> VeskStore::familiarItem(const QString &text) const
{
    // Until the first index is in, every memory is scored.
    if (searchState().isBuilding() || !searchState().hasIndex())
        return FamiliarText::familiarItem(text, m_items);
    return FamiliarText::familiarItem(text, m_items, searchState().index());
}

QString VeskStore::itemsDirectory() const
{
    return Paths::itemsFolder(m_libraryFolder);
}

std::optional<QString> VeskStore::copyIntoLibrary(const QString &source, const QUuid &id)
{
    return ManagedCopy::copyIntoLibrary(source, id, itemsDirectory());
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

bool VeskStore::isActivityPackage(const QString &path, bool isDirectory)
{
    return FileImport::isActivityPackage(path, isDirectory);
}

// Files and folders: the import queue takes them one after another.

QFuture<bool> VeskStore::importFile(const QString &path)
{
    return m_imports->importFile(path);
}

void VeskStore::startImport(const QString &path, std::function<void(const ImportOutcome &)> done, bool delivered)
{
    m_imports->startImport(path, std::move(done), delivered);
}

int VeskStore::importCountInProgress() const
{
    return m_imports->importCountInProgress();
}

const QHash<QString, QString> &VeskStore::fileHashCache() const
{
    return m_imports->fileHashes().entries();
}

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
    const VeskItem item = newTextNote(titleFromText(trimmedText), trimmedText, m_clock->now());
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
    const QString text = plainText(markup);
    const QString title = htmlTitle(markup).value_or(titleFromText(text));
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
        newTextNote(trimmedTitle.isEmpty() ? titleFromText(trimmedText) : trimmedTitle, trimmedText, m_clock->now());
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
