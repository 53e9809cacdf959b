#pragma once
#include "phone/VeskActivityPackageData.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

class Library;

// What the activity and photo-note previews compute from the package's values, free of widgets.
namespace phone {

// An internet date and time (RFC 3339) read strictly: "2026-05-01T09:30:15Z", with an offset such as
// "+02:00" instead of "Z", and with a fraction of the second only when `withFraction` (then required).
std::optional<QDateTime> parseInternetDateTime(const QString &text, bool withFraction);
// With a fraction first, then without.
std::optional<QDateTime> parseActivityDate(const QString &text);

// A date fact: none when absent or blank; the abbreviated date and short time in the user's
// locale and time zone when it parses; otherwise the value as written.
std::optional<QString> formattedActivityDate(const std::optional<QString> &value);
// An event's time of day: the short time when `createdAt` parses, else `createdAt` as written.
QString eventTimeText(const QString &createdAt);
// "1 item", otherwise the number followed by " items".
QString countText(qint64 count);
// "m:ss" under an hour, "h:mm:ss" from an hour on, from the nearest whole second (halves up), at
// least 0; a duration beyond 64 bits of seconds is clamped.
QString durationText(double seconds);

// The memory's own note trimmed, else the manifest's summary and notes, each trimmed, the blank
// ones dropped, one per line.
QString activityNotes(const QString &note, const std::optional<VeskActivityManifest> &manifest);

// The event row's header: its symbol and title by the kind lowered.
QString eventSymbolName(const VeskActivityTimelineEvent &event);
QString eventTitleText(const VeskActivityTimelineEvent &event);
// "aac", "m4a", "mp3", "wav", "aiff", "aif", "caf", compared lowered.
bool isAudioFile(const QString &path);

// What a row shows under its header. `file` is the event's file resolved inside the package, none
// when it has no path or does not resolve there.
enum class EventContent { none, photo, noteText, audio, file, video, otherText };
EventContent eventContent(const VeskActivityTimelineEvent &event, const std::optional<QString> &file);
// The event's file resolved inside the package's canonical root; none for a blank path or a path
// that leaves the package (by "..", an absolute path or a link). A missing file keeps its path: the
// view placed for it shows it as missing.
std::optional<QString> eventFile(const VeskActivityTimelineEvent &event, const QString &packagePath);

// The edit sheet: Save stays disabled while the trimmed name is blank.
bool canSaveActivityEdits(const QString &titleDraft);
// Saves the trimmed name and the note as typed into the stored activity memory, through the store
// only when either differs. False (the sheet stays open) when the memory is gone or no activity.
bool saveActivityEdits(Library &store, const QUuid &id, const QString &titleDraft, const QString &notesDraft);

} // namespace phone
