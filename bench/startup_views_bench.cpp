// Start-up of the whole application over a generated library of 100k memories (notes, links and file
// memories of realistic lengths, each with its sentence vector): a child process launched offscreen does
// what main.cpp does, and the time from process start to the first list the window shows, to the window
// answering, and to settled (the index built and every thread idle) is taken, with the peak resident memory,
// the longest time the GUI thread was held once the window was up, and the resident memory 2.5 s after
// settling. A second benchmark imports small notes one at a time into the settled window, as a user drops
// them, and takes each import's time and the longest the GUI thread was held meanwhile; the imported
// memories are deleted again afterwards.
#include "BenchSupport.h"
#include "app/VeskApp.h"
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Async.h"
#include "phone/PhoneSyncTasks.h"
#include "platform/UserDefaults.h"
#include "platform/ModelsInBackground.h"
#include "platform/SentenceEmbedder.h"
#include "richtext/views/RichTextWindows.h"
#include "search/AnalysisModels.h"
#include "search/VeskSearchIndex.h"
#include "store/SQLiteDatabase.h"
#include "store/VeskStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char *kStartupWords[] = {"the", "and", "of", "to", "in", "for", "with", "on", "at", "from", "is", "was",
                               "this", "that", "we", "our", "my", "new", "day", "after", "before", "meeting",
                               "notes", "plan", "lisbon", "harbour", "receipt", "invoice", "budget", "recipe",
                               "garden", "concert", "birthday", "mountain", "beach", "sunset", "dog", "kitten",
                               "wedding", "project", "report", "photography", "museum", "train", "airport"};
const char *kStartupSyllables[] = {"ka", "lo", "ren", "ti", "mar", "sel", "vo", "dan", "pri", "es", "tor", "na",
                                   "gu", "bel", "sha", "fen", "mo", "ril", "cas", "ut", "ber", "qui", "zo", "lan"};

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A memory figure of /proc/self/status ("VmHWM:", "VmRSS:") in MB.
double statusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
double peakResidentMB()
{
    return statusMB("VmHWM:");
}
double residentMB()
{
    return statusMB("VmRSS:");
}

class StartupWords
{
public:
    explicit StartupWords(quint32 seed) : m_random(seed)
    {
        for (int i = 0; i < 30000; ++i) {
            QString w;
            for (int p = 2 + int(m_random.bounded(3)); p > 0; --p)
                w += QLatin1String(kStartupSyllables[m_random.bounded(int(std::size(kStartupSyllables)))]);
            m_vocabulary.append(w);
        }
    }
    QString word()
    {
        if (m_random.generateDouble() < 0.4)
            return QLatin1String(kStartupWords[m_random.bounded(int(std::size(kStartupWords)))]);
        const double r = std::pow(m_random.generateDouble(), 2.2);
        return m_vocabulary[qsizetype(r * double(m_vocabulary.size() - 1))];
    }
    // Words in lines of up to 14, the first capitalised.
    QString text(int words)
    {
        QString out;
        for (int i = 0; i < words; ++i) {
            if (i)
                out += (i % 14 == 0) ? QLatin1Char('\n') : QLatin1Char(' ');
            out += word();
        }
        if (!out.isEmpty())
            out[0] = out[0].toUpper();
        return out;
    }
    // Mostly short, sometimes long: a rough log-normal spread around `median` words.
    int length(int median, int most)
    {
        const double u = m_random.generateDouble() + m_random.generateDouble() + m_random.generateDouble() - 1.5;
        return std::clamp(int(double(median) * std::exp(u * 1.4)), 1, most);
    }
    quint32 bounded(quint32 n) { return m_random.bounded(n); }

private:
    QRandomGenerator m_random;
    QStringList m_vocabulary;
};

