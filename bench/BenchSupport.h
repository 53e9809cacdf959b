#pragma once

#include "capture/FileDigest.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace benchsupport {

// Never the real home: settings and data go into the scratch folder.
inline void keepHomeIn(const QTemporaryDir &root)
{
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + QStringLiteral("/config")).toUtf8());
}

// Draws offscreen unless the caller chose a platform.
inline void preferOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Runs the registered benchmarks inside an application of type `App`.
template <typename App>
int runBenchmarks(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Runs them with settings and data in a scratch folder, which `scratch` points at while they run.
template <typename App>
int runInScratchHome(int argc, char **argv, QTemporaryDir *&scratch)
{
    QTemporaryDir root;
    scratch = &root;
    keepHomeIn(root);
    return runBenchmarks<App>(argc, argv);
}

// One SHA-256 of the file, read in pieces of `piece`'s size on this thread: the plain pass the
// archive benchmarks compare against.
inline void sha256OfFile(const QString &path, QByteArray &piece)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    FileDigest::Sha256 hash;
    ssize_t read = 0;
    while ((read = ::read(fd, piece.data(), size_t(piece.size()))) > 0)
        hash.update(QByteArray::fromRawData(piece.constData(), int(read)));
    ::close(fd);
    benchmark::DoNotOptimize(hash.finish());
}

} // namespace benchsupport
