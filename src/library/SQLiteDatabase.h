#pragma once
#include "platform/Clock.h"
#include "library/DatabaseError.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskGroup.h"
#include "values/VeskItem.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

// The one connection to the library database "vesk.sqlite3". Every call runs synchronously on the
// caller's thread and throws DatabaseError.
class SQLiteDatabase
{
public:
    // Opens or creates <libraryFolder>/vesk.sqlite3 (the default library folder when empty) and brings
    // the schema up to date. Throws DatabaseError, also when the folder cannot be made.
    // Row times (modified_at, rejection and ignore times, analysis marks) come from `clock`. A call that
    // meets another connection's lock waits up to `busyTimeoutMs` for it, then fails as busy.
    explicit SQLiteDatabase(const QString &libraryFolder = {}, Clock &clock = Clock::system(), int busyTimeoutMs = 5000);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase &) = delete;
    SQLiteDatabase &operator=(const SQLiteDatabase &) = delete;

    QString filePath() const { return m_path; }
    // How long later calls wait for another connection's lock (0: they fail as busy at once).
    void setBusyTimeout(int milliseconds);
    sqlite3 *handle() const { return m_db; }

    // The write-ahead log's copies back into the file, made off the writing thread.
    struct Checkpoints
    {
        std::string path;
        std::atomic<bool> running = false;
    };

    // Keeps no count of the engine's memory. Called once at start-up, before any connection is opened: later
    // it changes nothing.
    static void configureEngine();

    void execute(const QString &sql);
    // Runs `body` in one transaction: all of its writes land, or none does.
    void transaction(const std::function<void()> &body);
    void createSchema();
    void addColumnIfMissing(const QString &table, const QString &column, const QString &type);

    // Memories
    bool isEmpty();
    // Every memory, newest first; with `richText`, the rich texts of the same rows too, read in the same pass.
    QVector<VeskItem> loadItems(QHash<QUuid, QByteArray> *richText = nullptr);
    // The id of every row, also of rows that loadItems() passes over.
    QSet<QUuid> loadItemIDs();
    // Whether a memory with this id has its row.
    bool hasItem(const QUuid &id);
    // The id and stored file of every row, as text, through a read-only connection of its own to the
    // file at `databasePath`, for a thread that does not own the library's connection. Throws DatabaseError.
    static QVector<std::pair<QString, QString>> readStoredFilesAt(const QString &databasePath);
    // What a copy of the library database holds, read as the library reads it.
    struct CopyContents
    {
        QVector<VeskItem> items;   // newest first, as loadItems() gives them
        QVector<VeskGroup> groups; // as loadGroups() gives them
        QVector<std::pair<QString, QString>> storedFiles; // the id and stored file of every row, as text
    };
    // Reads a copy that nothing else has open, through a read-only connection that takes no lock and
    // writes nothing beside the file. A file without the tables of memories or groups holds none. Throws
    // DatabaseError.
    static CopyContents readCopyAt(const QString &databasePath);
    void upsert(const VeskItem &item);
    void saveAll(const QVector<VeskItem> &items);
    void deleteItem(const QUuid &id);
    void deleteItems(const QSet<QUuid> &ids);
    void clearAll();

    // Legacy library files already migrated, by the SHA-256 text of their bytes.
    bool wasMigrated(const QString &sha256);
    void markMigrated(const QString &sha256);

    // Groups
    QVector<VeskGroup> loadGroups();
    void upsert(const VeskGroup &group);
    void deleteGroup(const QUuid &id);

    // Sentence vectors
    QHash<QUuid, QVector<double>> loadEmbeddings();
    void updateEmbedding(const QString &model, const QVector<double> &vector, const QUuid &id);
    // The same reads one vector at a time, as stored (float32): every vector without a model, else only that
    // model's vectors of that length. The values are valid during the call only.
    using EmbeddingVisitor = std::function<void(const QUuid &id, std::span<const float> values)>;
    void readEmbeddings(const std::optional<QString> &model, int dimensions, const EmbeddingVisitor &visit);
    // The same read through a read-only connection of its own to the file at `databasePath`, for a thread
    // that does not own the library's connection. Throws DatabaseError.
    static void readEmbeddingsAt(const QString &databasePath, const std::optional<QString> &model, int dimensions,
                                 const EmbeddingVisitor &visit);
    // Every stored vector with the model it was made by (none for NULL), through a connection of its own, for a
    // reader that does not know the model yet. Throws DatabaseError.
    using ModelEmbeddingVisitor =
        std::function<void(const QUuid &id, std::optional<std::string_view> model, std::span<const float> values)>;
    static void readEmbeddingsWithModelsAt(const QString &databasePath, const ModelEmbeddingVisitor &visit);

    // Rich text
    QHash<QUuid, QByteArray> loadRichText();
    void updateRichText(const std::optional<QByteArray> &rtf, const QUuid &id);

    // Faces
    void upsert(const VeskFaceRecord &face);
    void replaceFaces(const QVector<VeskFaceRecord> &faces, const QUuid &itemID);
    QVector<VeskFaceRecord> loadFaces();
    void upsert(const VeskFaceClusterRecord &cluster);
    QVector<VeskFaceClusterRecord> loadClusters();
    void mergeClusters(const QUuid &source, const QUuid &target);
    void setCluster(const std::optional<QUuid> &clusterID, const QUuid &faceID);
    void addRejection(const QUuid &faceID, const QUuid &clusterID);
    void removeRejection(const QUuid &faceID, const QUuid &clusterID);
    QVector<VeskFaceRejectionRecord> loadRejections();
    void ignoreFace(const QUuid &faceID);
    QSet<QUuid> loadIgnoredFaceIDs();
    void markAnalyzed(const QUuid &itemID);
    QSet<QUuid> loadAnalyzedItemIDs();
    void runStamped(const QString &sql, const QUuid &id);

    // Vector blobs: float32 little-endian, 4 bytes per element; trailing bytes ignored.
    static QByteArray vectorBlob(const QVector<double> &vector);
    static QVector<double> vectorFromBlob(const void *bytes, qsizetype size);
    static void floatsFromBlob(const void *bytes, qsizetype size, std::vector<float> &values);

private:
    template <typename Body>
    void inTransaction(Body &&body);
    [[nodiscard]] QString errorMessage() const;
    double now() const;

    sqlite3 *m_db = nullptr;
    QString m_path;
    std::shared_ptr<Checkpoints> m_checkpoints;
    Clock *m_clock = nullptr;
};
