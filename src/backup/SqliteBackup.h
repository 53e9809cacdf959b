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

// What the copy holds of a source that others write to meanwhile.
enum class Source {
    // What is committed before the copy ends is in it; each commit between two steps starts the copy
    // again, so a source written faster than it is copied is never done.
    followingWrites,
    // The source as it was when the first step began, held in one read transaction across the steps
    // (in write-ahead-log mode writers go on meanwhile); a copy of any size ends.
    asItWas,
};

// Copies `pagesPerStep` pages per step, sleeping 25 ms whenever the source is busy or locked,
// until the copy is done or a step fails. Answers the failure, if any.
std::optional<Failure> copy(const QString &source, const QString &destination, int pagesPerStep,
                            Source held = Source::followingWrites);

// Whether a database file that nobody writes to (a copy, a snapshot's) passes PRAGMA quick_check, read as
// immutable so nothing is written beside it: none when it does, else what is wrong (the check's first
// answer, or why the file could not be read).
std::optional<QString> quickCheck(const QString &path);

} // namespace SqliteBackup
