#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// "note.json" as the photo-note preview reads it: the four keys exactly as named, all required.
struct VeskPhotoNoteManifest
{
    qint64 schemaVersion = 0;
    QString kind;
    QString text;
    QStringList attachments;

    static std::optional<VeskPhotoNoteManifest> decode(const QByteArray &json);

    // The photos a note package lists, in manifest order: names below "media/" without a ".."
    // piece whose resolved path exists inside the package's canonical root; each answered resolved.
    // Empty for a missing path, an unreadable manifest, a version other than 1 or a kind other than
    // "note". Reads the disk; any thread.
    static QStringList photoURLs(const std::optional<QString> &filePath);
};
