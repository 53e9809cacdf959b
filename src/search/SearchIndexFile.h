#pragma once
#include "values/VeskItem.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <cstdint>
#include <memory>

class VeskSearchIndex;

// The search index kept in a file beside the library between launches, so that a launch over an unchanged
// library reads it instead of building it again. The file names the format it is written in and a digest
// of everything the index was built from (the memories' indexed fields in their order, their manual tags
// and people); a file of another format or digest, or one that is cut short or damaged, is never taken.
// It is written whole under another name and moved into place, so a crash leaves the old file or none.
class SearchIndexFile
{
public:
    // Raised whenever what is written, or what the index makes of a memory, changes.
    static constexpr uint32_t formatVersion = 1;
    static constexpr char fileName[] = "vesk.searchindex";

    // The file in a library folder.
    static QString pathIn(const QString &libraryFolder);

    // The digest of what an index built from these inputs holds; any change to an indexed field, the order
    // of the memories, a manual tag or a person's name changes it.
    static uint64_t digestOf(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
                             const QHash<QUuid, QSet<QString>> &peopleByItem);

    // Writes a freshly built index (every slot live, in the order of its memories); false, leaving no file
    // behind, when the index is not such a one or the file cannot be written.
    static bool save(const VeskSearchIndex &index, uint64_t digest, const QString &path);
    // The index kept at `path` when it was written in this format for inputs of this digest; none when the
    // file is missing, of another format or digest, short, damaged or inconsistent.
    static std::shared_ptr<VeskSearchIndex> load(const QString &path, uint64_t digest);
};
