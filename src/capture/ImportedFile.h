#pragma once
#include "platform/OutsideFiles.h"
#include "values/VeskItem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// What the import knows about a managed copy, and what it makes of it: the kind choice, which
// contents are read, and the searchable text. Everything but `read` is a pure function of the facts.
struct ImportedFile
{
    enum class Contents { none, html, plainText };

    // Facts of the managed copy; any of them may be absent.
    QString sourceName;                    // the source's last path component
    QString copyPath;                      // the managed copy
    std::optional<QString> localizedName;  // the name the file manager shows
    std::optional<QString> typeIdentifier; // the MIME type name
    std::optional<QString> contentType;    // the MIME type used for conformance
    std::optional<qint64> size;            // regular files only
    std::optional<QDateTime> created;      // only where the file system keeps a birth time
    std::optional<QDateTime> modified;

    // Looks the facts of the managed copy up; when nothing is there every value is absent.
    static ImportedFile read(const QString &copyPath, const QString &sourceName);

    // An image by content type, else by the copy's extension (ten picture extensions).
    bool isImage() const;
    // HTML by content type or by the extensions html and htm; else plain text only by content type.
    Contents contents() const;
    // The searchable parts in order: name, stem, extension, localized name, type, size, dates and
    // the text of the file's contents (given when it could be read).
    QStringList searchableParts(const std::optional<QString> &fileText) const;
    QString searchableText(const std::optional<QString> &fileText) const;
    // Reads the copy's contents as strict UTF-8 when contents() asks for them: HTML whole (up to
    // `htmlLimit`), plain text only up to its first 120,000 characters. None when the read fails.
    std::optional<QString> readContents() const;

    // HTML is decoded and stripped whole, at several times its size in memory: a page larger than
    // this adds no contents, as one that cannot be read.
    static constexpr FileLimit htmlLimit{qint64(16) << 20, QLatin1String("web page")};
};

// A whole regular file of at most `limit` as strict UTF-8 text; none when it cannot be read, is
// larger or holds invalid bytes.
std::optional<QString> readUtf8File(const QString &path, const FileLimit &limit);
// The first `graphemeLimit` user-perceived characters of a file as strict UTF-8 text, read piece by
// piece and no further than needed; none when it cannot be read or the part read holds invalid bytes.
std::optional<QString> readUtf8Prefix(const QString &path, int graphemeLimit);

bool mimeTypeConforms(const QString &mimeType, const QString &ancestor);

// A name read as a file path, without its extension, lower-cased, with version words such as
// final, copy, draft2 or v3 and trailing numbers removed, and then only a-z and 0-9 kept.
QString simplifiedVersionName(const QString &name);

// The first memory, in list order, that looks like another version of the new file: a stored file
// with the same extension and a title that simplifies to the same name (at least 3 characters).
std::optional<VeskItem> findVersionSibling(const QVector<VeskItem> &items, const QString &newFileName);
