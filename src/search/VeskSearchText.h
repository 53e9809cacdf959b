#pragma once
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <string>

// Text helpers of the search index and the search stages. Texts are lower-cased with the Unicode default
// mapping, compared under canonical equivalence (NFC) without accents (folded) and measured in user-perceived
// characters.
namespace VeskSearchText {

// Full, locale-independent lower-casing.
QString lowercased(const QString &text);
// Canonical composition (NFC), the form every comparison of the search works on.
QString canonical(const QString &text);
// lowercased and canonical, without the accents of Latin, Greek and Cyrillic letters ('Kraków' -> 'krakow',
// 'Straße' -> 'strasse'): the form the index keeps and queries are compared in.
QString folded(const QString &text);

bool isWhitespace(char32_t c);
// Letters, marks and numbers: the characters relatedness terms are made of.
bool isAlphanumeric(char32_t c);
// Trims whitespace and newlines at both ends.
QString trimmedWhitespace(const QString &text);

// Number of grapheme clusters.
int graphemeCount(QStringView text);
// The first `count` grapheme clusters (the whole text when it is shorter).
QStringView graphemePrefix(QStringView text, int count);

// Code-point order of the canonical forms: negative, zero or positive.
int compareCodePoints(QStringView a, QStringView b);
bool codePointLess(const QString &a, const QString &b);
// Sorts in ascending string order (canonical forms compared by code point).
void sortByCodePoints(QStringList &list);

// Words for the token index: pieces between characters that are neither letters, nor numbers, nor '#'.
QStringList indexWords(const QString &text);
// Whether the text is one such word whole (indexWords gives just the text).
bool isOneIndexWord(const QString &text);
// The text's UTF-8 bytes; ASCII, as most queries are, is copied across without a conversion.
std::string utf8Bytes(QStringView text);
// Pieces between whitespace characters, empty pieces dropped.
QStringList whitespaceTerms(const QString &text);
// Hashtags: lower-cased, without '#', each once, in ascending string order.
QStringList hashtags(const QString &text);
// Relatedness terms: lower-cased pieces of letters, marks and numbers, at least 3 characters long,
// holding a letter, and not stop words. Returned in canonical form.
QSet<QString> associationTerms(const QString &text);
bool isStopWord(QStringView word);
// Whether `rest`, following `word` in a longer word, is one of its English endings: a plural, a past, a present
// participle, a comparative, an adverb ('walk' -> 'walks', 'walked', 'walking', 'walker'; 'bake' -> 'baked';
// 'run' -> 'running'). Folded texts.
bool isWordEnding(QStringView word, QStringView rest);
// The same strings, lower-cased.
QStringList lowercasedArray(const QSet<QString> &strings);
// 'anna  maria' -> 'Anna Maria': pieces between spaces with their first character upper-cased.
QString personDisplayName(const QString &lowercasedName);

} // namespace VeskSearchText
