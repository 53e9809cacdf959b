#pragma once
#include <QString>
#include <QVector>
#include <functional>

// File work spread over a few threads of its own, for copying, hashing and looking up many files.
namespace ParallelFiles {

// Runs work(0) … work(count - 1) on up to `threads` threads (four unless told). Every index runs, failures
// included; the failure of the lowest index is rethrown afterwards, so the error reported is the one a
// serial run would have met first.
void run(qsizetype count, const std::function<void(qsizetype index)> &work, int threads = 4);

// A path as it is reached once links are resolved: the deepest existing folder above it is made
// canonical and the rest is appended. For paths that may not exist yet.
QString resolvedPath(const QString &path);

} // namespace ParallelFiles
