#pragma once
#include "search/VeskLexicalSearch.h"
#include "values/VeskItem.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <optional>

// A slow, literal model of the token index and the lexical scoring, to check the fast index against.
// Texts are kept lower-cased and in canonical composition; nothing is clever here.
namespace ReferenceSearch {

struct Record
{
    QString title;
    QString note;
    QString searchable;
    QString combined;
    QSet<QString> tags;
    QStringList people; // lower-cased, in the order of the people text
};

struct Library
{
    QVector<VeskItem> items;
    QHash<QUuid, Record> records;
    QHash<QString, QSet<QUuid>> tokens;
};

Library build(const QVector<VeskItem> &items, const QHash<QUuid, QSet<QString>> &manualTags,
              const QHash<QUuid, QSet<QString>> &people);

// The tokens one record adds to the token index.
QSet<QString> tokensOf(const Record &record);

struct Result
{
    QUuid id;
    double score = 0;
    std::optional<QString> hint;
};
// The memories that scored, best first.
QVector<Result> search(const Library &library, const QString &searchText);

// How a snapshot's ranking, scores and hints differ from the model's answer; empty when they agree.
QString differences(const VeskLexicalSnapshot &snapshot, const QVector<Result> &expected);

} // namespace ReferenceSearch
