// Loading memories at start-up, migrating the legacy library file, repairing image kinds.
#include "store/VeskStore.h"

#include "platform/DescribedError.h"
#include "platform/ParallelFiles.h"

#include "platform/VeskLog.h"
#include "library/DatabaseCall.h"
#include "values/FrontRoom.h"
#include "library/SQLiteDatabase.h"
#include "store/SearchStages.h"
#include "images/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

const QString legacyFileName = QStringLiteral("vesks.json");
const QString migratedFileName = QStringLiteral("vesks-migrated.json");

DescribedError failure(const QString &text)
{
    return DescribedError(text);
}

QByteArray readLegacyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw failure(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

// The whole legacy file as memories; one element that does not decode fails the file.
QVector<VeskItem> legacyMemories(const QByteArray &bytes, const QString &path)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw failure(QStringLiteral("%1 is not JSON: %2").arg(path, parseError.errorString()));
    if (!document.isArray())
        throw failure(QStringLiteral("%1 does not hold a list of memories").arg(path));
    const QJsonArray array = document.array();
    QVector<VeskItem> items;
    items.reserve(array.size());
    for (qsizetype index = 0; index < array.size(); ++index) {
        const auto item = VeskItem::fromJson(array.at(index));
        if (!item)
            throw failure(QStringLiteral("memory %1 of %2 cannot be read").arg(index).arg(path));
        items.append(*item);
    }
    return items;
}

} // namespace

QString VeskStore::legacyJSONPath() const
{
    return QDir(m_libraryFolder).filePath(legacyFileName);
}

std::optional<QHash<QUuid, QByteArray>> VeskStore::loadItems()
{
    m_items.clear();
    m_itemIDs.clear();
    if (!m_database) {
        VeskLog(QStringLiteral("Vesk database unavailable."));
        Q_EMIT itemsChanged();
        return std::nullopt;
    }

    const QString failurePhrase = QStringLiteral("Vesk SQLite load/migration error: ");
    QVector<VeskItem> loaded;
    QHash<QUuid, QByteArray> richText;
    if (!DatabaseCall::run(m_database.get(), failurePhrase, [&](SQLiteDatabase &db) {
            try {
                loaded = db.loadItems(&richText);
            } catch (const DatabaseError &error) {
                m_loadFoundDamage = error.isDamaged();
                throw;
            }
        })) {
        // A library whose memories cannot be read is not open: an empty list would pass for the library,
        // and new memories would be saved beside the ones it holds.
        m_database.reset();
        Q_EMIT itemsChanged();
        return std::nullopt;
    }

    // The legacy file is migrated once: its memories are added by id, every row already in the
    // database keeps it (also a row the load passed over), and the memories go in with the record of
    // the file's digest in one transaction or not at all. A file that cannot be migrated stays in
    // place for the next launch; one already migrated is only moved aside again, so memories deleted
    // since never come back.
    const bool migrated = QFileInfo::exists(legacyJSONPath())
        && write(failurePhrase, [&](SQLiteDatabase &db) {
               const QByteArray bytes = readLegacyFile(legacyJSONPath());
               const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
               if (db.wasMigrated(digest))
                   return;
               const QVector<VeskItem> legacy = legacyMemories(bytes, legacyJSONPath());
               QSet<QUuid> known = db.loadItemIDs();
               QVector<VeskItem> fresh;
               for (const VeskItem &item : legacy) {
                   if (known.contains(item.id))
                       continue;
                   known.insert(item.id);
                   fresh.append(item);
               }
               db.transaction([&] {
                   for (const VeskItem &item : std::as_const(fresh))
                       db.upsert(item);
                   db.markMigrated(digest);
               });
               loaded = SearchStages::newestFirst(loaded + fresh);
           }, DatabaseCall::OnLock::fail).done();

    m_items = loaded;
    m_itemIDs = listWithFrontRoom<QUuid>(m_items.size());
    std::transform(m_items.cbegin(), m_items.cend(), m_itemIDs.begin(), [](const VeskItem &item) { return item.id; });
    m_itemsLoaded = true;
    Q_EMIT itemsChanged();
    if (migrated)
        archiveLegacyJSON();
    return richText;
}

void VeskStore::archiveLegacyJSON()
{
    const QString legacyPath = legacyJSONPath();
    if (!QFileInfo::exists(legacyPath))
        return;
    const QString migratedPath = QDir(m_libraryFolder).filePath(migratedFileName);
    if (QFileInfo::exists(migratedPath) || QFileInfo(migratedPath).isSymLink()) {
        QFile old(migratedPath);
        if (!old.remove()) {
            VeskLog(QStringLiteral("Vesk legacy JSON archive error: ") + old.errorString());
            return;
        }
    }
    QFile legacy(legacyPath);
    if (!legacy.rename(migratedPath))
        VeskLog(QStringLiteral("Vesk legacy JSON archive error: ") + legacy.errorString());
}

namespace {

// A file memory whose stored file's name says picture.
bool fileNamesAPicture(const VeskItem &item)
{
    if (item.kind != VeskKind::file || !item.filePath)
        return false;
    const QStringView path(*item.filePath);
    const QStringView name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QStringView suffix = name.mid(dot + 1);
    // Plain ASCII, as almost every name is, is compared where it lies; anything else is lowered first.
    const bool ascii = std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QStringList &extensions = ThumbnailCache::imageExtensions();
    return ascii ? std::any_of(extensions.cbegin(), extensions.cend(),
                               [&](const QString &extension) {
                                   return suffix.compare(extension, Qt::CaseInsensitive) == 0;
                               })
                 : extensions.contains(suffix.toString().toLower());
}

} // namespace

void VeskStore::repairImageKinds()
{
    // The names are read in parts side by side: a large library has tens of thousands of files, and this
    // runs before the window opens. The list is not changed meanwhile.
    const qsizetype count = m_items.size();
    const VeskItem *items = m_items.constData();
    // Names are read in parts on every core, as the face backfill does: this runs before the window opens.
    constexpr qsizetype memoriesPerPart = 8192;
    const int parts = int(std::clamp<qsizetype>(count / memoriesPerPart, 1, QThread::idealThreadCount()));
    std::vector<std::vector<qsizetype>> found(static_cast<size_t>(parts));
    ParallelFiles::run(
        parts,
        [&](qsizetype part) {
            for (qsizetype index = count * part / parts; index < count * (part + 1) / parts; ++index)
                if (fileNamesAPicture(items[index]))
                    found[size_t(part)].push_back(index);
        },
        parts);
    for (const std::vector<qsizetype> &indices : found)
        for (const qsizetype index : indices) {
            if (index >= m_items.size() || !fileNamesAPicture(m_items.at(index)))
                continue;
            m_items[index].kind = VeskKind::image;
            Q_EMIT itemsChanged();
            persist(m_items.at(index));
        }
}