// 45 % notes, 15 % links, 40 % files (documents with their read text, images sometimes with read text),
// newest first, one every ten minutes; every stored file exists, small.
void generateLibrary(const QString &folder, int count)
{
    StartupWords words{quint32(count)};
    const QDateTime newest(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    const std::shared_ptr<SentenceEmbedder> embedder = SentenceEmbedder::shared();
    QVector<VeskItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.createdAt = newest.addSecs(-qint64(i) * 600);
        const quint32 kind = words.bounded(20);
        if (kind < 9) {
            item.kind = VeskKind::text;
            const QString text = words.text(words.length(20, 1500));
            item.text = text;
            item.searchableText = text;
            item.title = text.section(QLatin1Char('\n'), 0, 0).left(72);
        } else if (kind < 12) {
            item.kind = VeskKind::url;
            const QString address = QStringLiteral("https://www.%1.org/%2/%3-%4")
                                        .arg(words.word(), words.word(), words.word(), words.word());
            item.urlString = address;
            item.searchableText = address;
            item.title = words.text(2 + int(words.bounded(8)));
        } else {
            const bool image = kind >= 17;
            item.kind = image ? VeskKind::image : VeskKind::file;
            const QString name = words.word() + QLatin1Char(' ') + words.word()
                + (image ? QStringLiteral(".jpg") : kind % 2 ? QStringLiteral(".pdf") : QStringLiteral(".txt"));
            const QString path = folder + QStringLiteral("/Items/") + uuidText(item.id) + QLatin1Char('/') + name;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(QByteArray(64 + int(words.bounded(4000)), 'x'));
            item.filePath = path;
            item.title = QFileInfo(name).completeBaseName();
            item.searchableText = image ? (words.bounded(3) ? QString() : words.text(words.length(8, 80)))
                                        : words.text(words.length(30, 3000));
        }
        if (words.bounded(4) == 0)
            item.note = words.text(words.length(12, 80));
        items.append(item);
    }
    SQLiteDatabase database(folder);
    database.saveAll(items);
    if (embedder && embedder->isAvailable()) {
        // Made on every core: the sentence encoder takes milliseconds a memory.
        const QVector<std::optional<std::vector<double>>> vectors =
            QtConcurrent::blockingMapped(items, [&embedder](const VeskItem &item) {
                return embedder->vector(item.title + QLatin1Char(' ') + item.searchableText);
            });
        database.transaction([&] {
            for (qsizetype i = 0; i < items.size(); ++i)
                if (const auto &vector = vectors.at(i))
                    database.updateEmbedding(embedder->modelIdentifier(),
                                             QVector<double>(vector->begin(), vector->end()), items.at(i).id);
        });
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The child: start-up as main.cpp does it, then one line of figures.
int launchChild(int argc, char **argv, qint64 startedNs)
{
    const auto mark = [startedNs](const char *what) {
        if (qEnvironmentVariableIsSet("STARTUP_STEPS"))
            std::fprintf(stderr, "%8.1f ms %7.1f MB (peak %7.1f)  %s\n", double(monotonicNs() - startedNs) / 1e6,
                         residentMB(), peakResidentMB(), what);
    };
    mark("main");
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);
    mark("application");

    qint64 listNs = 0, windowNs = 0, settledNs = 0, lastBeatNs = 0, longestBlockNs = 0;
    // The import probe: the longest gap between beats while an import runs.
    const bool probeImports = qEnvironmentVariableIsSet("STARTUP_IMPORT_PROBE");
    const bool showGaps = qEnvironmentVariableIsSet("STARTUP_GAPS");
    bool probing = false;
    qint64 probeBlockNs = 0;
    std::function<void()> importNext;
    VeskApp shell(UserDefaults::standard());
    mark("shell");
    VeskStoreServices services;
    services.models = modelsLoadingInBackground();
    mark("models");
    // With STARTUP_STEPS set, each step of the store's start-up is written out as it begins, with the
    // resident memory and its peak so far, and twice a second until settled.
    if (qEnvironmentVariableIsSet("STARTUP_STEPS"))
        services.observeStep = [startedNs](const QString &step) {
            std::fprintf(stderr, "%8.1f ms %7.1f MB (peak %7.1f)  %s\n", double(monotonicNs() - startedNs) / 1e6,
                         residentMB(), peakResidentMB(), qPrintable(step.left(60)));
        };
    VeskStore store(std::move(services));
    const auto noteList = [&] {
        if (!listNs && (!store.filteredItems().isEmpty() || store.items().isEmpty()))
            listNs = monotonicNs();
    };
    QObject::connect(&store, &VeskStore::filteredItemsChanged, &app, noteList);
    noteList();
    shell.setStore(&store);
    setupRichText(shell);
    mark("store");
    shell.showMainWindow();
    mark("window");
    PhoneSyncTasks phoneTasks(store);
    phoneTasks.start();

    // The window answers once the event loop turns; from then on every turn is timed.
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, &app, [&] {
        const qint64 now = monotonicNs();
        if (!windowNs)
            windowNs = now;
        else if (!settledNs)
            longestBlockNs = std::max(longestBlockNs, now - lastBeatNs);
        if (probing) {
            probeBlockNs = std::max(probeBlockNs, now - lastBeatNs);
            // With STARTUP_GAPS set, every turn over 8 ms is written out with when it began.
            if (showGaps && now - lastBeatNs > 8000000)
                std::fprintf(stderr, "turn of %.1f ms at %.1f ms\n", double(now - lastBeatNs) / 1e6,
                             double(lastBeatNs - startedNs) / 1e6);
        }
        lastBeatNs = now;
    });
    beat.start();

    // Settled: the index and the stored vectors are in, nothing is counted as in progress, the pool is idle and the
    // process used under 5 % of one core over the last 100 ms.
    QTimer probe;
    probe.setInterval(20);
    std::vector<std::pair<qint64, double>> samples;
    const bool showSteps = qEnvironmentVariableIsSet("STARTUP_STEPS");
    qint64 lastShownNs = 0;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = monotonicNs();
        samples.emplace_back(now, cpuSeconds());
        if (showSteps && now - lastShownNs > 500000000) {
            lastShownNs = now;
            std::fprintf(stderr, "%8.1f ms %7.1f MB (peak %7.1f)  (index and vectors %s, indexing %d, pool %d)\n",
                         double(now - startedNs) / 1e6, residentMB(), peakResidentMB(),
                         store.startupLoadingDone() ? "in" : "loading",
                         store.indexingCount(),
                         QThreadPool::globalInstance()->activeThreadCount() + Async::indexPool().activeThreadCount());
        }
        const bool busy = !store.startupLoadingDone() || store.indexingCount() > 0
            || store.importCountInProgress() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0
            || Async::indexPool().activeThreadCount() > 0;
        if (busy || !listNs || !windowNs) {
            samples.clear();
            return;
        }
        size_t first = 0;
        while (first < samples.size() && samples[first].first < now - 100000000)
            ++first;
        if (first == 0 || samples.size() - first < 4)
            return;
        const auto &from = samples[first - 1];
        if ((samples.back().second - from.second) / (double(now - from.first) / 1e9) < 0.05) {
            settledNs = from.first;
            std::printf("list_ms=%.1f window_ms=%.1f settled_ms=%.1f longest_block_ms=%.1f peak_rss_mb=%.1f "
                        "memories=%lld",
                        double(std::max(listNs, windowNs) - startedNs) / 1e6, double(windowNs - startedNs) / 1e6,
                        double(settledNs - startedNs) / 1e6, double(longestBlockNs) / 1e6, peakResidentMB(),
                        qlonglong(store.items().size()));
            probe.stop();
            if (!probeImports) {
                // What stays resident once the launch's temporaries are given back.
                QTimer::singleShot(2500, &app, [&] {
                    std::printf(" resident_mb=%.1f\n", residentMB());
                    std::fflush(stdout);
                    app.quit();
                });
                return;
            }
            QTimer::singleShot(500, &app, importNext);
        }
    });

    // Each note is imported once the one before has finished and the window has had 300 ms to settle.
    constexpr int probeCount = 12;
    QTemporaryDir incoming;
    QSet<QUuid> launched;
    std::vector<double> importMs, blockMs;
    importNext = [&] {
        if (launched.isEmpty())
            for (const VeskItem &item : store.items())
                launched.insert(item.id);
        const int n = int(importMs.size());
        if (n == probeCount) {
            QSet<QUuid> added;
            for (const VeskItem &item : store.items())
                if (!launched.contains(item.id))
                    added.insert(item.id);
            store.deleteItems(added);
            VeskRecoverySnapshots::waitUntilSharedIdle();
            std::printf(" import_first_ms=%.1f import_first_block_ms=%.1f import_ms=%.1f import_block_ms=%.1f "
                        "import_longest_block_ms=%.1f\n",
                        importMs.front(), blockMs.front(), median({importMs.begin() + 1, importMs.end()}),
                        median({blockMs.begin() + 1, blockMs.end()}),
                        *std::max_element(blockMs.begin() + 1, blockMs.end()));
            std::fflush(stdout);
            QTimer::singleShot(1000, &app, [&] { app.quit(); });
            return;
        }
        const QString path = incoming.filePath(QStringLiteral("probe note %1.txt").arg(n + 1));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray("A note dropped into the window, number ") + QByteArray::number(n + 1) + '\n');
        file.close();
        probeBlockNs = 0;
        probing = true;
        // The turn is timed from here: the list of launched memories above is the benchmark's own work.
        lastBeatNs = monotonicNs();
        if (showGaps)
            std::fprintf(stderr, "import %d at %.1f ms\n", n + 1, double(monotonicNs() - startedNs) / 1e6);
        const qint64 began = monotonicNs();
        auto *watcher = new QFutureWatcher<bool>(&app);
        QObject::connect(watcher, &QFutureWatcher<bool>::finished, &app, [&, began, watcher] {
            importMs.push_back(double(monotonicNs() - began) / 1e6);
            watcher->deleteLater();
            QTimer::singleShot(300, &app, [&] {
                probing = false;
                blockMs.push_back(double(probeBlockNs) / 1e6);
                importNext();
            });
        });
        watcher->setFuture(store.importFile(path));
    };
    probe.start();
    QTimer::singleShot(120000, &app, [&] { app.exit(1); });
    return app.exec();
}

