#pragma once
#include <QString>
#include <optional>

// How person and pet names are trimmed and matched.
namespace PersonNames {

// White space and line breaks removed at both ends; an absent name is empty.
QString trimmed(const QString &name);
QString trimmed(const std::optional<QString> &name);

// The form in which two names match: trimmed, decomposed, without non-spacing marks, case-folded.
// Independent of the locale, so "ÄNNA", "anna" and " Anna\n" share one key.
QString matchingKey(const QString &name);

bool match(const QString &a, const QString &b);

} // namespace PersonNames
