#pragma once
#include <QString>
#include <optional>

// SQLite's online backup from a database file, opened read-only, into a new database file.
namespace SqliteBackup {

struct Failure
{
    enum class Stage { openSource, openDestination, beginBackup, backup };
    Stage stage;
    QString message; // the engine's message for the connection concerned
    // For a backup that did not finish: the last step's and the finishing call's result codes.
    int stepResult = 0;
    int finishResult = 0;
};

// Copies `pagesPerStep` pages per step, sleeping 25 ms whenever the source is busy or locked,
// until the copy is done or a step fails. Answers the failure, if any.
std::optional<Failure> copy(const QString &source, const QString &destination, int pagesPerStep);

} // namespace SqliteBackup