QString childProgram;
QTemporaryDir *startupScratch = nullptr;

// Launches the child over the library and reads its figures.
QHash<QString, double> launchOnce(const QString &home, int libraryCount, bool probeImports = false)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (probeImports)
        environment.insert(QStringLiteral("STARTUP_IMPORT_PROBE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNs();
    child.start(childProgram, {QStringLiteral("--launch-child"), QString::number(started),
                               QString::number(libraryCount)});
    child.waitForFinished(180000);
    QHash<QString, double> figures;
    for (const QByteArray &pair : child.readAllStandardOutput().trimmed().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            figures.insert(QString::fromLatin1(pair.left(equals)), pair.mid(equals + 1).toDouble());
    }
    return figures;
}

// The library's database in a launch home folder.
QString libraryDatabaseIn(const QString &home)
{
    return home + QStringLiteral("/data/Vesk/vesk.sqlite3");
}

// The home folder holding the generated library of `count` memories, made on first use. STARTUP_HOME keeps it
// between runs.
QString launchHome(int count)
{
    const QString kept = qEnvironmentVariable("STARTUP_HOME");
    const QString home = (kept.isEmpty() ? startupScratch->path() : kept) + QStringLiteral("/home-%1").arg(count);
    if (!QFile::exists(libraryDatabaseIn(home)))
        generateLibrary(QFileInfo(libraryDatabaseIn(home)).path(), count);
    return home;
}

void Launch(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString home = launchHome(count);
    // One launch untimed: thumbnails and caches as a returning user has them.
    launchOnce(home, count);
    std::vector<double> list, window, settled, block, rss, resident;
    for (auto _ : state) {
        const QHash<QString, double> figures = launchOnce(home, count);
        if (figures.value(QStringLiteral("memories")) != count) {
            state.SkipWithError("the launch did not settle with every memory");
            return;
        }
        list.push_back(figures.value(QStringLiteral("list_ms")));
        window.push_back(figures.value(QStringLiteral("window_ms")));
        settled.push_back(figures.value(QStringLiteral("settled_ms")));
        block.push_back(figures.value(QStringLiteral("longest_block_ms")));
        rss.push_back(figures.value(QStringLiteral("peak_rss_mb")));
        resident.push_back(figures.value(QStringLiteral("resident_mb")));
    }
    state.counters["first_list_ms"] = median(list);
    state.counters["window_ms"] = median(window);
    state.counters["settled_ms"] = median(settled);
    state.counters["longest_gui_block_ms"] = median(block);
    state.counters["peak_rss_mb"] = median(rss);
    state.counters["resident_after_mb"] = median(resident);
    state.counters["database_mb"] =
        double(QFileInfo(libraryDatabaseIn(home)).size()) / (1024.0 * 1024.0);
}
BENCHMARK(Launch)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Twelve small notes imported one after another into the settled window: the first import (which also
// gathers the library's stored files) and the median and longest of the others.
void ImportIntoWindow(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString home = launchHome(count);
    QHash<QString, double> figures;
    for (auto _ : state)
        figures = launchOnce(home, count, true);
    if (!figures.contains(QStringLiteral("import_ms"))) {
        state.SkipWithError("the imports did not finish");
        return;
    }
    for (const char *name : {"import_first_ms", "import_first_block_ms", "import_ms", "import_block_ms",
                             "import_longest_block_ms"})
        state.counters[name] = figures.value(QString::fromLatin1(name));
}
BENCHMARK(ImportIntoWindow)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && qstrcmp(argv[1], "--launch-child") == 0)
        return launchChild(1, argv, QByteArray(argv[2]).toLongLong());
    QTemporaryDir root;
    startupScratch = &root;
    benchsupport::keepHomeIn(root);
    benchsupport::preferOffscreen();
    childProgram = QString::fromLocal8Bit(argv[0]);
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
