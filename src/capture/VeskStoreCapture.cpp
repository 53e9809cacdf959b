// The store's capture operations: file import and text, link, HTML and rich-text notes. The work
// itself lives in the capture helpers; these members read and change the store's state.
#include "store/VeskStore.h"

#include "capture/CaptureText.h"
#include "capture/FamiliarText.h"
#include "capture/FileDigest.h"
#include "capture/FileNameTitles.h"
#include "capture/ImportedFile.h"
#include "capture/ManagedCopy.h"
#include "platform/Clock.h"
#include "platform/VeskLog.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {
// Put before the searchable text of an HTML clip. The clip has the same kind as a typed note, so
// this prefix is what sets it apart.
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

std::optional<VeskItem> VeskStore::findExactDuplicate(const QString &path, const QString &hash)
{
    // The table passed along is the one `importFile` fills with the digest of each file it stores,
    // keyed by the item's id.
    return FileDigest::findExactDuplicate(m_items, path, hash, m_fileHashes.entries());
}

std::optional<VeskItem> VeskStore::findVersionSibling(const QString &path) const
{
    // The leading `::` is needed: without it the name would find this member, which hides the free
    // function.
    return ::findVersionSibling(m_items, QFileInfo(path).fileName());
}

std::optional<VeskItem> VeskStore::familiarItem(const QString &text) const
{
    return FamiliarText::familiarItem(text, m_items);
}

QString VeskStore::itemsDirectory() const
{
    return m_libraryFolder + QStringLiteral("/Items");
}

std::optional<QString> VeskStore::copyIntoLibrary(const QString &source, const QUuid &id)
{
    return ManagedCopy::copyIntoLibrary(source, id, itemsDirectory());
}

// The extension is enough by itself, in any letter case and for a plain file as well as a folder.
// A folder of another name counts when it holds "activity.json".
bool VeskStore::isActivityPackage(const QString &path, bool isDirectory)
{
    if (CaptureText::pathExtension(QFileInfo(path).fileName()).toLower() == QLatin1String("veskactivity"))
        return true;
    return isDirectory && QFileInfo::exists(path + QStringLiteral("/activity.json"));
}

// Files and folders.

bool VeskStore::importFile(const QString &path)
{
    ++m_importCountInProgress;
    Q_EMIT activityCountsChanged();
    // Each return below goes through this, so the count raised above is lowered again on failure
    // as well as success; a return that skipped it would leave the import showing as in progress.
    const auto finish = [this](bool result) {
        m_importCountInProgress = std::max(m_importCountInProgress - 1, 0);
        Q_EMIT activityCountsChanged();
        return result;
    };

    const QFileInfo source(path);
    if (!source.exists())
        return finish(false);
    const bool isFolder = source.isDir();
    const QString name = source.fileName();

    // Only a folder is read as a note package; a plain file with this extension goes on and is
    // imported like any other file.
    if (isFolder && CaptureText::pathExtension(name).toLower() == QLatin1String("vesknote"))
        return finish(importNotePackage(path));
    if (isActivityPackage(path, isFolder))
        return finish(importActivityPackage(path));

    std::optional<QString> hash;
    std::optional<VeskItem> sibling;
    // A folder has no single content to digest, so it skips both the duplicate and the version
    // check and is copied as it is.
    if (!isFolder) {
        hash = sha256Hex(path);
        // Without a digest only the duplicate check is left out; the search for a sibling and the
        // import go on.
        if (hash) {
            if (const std::optional<VeskItem> duplicate = findExactDuplicate(path, *hash)) {
                // Nothing is copied for a duplicate: the existing item is selected instead, and
                // the import still answers true. Both selection fields are set before the signal,
                // so its receivers see them agree.
                m_selectedID = duplicate->id;
                m_selectedIDs = {duplicate->id};
                Q_EMIT selectionChanged();
                trace(QStringLiteral("recordSelection:") + uuidText(duplicate->id));
                recordSelection(duplicate->id);
                setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate,
                                                       QStringLiteral("Already in NOLVARIS"), duplicate->title,
                                                       duplicate->id));
                return finish(true);
            }
        }
        // Looked for before the new item is inserted, which would otherwise be compared with
        // itself.
        sibling = findVersionSibling(path);
    }

    // Made before the copy because the copy is given the id, and the item must then carry the same
    // one.
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> copy = copyIntoLibrary(path, id);
    // An item is only made for a file the library holds its own copy of, so a failed copy ends the
    // import with nothing inserted.
    if (!copy) {
        VeskLog(QStringLiteral("Vesk refused to create a fragile file reference for ") + path);
        return finish(false);
    }

    // The facts are read from the copy, so they describe what is stored even if the source
    // changes, while the name is still that of the source.
    const ImportedFile facts = ImportedFile::read(*copy, name);
    const bool image = facts.isImage();
    const QDateTime now = m_clock->now();

    VeskItem item;
    item.id = id;
    item.kind = image ? VeskKind::image : VeskKind::file;
    item.createdAt = now;
    item.filePath = *copy;
    item.searchableText = facts.searchableText(facts.readContents());
    // Set last because `cleanedTitle` is handed the item and can then see its kind, date, path and
    // searchable text.
    item.title = cleanedTitle(name, item, now);

    const bool stored = insertNewItem(item);
    // The digest was taken from the source and is filed under the new item's id, so that a later
    // import of the same content can be matched with it. A folder has none to file.
    if (hash)
        m_fileHashes.entries().insert(uuidText(id), *hash);
    if (sibling)
        setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version, QStringLiteral("Looks like another version"),
                                               sibling->title, sibling->id));
    if (image) {
        warmThumbnail(item);
        // Raised before the analysis starts and not lowered in this function, unlike the import
        // count, which `finish` lowers on return.
        ++m_indexingCount;
        Q_EMIT activityCountsChanged();
        trace(QStringLiteral("analyzeItem:") + uuidText(id));
        analyzeItem(*copy, id);
    }
    return finish(stored);
}

