#pragma once
#include <QCoreApplication>
#include <QString>

// Why the library is not open, and the words the windows use for it.
struct LibraryTrouble
{
    enum class Kind {
        none,        // open
        unavailable, // held by another program, or unreadable for now: tried again every few seconds
        damaged,     // its database fails to read as damaged: opened again once the file is replaced
        moved,       // its folder was moved or removed while the program ran: opened again once it is back
        missing,     // no library where one was before: opened again once it is back, or started anew
    };
    Kind kind = Kind::none;
    // Where the library belongs.
    QString libraryFolder;
    // Damaged: the newest good recovery snapshot's folder; moved: where the folder went. Empty when none
    // is known.
    QString place;

    bool operator==(const LibraryTrouble &other) const = default;

    // The window's title line and its explanation for a library that is not open.
    QString title() const;
    QString explanation() const;
    // The one line under the library's heading.
    QString headingLine() const;
    // The compact drop area's subtitle.
    QString compactLine() const;
};
