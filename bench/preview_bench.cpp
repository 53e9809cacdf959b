// Video moments: a 20-second moment costs the clip, not the whole source.
#include "BenchSupport.h"
#include "../tests/support/TestMovie.h"
#include "preview/VeskVideoMomentExporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>

namespace {

// One source of each length (seconds), made once per run: 25 frames a second, a key frame every
// second, with sound.
QString momentBenchSource(int seconds)
{
    static QTemporaryDir root;
    static QHash<int, QString> made;
    if (const auto found = made.constFind(seconds); found != made.constEnd())
        return *found;
    const QString path = root.path() + QStringLiteral("/source-%1.mov").arg(seconds);
    TestMovie::write(path, {.seconds = double(seconds), .fps = 25, .gop = 25, .bFrames = 2, .width = 320, .height = 240});
    made.insert(seconds, path);
    return path;
}

void MomentOf20sFromSource(benchmark::State &state)
{
    const int seconds = int(state.range(0));
    const QString source = momentBenchSource(seconds);
    static QTemporaryDir out;
    for (auto _ : state) {
        const QString clip = VeskVideoMomentExporter::exportMomentNow(source, seconds / 2.0, 10, 10, out.path());
        state.PauseTiming();
        QFile::remove(clip);
        state.ResumeTiming();
    }
    state.counters["source_s"] = seconds;
}

} // namespace

BENCHMARK(MomentOf20sFromSource)->Arg(60)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char **argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
