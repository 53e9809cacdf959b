#pragma once
#include <QSet>
#include <QString>

// The words two notes are compared by, shared by the near-duplicate check and the search index.
namespace FamiliarTerms {

// Lower-cased, folded (accents, width), web addresses and punctuation removed, single spaces.
QString normalForm(const QString &text);
// The distinct words of a normal form with at least 3 characters that are not stop words.
QSet<QString> familiarTerms(const QString &normal);

} // namespace FamiliarTerms
