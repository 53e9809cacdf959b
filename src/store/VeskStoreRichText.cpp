// Rich-text edits of note memories.
#include "store/VeskStore.h"

#include "backup/VeskRecoverySnapshots.h"
#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

bool VeskStore::storeRichText(const QByteArray &rtf, const QUuid &id, const QString &failurePhrase)
{
    if (m_database
        && !DatabaseCall::run(m_database.get(), failurePhrase, [&](SQLiteDatabase &db) { db.updateRichText(rtf, id); }))
        return false;
    m_richTextByID.insert(id, rtf);
    Q_EMIT richTextChanged();
    m_recoverySnapshots->noteChange();
    return true;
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
    for (const char *marker : {"__vesk_secure__", "__vesk_secure_credit_card__", "__vesk_source_html__"})
        if (original.searchableText.contains(QLatin1String(marker)))
            return false;
    const QString trimmedText = text.trimmed();
    if (trimmedText.isEmpty())
        return false;
    QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty())
        trimmedTitle = titleFromText(trimmedText);

    VeskItem edited = original;
    edited.title = trimmedTitle;
    edited.kind = VeskKind::text;
    edited.text = trimmedText;
    edited.searchableText = trimmedText;
    updateItem(edited);

    if (!rtfData)
        return true;
    return storeRichText(*rtfData, id, QStringLiteral("Vesk rich-text edit save error: "));
}
