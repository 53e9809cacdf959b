#pragma once
#include "values/VeskIntakeNotice.h"
#include "library/Library.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "library/DatabaseCall.h"
#include "values/VeskItem.h"

#include <QStringList>
#include <algorithm>
#include <functional>

// A library in memory for the store's coordinators: it keeps the memories it is given, records each
// call that changes something ("insert:<title>", "update:<title>", "select:<id>", "recordSelection:<id>",
// "notice:<text>", "write:<phrase>") and traced step in one list, and answers each write as chosen (a lock
// as a failure where the caller asks so), or runs it on the database a test opened.
class FakeLibrary final : public Library
{
public:
    class EmptyKeychain final : public Keychain
    {
    public:
        void deleteGenericPassword(const QString &, const QString &) override {}
        std::optional<QByteArray> readGenericPassword(const QString &, const QString &) override { return {}; }
    };

    const QVector<VeskItem> &items() const override { return m_items; }
    const QVector<QUuid> &itemIDs() const override { return m_itemIDs; }
    std::optional<VeskItem> find(const QUuid &id) const override
    {
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(), [&](const VeskItem &item) { return item.id == id; });
        return found == m_items.cend() ? std::nullopt : std::optional<VeskItem>(*found);
    }
    bool hasRichText(const QUuid &id) const override { return richTextIDs.contains(id); }

    Insertion insertNewItem(const VeskItem &item) override
    {
        calls << QStringLiteral("insert:") + item.title;
        if (insertion != Insertion::refused)
            add(item);
        return insertion;
    }
    void updateItem(const VeskItem &item) override
    {
        calls << QStringLiteral("update:") + item.title;
        replace(item);
    }
    bool updateItemIfSaved(const VeskItem &item) override
    {
        calls << QStringLiteral("update:") + item.title;
        if (!saves)
            return false;
        replace(item);
        return true;
    }

    void setSelection(const std::optional<QUuid> &id, const QSet<QUuid> &ids) override
    {
        calls << QStringLiteral("select:") + (id ? uuidText(*id) : QString());
        selectedID = id;
        selectedIDs = ids;
    }
    void recordSelection(const QUuid &id) override { calls << QStringLiteral("recordSelection:") + uuidText(id); }
    void setIntakeNotice(const std::optional<VeskIntakeNotice> &notice) override
    {
        calls << QStringLiteral("notice:") + (notice ? notice->title : QString());
        intakeNotice = notice;
    }

    DatabaseCall::Attempt write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &call,
                                DatabaseCall::OnLock onLock = DatabaseCall::OnLock::answerBusy) override
    {
        calls << QStringLiteral("write:") + failurePhrase;
        if (openDatabase)
            return DatabaseCall::attempt(openDatabase, failurePhrase, call, onLock);
        if (writeOutcome.result == DatabaseCall::Attempt::Result::busy && onLock == DatabaseCall::OnLock::fail)
            return {DatabaseCall::Attempt::Result::failed, QStringLiteral("The library could not be written.")};
        return writeOutcome;
    }
    SQLiteDatabase *database() const override { return openDatabase; }
    bool whenRowWritten(const QUuid &id, std::function<void(bool written)> told) override
    {
        if (!waitingRows.contains(id))
            return false;
        rowWaiters[id].append(std::move(told));
        return true;
    }
    // The row of a memory in `waitingRows` got written, or the memory went.
    void writeRow(const QUuid &id, bool written)
    {
        waitingRows.remove(id);
        for (const auto &told : rowWaiters.take(id))
            told(written);
    }

    Clock &clock() const override { return m_clock; }
    Keychain &keychain() const override { return *m_keychain; }
    QString itemsDirectory() const override
    {
        if (onItemsDirectory)
            onItemsDirectory();
        return itemsFolder;
    }
    void trace(const QString &step) const override { calls << step; }

    void add(const VeskItem &item)
    {
        m_items.prepend(item);
        m_itemIDs.prepend(item.id);
    }
    void replace(const VeskItem &item)
    {
        const qsizetype at = m_itemIDs.indexOf(item.id);
        if (at >= 0)
            m_items[at] = item;
    }
    void setKeychain(Keychain &keychain) { m_keychain = &keychain; }
    ManualClock &manualClock() { return m_clock; }

    mutable QStringList calls;
    Insertion insertion = Insertion::stored;
    bool saves = true;
    DatabaseCall::Attempt writeOutcome{DatabaseCall::Attempt::Result::done, {}};
    QSet<QUuid> richTextIDs;
    // New memories whose rows wait for another connection's lock, and who waits on each.
    QSet<QUuid> waitingRows;
    QHash<QUuid, QVector<std::function<void(bool written)>>> rowWaiters;
    std::optional<QUuid> selectedID;
    QSet<QUuid> selectedIDs;
    std::optional<VeskIntakeNotice> intakeNotice;
    QString itemsFolder;
    // Called whenever the managed copies' folder is asked for (before each step of an import's file work).
    std::function<void()> onItemsDirectory;
    // The library database; none: the library is closed.
    SQLiteDatabase *openDatabase = nullptr;

private:
    QVector<VeskItem> m_items;
    QVector<QUuid> m_itemIDs;
    mutable ManualClock m_clock;
    EmptyKeychain m_emptyKeychain;
    Keychain *m_keychain = &m_emptyKeychain;
};
