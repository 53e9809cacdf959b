/*
 * Spreads an indexed job over short-lived threads, and resolves links in paths that may not exist
 * yet. The threads of one run share an atomic counter, from which each draws its next index, so a
 * slow item holds up only the thread working on it. Failures go into one slot per index, so the
 * slots need no lock and are read only after the joins.
 */
#include "platform/ParallelFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace ParallelFiles {

void run(qsizetype count, const std::function<void(qsizetype index)> &work, int threads)
{
    if (count <= 0)
        return;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    const auto worker = [&] {
        for (qsizetype index = next++; index < count; index = next++) {
            try {
                work(index);
            } catch (...) {
                failures[size_t(index)] = std::current_exception();
            }
        }
    };
    // The calling thread is one of those used: with 3 items, 8 cores and a limit of 4, two helpers
    // start.
    const int used = int(std::min<qsizetype>(count, std::clamp(QThread::idealThreadCount(), 1, std::max(threads, 1))));
    std::vector<std::thread> helpers;
    for (int i = 1; i < used; ++i)
        helpers.emplace_back(worker);
    worker();
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QDir(path).absolutePath());
    QStringList rest;
    while (!QFileInfo(existing).exists()) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // With nothing existing below the root, there is no link to resolve and the cleaned
        // absolute path is the answer.
        if (slash <= 0)
            return QDir::cleanPath(QDir(path).absolutePath());
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    for (const QString &part : std::as_const(rest))
        resolved += QLatin1Char('/') + part;
    return resolved;
}

} // namespace ParallelFiles
