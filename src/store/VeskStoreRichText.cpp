// Rich-text edits of note memories.
#include "store/VeskStore.h"

#include "backup/VeskRecoverySnapshots.h"
#include "library/DatabaseCall.h"
#include "library/SQLiteDatabase.h"
#include "capture/CaptureText.h"

bool VeskStore::storeRichText(const QByteArray &rtf, const QUuid &id, const QString &failurePhrase)
{
    if (write(failurePhrase, [&](SQLiteDatabase &db) { db.updateRichText(rtf, id); }, DatabaseCall::OnLock::fail)
            .failed())
        return false;
    publishRichText(rtf, id);
    return true;
}

void VeskStore::publishRichText(const QByteArray &rtf, const QUuid &id)
{
    m_richTextByID.insert(id, rtf);
    Q_EMIT richTextChanged();
    m_recoverySnapshots->noteChange();
}

void VeskStore::updateRichText(const QByteArray &rtf, const QUuid &id)
{
    storeRichText(rtf, id, QStringLiteral("Vesk rich-text update error: "));
}

bool VeskStore::saveRichTextEdit(const QUuid &id, const QString &title, const QString &text,
                                 const std::optional<QByteArray> &rtfData)
{
    const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                    [&](const VeskItem &item) { return item.id == id; });
    if (found == m_items.cend())
        return false;
    const VeskItem original = *found;
    if (original.kind != VeskKind::text)
        return false;
    // Legacy protected notes and web clips are never edited here.
    if (original.isLegacyProtected() || original.searchableText.contains(QLatin1String("__vesk_source_html__")))
        return false;
    const QString trimmedText = text.trimmed();
    if (trimmedText.isEmpty())
        return false;
    QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty())
        trimmedTitle = CaptureText::titleFromText(trimmedText);

    VeskItem edited = original;
    edited.title = trimmedTitle;
    edited.kind = VeskKind::text;
    edited.text = trimmedText;
    edited.searchableText = trimmedText;

    // Title, text and rich text reach the database together or not at all, and the edit is published
    // only once they did (or when there is no database): a failed save leaves the note as it was and
    // the edit sheet open.
    const QString failurePhrase =
        rtfData ? QStringLiteral("Vesk rich-text edit save error: ") : QStringLiteral("Vesk SQLite save error: ");
    if (write(
            failurePhrase,
            [&](SQLiteDatabase &db) {
                db.transaction([&] {
                    db.upsert(edited);
                    if (rtfData)
                        db.updateRichText(*rtfData, id);
                });
            },
            DatabaseCall::OnLock::fail)
            .failed())
        return false;

    replaceItem(edited);
    m_recoverySnapshots->noteChange();
    itemDidChange(edited);
    if (rtfData)
        publishRichText(*rtfData, id);
    return true;
}
