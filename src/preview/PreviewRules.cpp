/*
 * Holds the preview pane's decisions about a memory: symbols, labels, which controls appear, what
 * fills the content area and whether a change needs more than turned markers. They are functions
 * of the item passed in, apart from storedTextSize(), which reads the user defaults. Where several
 * conditions apply the first match wins, so the order of the tests is part of the rule; protected
 * notes are generally tested first. copyEntries() leaves that test to showsCopyMenu().
 */
#include "preview/PreviewRules.h"

#include "capture/CaptureText.h"
#include "platform/UserDefaults.h"
#include "richtext/ChecklistToggle.h"

namespace preview {

const QVector<TextSizeEntry> &textSizeEntries()
{
    static const QVector<TextSizeEntry> entries{
        {QStringLiteral("normal"), QStringLiteral("Normal")},
        {QStringLiteral("large"), QStringLiteral("Large")},
        {QStringLiteral("extraLarge"), QStringLiteral("Extra Large")},
    };
    return entries;
}

double textSizeFactor(const QString &value)
{
    if (value == QLatin1String("normal"))
        return 1.0;
    if (value == QLatin1String("extraLarge"))
        return 1.65;
    // "large" and any unknown stored value share this factor, so a damaged setting still gives a
    // readable size.
    return 1.22;
}

QString storedTextSize(const UserDefaults &defaults)
{
    return defaults.stringValue(textSizeKey, defaultTextSize);
}

QString kindSymbolName(VeskKind kind)
{
    switch (kind) {
    case VeskKind::text:
        return QStringLiteral("text.alignleft");
    case VeskKind::url:
        return QStringLiteral("link");
    case VeskKind::image:
        return QStringLiteral("photo");
    case VeskKind::file:
        return QStringLiteral("doc");
    case VeskKind::activity:
        return QStringLiteral("figure.walk.motion");
    }
    // Reached only by a value outside the enum; the cases have no default so that the compiler can
    // warn about a new kind left out.
    return QStringLiteral("doc");
}

QString headerSymbolName(const VeskItem &item, bool fileTypeSymbol)
{
    // Protection comes before the other tests, so the symbol of a protected note does not give
    // away its kind.
    if (item.isLegacyProtected())
        return QStringLiteral("lock.shield.fill");
    if (item.isRichWebContent())
        return QStringLiteral("globe");
    // Without fileTypeSymbol a file falls through to the general "doc" symbol.
    if (item.kind == VeskKind::file && fileTypeSymbol)
        return item.symbolName();
    return kindSymbolName(item.kind);
}

QString kindLabel(const VeskItem &item)
{
    // The same order as in headerSymbolName(), which keeps symbol and label in agreement.
    if (item.isLegacyProtected())
        return QStringLiteral("SECURE");
    if (item.isRichWebContent())
        return QStringLiteral("HTML");
    switch (item.kind) {
    case VeskKind::text:
        return QStringLiteral("Text");
    case VeskKind::url:
        return QStringLiteral("Link");
    case VeskKind::image:
        return QStringLiteral("Image");
    case VeskKind::file:
        return item.formatBadge();
    case VeskKind::activity:
        return QStringLiteral("Activity");
    }
    return {};
}

QString kindBadgeText(const VeskItem &item)
{
    // An empty string means no badge text, as for image-like items.
    return item.isImageLike() ? QString() : kindLabel(item);
}

bool showsCopyMenu(const VeskItem &item)
{
    return !item.isLegacyProtected() && (item.filePath || item.text || item.urlString);
}

bool showsEditButton(const VeskItem &item)
{
    return item.kind == VeskKind::text && !item.isLegacyProtected() && !item.isRichWebContent();
}

bool showsNotesBlock(const VeskItem &item)
{
    return !item.isLegacyProtected() && item.kind != VeskKind::activity;
}

QVector<CopyEntry> copyEntries(const VeskItem &item)
{
    // The tests are independent and their order is the order of the entries: an image file with
    // text gives file, text and image.
    QVector<CopyEntry> entries;
    if (item.filePath)
        entries << CopyEntry::file;
    // A urlString on an item of another kind adds no link entry.
    if (item.kind == VeskKind::url && item.urlString)
        entries << CopyEntry::link;
    if (item.text && !item.text->isEmpty())
        entries << CopyEntry::text;
    if (item.filePath && item.isImageLike())
        entries << CopyEntry::image;
    return entries;
}

QString copyEntryTitle(CopyEntry entry)
{
    switch (entry) {
    case CopyEntry::file:
        return QStringLiteral("Copy File");
    case CopyEntry::link:
        return QStringLiteral("Copy Link");
    case CopyEntry::text:
        return QStringLiteral("Copy Text");
    case CopyEntry::image:
        return QStringLiteral("Copy Image");
    }
    return {};
}

QString copyEntrySymbol(CopyEntry entry)
{
    switch (entry) {
    case CopyEntry::file:
        return QStringLiteral("doc.on.doc");
    case CopyEntry::link:
        return QStringLiteral("link");
    case CopyEntry::text:
        return QStringLiteral("text.badge.plus");
    case CopyEntry::image:
        return QStringLiteral("photo.on.rectangle");
    }
    return {};
}

const QStringList &videoExtensions()
{
    static const QStringList extensions{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v")};
    return extensions;
}

const QStringList &audioExtensions()
{
    static const QStringList extensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("wav"),
                                        QStringLiteral("aac"), QStringLiteral("aif"), QStringLiteral("aiff"),
                                        QStringLiteral("caf")};
    return extensions;
}

KindContent kindContent(const VeskItem &item)
{
    // A protected note shows no content, whatever fields it carries.
    if (item.isLegacyProtected())
        return KindContent::none;
    if (item.filePath) {
        // The file ending is tested before the kind, so a .vesknote file is a photo note even on
        // an activity item.
        if (item.filePath->toLower().endsWith(QLatin1String(".vesknote")))
            return KindContent::photoNote;
        if (item.kind == VeskKind::activity)
            return KindContent::activity;
        const QString extension = item.fileExtension();
        // The lists hold lower-case extensions without the dot, and contains() compares exactly.
        // Video is tested before image and audio after it, so a listed video extension wins over
        // isImageLike().
        if (videoExtensions().contains(extension))
            return KindContent::video;
        if (item.isImageLike())
            return KindContent::image;
        if (audioExtensions().contains(extension))
            return KindContent::audio;
        // A file of no special type that has text shows this text; the plain file view is left for
        // files with neither text nor link.
        if (item.text)
            return KindContent::text;
        if (item.urlString)
            return KindContent::link;
        return KindContent::file;
    }
    // Without a file there is nothing to play, so photo note, video and audio cannot result from
    // here on.
    if (item.kind == VeskKind::activity)
        return KindContent::activity;
    if (item.isImageLike())
        return KindContent::image;
    if (item.text)
        return KindContent::text;
    if (item.urlString)
        return KindContent::link;
    return KindContent::none;
}

QString textSectionHeader(const VeskItem &item)
{
    return item.isRichWebContent() ? QStringLiteral("Page Text") : QStringLiteral("Contents");
}

NotesBody notesBody(const QString &note, const std::optional<QString> &text)
{
    const QString trimmedNote = CaptureText::trimmed(note);
    // Must come before the comparison: an empty note beside a missing text would otherwise count
    // as equal and give none instead of the placeholder.
    if (trimmedNote.isEmpty())
        return NotesBody::placeholder;
    // A note that only repeats the text gets no body of its own; outer white space does not count
    // as a difference.
    if (trimmedNote == CaptureText::trimmed(text.value_or(QString())))
        return NotesBody::none;
    return NotesBody::note;
}

namespace {

bool sameButTurnedMarkers(const QString &a, const QString &b)
{
    // Turning a marker swaps one UTF-16 unit for another, so the length cannot change; equal sizes
    // also keep b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // For a character that is no marker toggledMarker() has no value, which never equals the
        // one on the right, so any other difference answers false.
        if (a[i] != b[i] && ChecklistToggles::toggledMarker(a[i]) != std::optional<char16_t>(b[i].unicode()))
            return false;
    }
    return true;
}

} // namespace

// True also when the two items are equal. The note body is compared because turning a marker in
// the text can make it match the note, or stop matching it, which changes what notesBody() shows
// although the note itself is the same.
bool onlyMarkersTurned(const VeskItem &shown, const VeskItem &changed)
{
    if (shown.text.has_value() != changed.text.has_value()
        || !sameButTurnedMarkers(shown.text.value_or(QString()), changed.text.value_or(QString()))
        || !sameButTurnedMarkers(shown.searchableText, changed.searchableText)
        || notesBody(shown.note, shown.text) != notesBody(changed.note, changed.text))
        return false;
    // The two fields already judged are taken over from the changed item, so the final comparison
    // answers for everything else VeskItem's == covers; a changed note, for example, gives false.
    VeskItem rest = shown;
    rest.text = changed.text;
    rest.searchableText = changed.searchableText;
    return rest == changed;
}

} // namespace preview
