#pragma once
#include <QString>
#include <QUuid>

class Library;

// The saves of the preview pane that need no widget.
namespace preview {

// The notes sheet's Save: writes `draft` (as typed) as the note of the store's current copy of the
// memory when it differs. Answers whether the sheet may close: false, saving nothing, when the
// memory is gone or is a protected note.
bool saveNotes(Library &store, const QUuid &id, const QString &draft);

} // namespace preview
