/*
 * Chooses the words for a library that is not open, from the kind of trouble and the two folder
 * paths alone. Each switch names the kinds without a default, which lets the compiler warn when a
 * new kind has no words. The kinds none and unavailable leave the switch and share the sentence
 * after it. A sentence is translated first and gets its paths afterwards, so a translation may put
 * %1 and %2 in another order.
 */
#include "values/LibraryTrouble.h"

namespace {

// Looks up the sentence under the one context "LibraryTrouble"; with no translation loaded, the
// English source comes back.
QString text(const char *source)
{
    return QCoreApplication::translate("LibraryTrouble", source);
}

} // namespace

QString LibraryTrouble::title() const
{
    switch (kind) {
    case Kind::damaged:
        return text("The library is damaged.");
    case Kind::moved:
        return text("The library folder was moved or removed.");
    case Kind::missing:
        return text("The library is missing.");
    case Kind::none:
    case Kind::unavailable:
        break;
    }
    return text("The library could not be opened.");
}

QString LibraryTrouble::explanation() const
{
    switch (kind) {
    case Kind::damaged:
        // An empty place means no snapshot is known, and %1 is then the library folder. Otherwise
        // %1 is the snapshot and %2 the library; both go into one arg call, so a "%2" inside a
        // path is not filled in by mistake.
        return place.isEmpty()
            ? text("NOLVARIS cannot read its library database, and no good recovery snapshot was found. "
                   "Nothing can be added until the database in %1 is replaced.")
                  .arg(libraryFolder)
            : text("NOLVARIS cannot read its library database. The newest good recovery snapshot is in %1: "
                   "copy its vesk.sqlite3 into %2 and the library opens again.")
                  .arg(place, libraryFolder);
    case Kind::moved:
        return place.isEmpty()
            ? text("It is no longer in %1. Nothing is saved until it is back there.").arg(libraryFolder)
            : text("It is now in %1, not in %2. Nothing is saved until it is back in its place.")
                  .arg(place, libraryFolder);
    case Kind::missing:
        return text("NOLVARIS kept its library in %1, and it is not there. Put it back to go on, or start a "
                    "new, empty library.")
            .arg(libraryFolder);
    case Kind::none:
    case Kind::unavailable:
        break;
    }
    return text("Another program may be holding it, or it cannot be read. NOLVARIS keeps trying, "
                "and nothing can be added until it opens.");
}

QString LibraryTrouble::headingLine() const
{
    switch (kind) {
    case Kind::damaged:
        // Only the sentence with a known snapshot has a placeholder, so the other is returned
        // without arg.
        return place.isEmpty() ? text("The library is damaged; nothing can be added.")
                               : text("The library is damaged; nothing can be added. The newest good recovery "
                                      "snapshot is in %1.")
                                     .arg(place);
    case Kind::moved:
        // Names the place the folder has to return to; where it went is told by explanation().
        return text("The library folder was moved or removed; nothing is saved until it is back in %1.")
            .arg(libraryFolder);
    case Kind::missing:
        return text("The library is missing from %1.").arg(libraryFolder);
    case Kind::none:
    case Kind::unavailable:
        break;
    }
    return text("The library could not be opened. NOLVARIS keeps trying; nothing can be added until then.");
}

// Takes no path into its sentences, so their length does not depend on the user's folders.
QString LibraryTrouble::compactLine() const
{
    switch (kind) {
    case Kind::damaged:
        return text("It is damaged. The window says where a good snapshot is.");
    case Kind::moved:
        return text("Its folder was moved or removed.");
    case Kind::missing:
        return text("It is not where it was.");
    case Kind::none:
    case Kind::unavailable:
        break;
    }
    return text("It could not be opened. NOLVARIS keeps trying.");
}