// Typed and pasted text, links, web clips and rich-text notes.

namespace {

// A typed or pasted note: its text is also what the search reads.
VeskItem newTextNote(const QString &title, const QString &text, const QDateTime &now)
{
    // Only builds the item; the caller inserts it.
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = now;
    item.text = text;
    item.searchableText = text;
    return item;
}

// Takes an item found earlier instead of searching itself: by the time the notice is raised the
// new note is in the list and would be found as familiar with itself.
void raiseFamiliarNotice(VeskStore &store, const std::optional<VeskItem> &familiar)
{
    if (familiar)
        store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::version, QStringLiteral("Looks familiar"),
                                                     familiar->title, familiar->id));
}

} // namespace

void VeskStore::addText(const QString &text)
{
    const QString trimmedText = CaptureText::trimmed(text);
    if (trimmedText.isEmpty())
        return;
    // The whole trimmed text must be one web address. A sentence with an address in it, or an ftp
    // address, becomes a text note.
    const QUrl url(trimmedText, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        addLink(url);
        return;
    }

    // Must come before `insertNewItem`; the notice follows afterwards.
    const std::optional<VeskItem> familiar = familiarItem(trimmedText);
    const VeskItem item = newTextNote(titleFromText(trimmedText), trimmedText, m_clock->now());
    insertNewItem(item);
    raiseFamiliarNotice(*this, familiar);
}

void VeskStore::addLink(const QUrl &url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString host = url.host(QUrl::FullyDecoded);
    VeskItem item;
    item.id = QUuid::createUuid();
    // The title is the readable, decoded host, while the item keeps the fully encoded address. An
    // address without a host is its own title.
    item.title = host.isEmpty() ? address : host;
    item.kind = VeskKind::url;
    item.createdAt = m_clock->now();
    item.urlString = address;
    item.searchableText = address;
    insertNewItem(item);
}

// False means the bytes are not valid UTF-8; nothing has been stored then.
bool VeskStore::addHTMLClip(const QByteArray &html)
{
    // Stateless makes a character cut off at the end of the data an error, instead of keeping its
    // bytes for a next block that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // `decode` does its work only when its result is turned into a QString, so the type must be
    // spelled out here: with `auto` the error check below would run before any decoding.
    const QString markup = decoder.decode(html);
    if (decoder.hasError())
        return false;
    const QString text = plainText(markup);
    // The page's own title wins; without one the title is made from the text.
    const QString title = htmlTitle(markup).value_or(titleFromText(text));
    const std::optional<VeskItem> familiar = familiarItem(text);

    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::text;
    item.createdAt = m_clock->now();
    item.text = text;
    // The marker goes only into the searchable text, so the text of the note stays free of it.
    item.searchableText = htmlMarker + text;
    insertNewItem(item);
    raiseFamiliarNotice(*this, familiar);
    return true;
}

void VeskStore::addRichTextNote(const std::optional<QString> &title, const QString &plainText,
                                const std::optional<QByteArray> &rtf)
{
    const QString trimmedText = CaptureText::trimmed(plainText);
    // A note with blank plain text is dropped even when it comes with a title or rich text.
    if (trimmedText.isEmpty())
        return;
    const QString trimmedTitle = CaptureText::trimmed(title.value_or(QString()));
    const std::optional<VeskItem> familiar = familiarItem(trimmedText);

    // A title that is missing or only white space is replaced by one made from the text.
    const VeskItem item =
        newTextNote(trimmedTitle.isEmpty() ? titleFromText(trimmedText) : trimmedTitle, trimmedText, m_clock->now());
    insertNewItem(item);
    raiseFamiliarNotice(*this, familiar);

    // Comes after the insert, and the rich text is stored under the id of the new item. Without it
    // the note stays plain text.
    if (rtf)
        storeRichText(*rtf, item.id, QStringLiteral("Vesk rich-text save error: "));
}
