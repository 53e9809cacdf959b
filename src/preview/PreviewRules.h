#pragma once
#include "values/VeskItem.h"

#include <QString>
#include <QStringList>
#include <QVector>

class UserDefaults;

// What the preview pane shows of a memory, decided from its fields alone (no widgets).
namespace preview {

// The preview's text size: "normal", "large" (default) or "extraLarge".
inline const QString textSizeKey = QStringLiteral("nolvarisPreviewTextSize");
inline const QString defaultTextSize = QStringLiteral("large");
struct TextSizeEntry
{
    QString value;
    QString title;
};
// The menu's three entries in order.
const QVector<TextSizeEntry> &textSizeEntries();
// 1.0 for "normal", 1.65 for "extraLarge", 1.22 for "large" and anything else.
double textSizeFactor(const QString &value);
// The stored value, the default when none is stored; reading never writes it.
QString storedTextSize(const UserDefaults &defaults);

// The plain symbol of a kind: a file is the plain document.
QString kindSymbolName(VeskKind kind);
// The kind symbol of the header row (and of a card's, which shows the plain document for every file
// rather than the file type's symbol).
QString headerSymbolName(const VeskItem &item, bool fileTypeSymbol = true);
// The kind's label: "SECURE", "HTML", "Text", "Link", "Image", the file's format or "Activity".
QString kindLabel(const VeskItem &item);
// The kind's label, empty for an image-like memory, which shows no badge.
QString kindBadgeText(const VeskItem &item);
bool showsCopyMenu(const VeskItem &item);
bool showsEditButton(const VeskItem &item);
bool showsNotesBlock(const VeskItem &item);

// The copy menu's entries, in menu order; an entry whose field is missing is left out.
enum class CopyEntry { file, link, text, image };
QVector<CopyEntry> copyEntries(const VeskItem &item);
QString copyEntryTitle(CopyEntry entry);
QString copyEntrySymbol(CopyEntry entry);

// What the content block shows; the first test that holds decides.
enum class KindContent { none, photoNote, activity, video, image, audio, text, link, file };
KindContent kindContent(const VeskItem &item);
const QStringList &videoExtensions();
const QStringList &audioExtensions();
// "Page Text" for web clips, "Contents" otherwise.
QString textSectionHeader(const VeskItem &item);

// The notes block's body: the placeholder, nothing (the note repeats the text), or the note.
enum class NotesBody { placeholder, none, note };
NotesBody notesBody(const QString &note, const std::optional<QString> &text);

// Whether `changed` is `shown` with checkbox or radio markers of its text turned (☐ ☑, ○ ●) and
// nothing else: what a tick in the note's view does, which that view shows already.
bool onlyMarkersTurned(const VeskItem &shown, const VeskItem &changed);

} // namespace preview
