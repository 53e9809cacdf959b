#pragma once
#include "platform/Clock.h"
#include "platform/DescribedError.h"
#include "receipts/VeskReceipt.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <exception>
#include <string>

struct sqlite3;

// The receipts database <library>/Ferrold/ferrold.sqlite3: it opens in the constructor and closes when
// destroyed. Every call runs synchronously on the caller's thread and throws; one thread uses a store at a time.
class VeskReceiptStore
{
public:
    // The store's one error: the database engine's message.
    class StoreError : public DescribedError
    {
    public:
        enum class Case { database };

        static StoreError database(const QString &message) { return StoreError(message); }

        Case errorCase() const { return Case::database; }
        const QString &message() const { return m_message; }

    private:
        // The description: "Digital Ferrold database error: " followed by the message.
        explicit StoreError(QString message);
        QString m_message;
    };

    // Creates the folder, opens, configures and migrates the database. `libraryFolder` empty means the
    // library folder. Throws FileSystemError when the folder cannot be made, else StoreError.
    // `modified_at` stamps come from `clock`.
    explicit VeskReceiptStore(const QString &libraryFolder = {}, Clock &clock = Clock::system());
    ~VeskReceiptStore();
    VeskReceiptStore(const VeskReceiptStore &) = delete;
    VeskReceiptStore &operator=(const VeskReceiptStore &) = delete;

    // <library>/Ferrold, its database file and its originals folder ("Originals"); reading them creates nothing.
    static QString ferroldFolder(const QString &libraryFolder = {});
    static QString databasePath(const QString &libraryFolder = {});
    static QString originalsFolder(const QString &libraryFolder = {});

    // Inserts the record or updates the row with its id; the first import time stays, modified_at is now.
    void upsert(const VeskReceipt &receipt);
    // Deletes the row with the id; an unknown id is no error. The stored original stays.
    void deleteReceipt(const QUuid &id);
    // Every readable row, newest purchase first, undated rows last (newest import first).
    QVector<VeskReceipt> fetchAll();
    // Stores the trimmed name unless it is empty or already stored in another letter case.
    void addCategory(const QString &name);
    // Every stored category, ordered without regard to ASCII case.
    QStringList fetchCategories();

    // Whether the database file was renamed or deleted since the store opened it, so that what is written
    // through it no longer reaches the file at its path.
    bool hasMoved() const;

    // Runs SQL that returns no rows; the texts given are the store's own fixed statements.
    void execute(const char *sql);

private:
    QString lastMessage() const;
    void close();

    sqlite3 *db = nullptr;
    Clock *m_clock;
};
