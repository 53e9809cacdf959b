#pragma once
#include <QStringList>

// Widens query terms with the words of built-in topic groups, one level deep.
namespace QueryExpansion {

// The fifteen topic groups, in table order.
const QVector<QStringList> &topicGroups();

// Every input term once plus every word of every group holding one of them (exact text equality).
// Order: the input terms in first appearance, then the added words in table order.
QStringList expandedTerms(const QStringList &terms);

} // namespace QueryExpansion
