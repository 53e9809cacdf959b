#pragma once
#include <QString>
#include <optional>

// SQLite's online backup from a database file, opened read-only, into a new database file.
namespace SqliteBackup {

struct Failure
{
    enum class Stage { openSource, openDestination, backup };
    Stage stage;
    QString message; // the engine's message for the connection concerned
};

// Copies `pagesPerStep` pages per step, sleeping 25 ms whenever the source is busy or locked,
// until the copy is done or a step fails. Answers the failure, if any.
std::optional<Failure> copy(const QString &source, const QString &destination, int pagesPerStep);

} // namespace SqliteBackup
