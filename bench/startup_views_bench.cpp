// Start-up of the whole application over a generated library of 100k memories (notes, links and file
// memories of realistic lengths, each with its sentence vector): a child process launched offscreen does
// what main.cpp does, and the time from process start to the first list the window shows, to the window
// answering, and to settled (the index built and every thread idle) is taken, with the peak resident memory,
// the longest time the GUI thread was held once the window was up, and the resident memory 2.5 s after
// settling. A second benchmark imports small notes one at a time into the settled window, as a user drops
// them, and takes each import's time and the longest the GUI thread was held meanwhile; the imported
// memories are deleted again afterwards. A third relaunches over libraries of 100k and 1M text memories and,
// once settled, types words of each query shape into the window's search field at a person's pace: per key,
// the longest the GUI thread was away from its event loop and the time until the grid showed the key's
// results, and per word the time until its final results were painted. The burst cases launch over an empty
// library: 3,000 small text files moved into the Inbox at once, 2,000 phone note packages waiting in the shared
// folder at launch, and a field report of 10,000 photos whose preview and editor are then opened; each gives its
// time, the processor time of the GUI thread and of the other threads (from /proc/self/task), the GUI thread's
// longest hold and holds over 100 ms, the machine's load and the resident memory before, after and once quiet.
#include "BenchSupport.h"
#include "app/ApplicationSession.h"
#include "app/VeskHotKey.h"
#include "backup/VeskRecoverySnapshots.h"
#include "platform/Async.h"
#include "platform/CryptoLibrary.h"
#include "platform/ModelsInBackground.h"
#include "platform/SentenceEmbedder.h"
#include "platform/AnalysisModels.h"
#include "search/VeskSearchIndex.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "fieldreports/views/NolvarisIncomingFieldReportPreview.h"
#include "mainwindow/CardGridView.h"
#include "ui/NolvarisButton.h"
#include "capture/CaptureText.h"
#include "search/SearchState.h"
#include "store/AnalysisScheduler.h"
#include "store/DeliveryQueue.h"
#include "store/FieldReportIntake.h"
#include "store/ImportQueue.h"
#include "store/SearchStages.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QInputDevice>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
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

// Samples of the process's processor seconds, taken at monotonic times.
using CpuSamples = std::vector<std::pair<qint64, double>>;

// The share of one core the process used from the last sample at least `windowNs` before `nowNs` to the
// newest, with the time it was measured from; none until four samples or more lie within the window.
std::optional<std::pair<qint64, double>> coreShareOver(const CpuSamples &samples, qint64 nowNs, qint64 windowNs)
{
    size_t first = 0;
    while (first < samples.size() && samples[first].first < nowNs - windowNs)
        ++first;
    if (first == 0 || samples.size() - first < 4)
        return std::nullopt;
    const auto &from = samples[first - 1];
    return std::pair(from.first, (samples.back().second - from.second) / (double(nowNs - from.first) / 1e9));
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

// Text memories only, of 10 to 60 words each, newest first, one every ten minutes, each with its sentence
// vector; written 100k at a time.
void generateTextLibrary(const QString &folder, int count)
{
    StartupWords words{quint32(count) ^ 0x5eedu};
    const QDateTime newest(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    const std::shared_ptr<SentenceEmbedder> embedder = SentenceEmbedder::shared();
    SQLiteDatabase database(folder);
    constexpr int chunk = 100000;
    for (int first = 0; first < count; first += chunk) {
        QVector<VeskItem> items;
        items.reserve(chunk);
        for (int i = first; i < std::min(count, first + chunk); ++i) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.createdAt = newest.addSecs(-qint64(i) * 600);
            item.kind = VeskKind::text;
            const QString text = words.text(10 + int(words.bounded(51)));
            item.title = CaptureText::titleFromText(text);
            item.text = text;
            item.searchableText = text;
            items.append(item);
        }
        database.saveAll(items);
        if (!embedder || !embedder->isAvailable())
            continue;
        // The encoder is the slow part of making a library: every core takes its share of the memories.
        std::vector<std::optional<std::vector<double>>> vectors(size_t(items.size()));
        std::vector<std::thread> encoders;
        const size_t threads = std::max(1u, std::thread::hardware_concurrency());
        for (size_t t = 0; t < threads; ++t)
            encoders.emplace_back([&, t] {
                for (size_t i = t; i < vectors.size(); i += threads)
                    vectors[i] = embedder->vector(AnalysisScheduler::embeddingText(items.at(qsizetype(i))));
            });
        for (std::thread &encoder : encoders)
            encoder.join();
        database.transaction([&] {
            for (size_t i = 0; i < vectors.size(); ++i)
                if (const auto &vector = vectors[i])
                    database.updateEmbedding(embedder->modelIdentifier(),
                                             QVector<double>(vector->begin(), vector->end()), items.at(qsizetype(i)).id);
        });
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double percentileOf(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Types words into the window's search field at a person's pace. The keys come from a thread of their own, as a
// keyboard's do, each posted at its time whether or not the GUI thread is free; the GUI thread's heartbeat, the
// lists the store publishes and the grid's paints are noted as they happen, and each word is summed up once the
// window is quiet again: per key, the longest turn that began before the next key, and the time from the key
// until the grid painted a list published for its text; per word, the time from its last key until the list
// published last was painted, and the GUI thread's processor time.
class TypingProbe : public QObject
{
public:
    TypingProbe(VeskStore &store, QWidget &window, QStringList words, int intervalMs, std::function<void()> done)
        : m_store(store), m_words(std::move(words)), m_intervalNs(qint64(intervalMs) * 1000000),
          m_done(std::move(done))
    {
        m_editor = window.findChild<QLineEdit *>(QStringLiteral("SearchFieldEditor"));
        m_clear = window.findChild<QToolButton *>(QStringLiteral("SearchClearButton"));
        if (auto *grid = window.findChild<QAbstractScrollArea *>(QStringLiteral("CardGrid"))) {
            grid->viewport()->installEventFilter(this);
            m_gridArea = std::max(1.0, double(grid->viewport()->width()) * grid->viewport()->height());
        }
        connect(&store, &VeskStore::filteredItemsChanged, this,
                [this] { m_publishes.push_back({monotonicNs(), m_store.search().searchText()}); });
        m_quiet.setInterval(20);
        connect(&m_quiet, &QTimer::timeout, this, &TypingProbe::checkQuiet);
    }
    ~TypingProbe() override
    {
        if (m_keyboard.joinable())
            m_keyboard.join();
    }

    bool isReady() const { return m_editor && m_clear; }
    void start()
    {
        // The keyboard the key events name is made on this thread, before the typing thread's first event asks.
        QInputDevice::primaryKeyboard();
        m_editor->window()->activateWindow();
        m_editor->setFocus(Qt::OtherFocusReason);
        clearThenType();
    }

    // Every turn of the GUI thread's event loop, with when the one before began.
    void beat(qint64 lastNs, qint64 nowNs)
    {
        const qint64 cpuNs = threadCpuNs();
        if (nowNs - lastNs > 1500000)
            m_turns.push_back({lastNs, nowNs, cpuNs - m_lastBeatCpuNs});
        m_lastBeatCpuNs = cpuNs;
        if (m_paintBegun) {
            m_paintBegun = false;
            m_paints.push_back(nowNs);
        }
    }

    // The figures of every word, as key=value pairs.
    QString figures() const
    {
        std::vector<double> holds, holdsCpu, shownLast, finals;
        double shownMost = 0;
        for (const WordFigures &word : m_figures) {
            holds.insert(holds.end(), word.holdMs.begin(), word.holdMs.end());
            holdsCpu.insert(holdsCpu.end(), word.holdCpuMs.begin(), word.holdCpuMs.end());
            for (const double shown : word.shownMs)
                shownMost = std::max(shownMost, shown);
            shownLast.push_back(word.shownMs.back());
            finals.push_back(word.finalMs);
        }
        double cpu = 0;
        for (const WordFigures &word : m_figures)
            cpu += word.guiCpuMs;
        return QStringLiteral("typing_hold_max_ms=%1 typing_hold_p95_ms=%2 typing_hold_cpu_max_ms=%8 "
                              "typing_shown_max_ms=%3 typing_last_key_shown_max_ms=%4 typing_final_max_ms=%5 "
                              "typing_gui_cpu_ms=%6 typing_words=%7")
            .arg(percentileOf(holds, 1.0), 0, 'f', 1)
            .arg(percentileOf(holds, 0.95), 0, 'f', 1)
            .arg(shownMost, 0, 'f', 1)
            .arg(percentileOf(shownLast, 1.0), 0, 'f', 1)
            .arg(percentileOf(finals, 1.0), 0, 'f', 1)
            .arg(m_figures.empty() ? 0.0 : cpu / double(m_figures.size()), 0, 'f', 1)
            .arg(m_figures.size())
            .arg(percentileOf(holdsCpu, 1.0), 0, 'f', 1);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            m_paintBegun = true; // painted by the time the next beat comes
            ++m_paintCount;
            qint64 area = 0;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += qint64(rect.width()) * rect.height();
            m_paintedArea += area;

        }
        return QObject::eventFilter(watched, event);
    }

private:
    struct Key
    {
        qint64 atNs;
        QString text;
    };
    struct Publish
    {
        qint64 atNs;
        QString text;
    };
    struct WordFigures
    {
        std::vector<double> holdMs;
        std::vector<double> holdCpuMs; // the processor time of the longest turn by it
        std::vector<double> shownMs; // -1: no list of the key's text was shown
        double finalMs = -1;
        double guiCpuMs = 0;
    };

    void clearThenType()
    {
        if (m_clear->isVisible())
            m_clear->click();
        awaitQuiet([this] { typeWord(); });
    }

    // Quiet: no list published for 0.6 s (the deep stage's pause and more) and the process has used under 5 %
    // of one core over the last 200 ms.
    void awaitQuiet(std::function<void()> then)
    {
        m_afterQuiet = std::move(then);
        m_cpuSamples.clear();
        m_quiet.start();
    }
    void checkQuiet()
    {
        const qint64 now = monotonicNs();
        m_cpuSamples.emplace_back(now, cpuSeconds());
        if (!m_publishes.empty() && now - m_publishes.back().atNs < 600000000)
            return;
        if (!m_keys.empty() && now < m_keys.back().atNs + 600000000)
            return;
        const auto share = coreShareOver(m_cpuSamples, now, 200000000);
        if (!share || share->second >= 0.05)
            return;
        m_quiet.stop();
        const auto then = std::move(m_afterQuiet);
        then();
    }

    void typeWord()
    {
        if (m_word == m_words.size()) {
            m_done();
            return;
        }
        const QString word = m_words.at(m_word);
        m_keys.clear();
        m_paintCount = 0;
        m_paintedArea = 0;
        m_turns.clear();
        m_publishes.clear();
        m_paints.clear();
        const qint64 first = monotonicNs() + 100000000;
        for (qsizetype i = 0; i < word.size(); ++i)
            m_keys.push_back({first + qint64(i) * m_intervalNs, word.left(i + 1)});
        m_cpuAtStart = threadCpuNs();
        if (m_keyboard.joinable())
            m_keyboard.join();
        m_keyboard = std::thread([keys = m_keys, editor = m_editor.data()] {
            for (const Key &key : keys) {
                const timespec at{time_t(key.atNs / 1000000000), long(key.atNs % 1000000000)};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
                const QChar letter = key.text.back();
                const int code = letter == QLatin1Char(' ') ? Qt::Key_Space : int(letter.toUpper().unicode());
                QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, letter));
                QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, letter));
            }
        });
        awaitQuiet([this] { wordDone(); });
    }

    void wordDone()
    {
        const qint64 cpuNs = threadCpuNs() - m_cpuAtStart;
        WordFigures figures;
        figures.guiCpuMs = double(cpuNs) / 1e6;
        const auto paintAfter = [this](qint64 at) -> std::optional<qint64> {
            const auto found = std::lower_bound(m_paints.begin(), m_paints.end(), at);
            return found == m_paints.end() ? std::nullopt : std::optional<qint64>(*found);
        };
        const QString word = m_words.at(m_word);
        std::fprintf(stderr, "typing '%s', a key every %lld ms\n  key  text              hold_ms  cpu_ms   shown_ms\n",
                     qPrintable(word), qlonglong(m_intervalNs / 1000000));
        for (size_t k = 0; k < m_keys.size(); ++k) {
            const qint64 from = m_keys[k].atNs;
            const qint64 to = k + 1 < m_keys.size() ? m_keys[k + 1].atNs : std::numeric_limits<qint64>::max();
            qint64 hold = 0, holdCpu = 0;
            for (const Turn &turn : m_turns)
                if (turn.beganNs >= from && turn.beganNs < to) {
                    hold = std::max(hold, turn.endedNs - turn.beganNs);
                    holdCpu = std::max(holdCpu, turn.cpuNs);
                }
            double shown = -1;
            for (const Publish &publish : m_publishes)
                if (publish.atNs >= from && publish.text == m_keys[k].text) {
                    if (const auto painted = paintAfter(publish.atNs))
                        shown = double(*painted - from) / 1e6;
                    break;
                }
            if (qEnvironmentVariableIsSet("TYPING_TURNS"))
                for (const auto &[began, ended, cpu] : m_turns)
                    if (began >= from && began < to && ended - began > 8000000) {
                        int publishes = 0, paints = 0;
                        for (const Publish &publish : m_publishes)
                            publishes += publish.atNs >= began && publish.atNs <= ended;
                        for (const qint64 paint : m_paints)
                            paints += paint >= ended && paint <= ended + 1000000;
                        std::fprintf(stderr, "       turn at +%.1f ms: %.1f ms (%.1f ms on the processor), %d lists "
                                     "published%s\n",
                                     double(began - from) / 1e6, double(ended - began) / 1e6, double(cpu) / 1e6,
                                     publishes, paints ? ", painted" : "");
                    }
            figures.holdMs.push_back(double(hold) / 1e6);
            figures.holdCpuMs.push_back(double(holdCpu) / 1e6);
            figures.shownMs.push_back(shown);
            std::fprintf(stderr, "  %3zu  %-16s %8.1f %8.1f  %8.1f\n", k + 1, qPrintable(m_keys[k].text),
                         double(hold) / 1e6, double(holdCpu) / 1e6, shown);
        }
        for (auto publish = m_publishes.rbegin(); publish != m_publishes.rend(); ++publish)
            if (publish->text == word) {
                if (const auto painted = paintAfter(publish->atNs))
                    figures.finalMs = double(*painted - m_keys.back().atNs) / 1e6;
                break;
            }
        std::fprintf(stderr,
                     "  final list painted %.1f ms after the last key; GUI thread busy %.1f ms; the grid painted "
                     "%d times, %.1f screens of it\n",
                     figures.finalMs, figures.guiCpuMs, m_paintCount, double(m_paintedArea) / m_gridArea);
        m_figures.push_back(std::move(figures));
        ++m_word;
        clearThenType();
    }

    VeskStore &m_store;
    QPointer<QLineEdit> m_editor;
    QPointer<QToolButton> m_clear;
    QStringList m_words;
    qint64 m_intervalNs;
    std::function<void()> m_done;
    qsizetype m_word = 0;
    std::vector<Key> m_keys;
    std::thread m_keyboard;
    // Turns of the GUI thread over 1.5 ms: when they began and ended, and the thread's processor time in them
    // (which a machine busy with other work does not stretch).
    struct Turn
    {
        qint64 beganNs;
        qint64 endedNs;
        qint64 cpuNs;
    };
    std::vector<Turn> m_turns;
    qint64 m_lastBeatCpuNs = 0;
    std::vector<Publish> m_publishes;
    std::vector<qint64> m_paints;
    bool m_paintBegun = false;
    int m_paintCount = 0;
    qint64 m_paintedArea = 0;
    double m_gridArea = 1;
    qint64 m_cpuAtStart = 0;
    QTimer m_quiet;
    CpuSamples m_cpuSamples;
    std::function<void()> m_afterQuiet;
    std::vector<WordFigures> m_figures;
};

// The processor seconds of every thread of this process, by thread id, with the thread's name.
struct ThreadTime
{
    QByteArray name;
    double seconds = 0;
};
QHash<int, ThreadTime> threadTimes()
{
    QHash<int, ThreadTime> times;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state, then utime and stime as fields 12 and 13 of what follows.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        times.insert(task.toInt(), {line.mid(open + 1, close - open - 1),
                                    (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks});
    }
    return times;
}

// The processor time threads used between two readings: the GUI thread's, everyone else's, and the three
// busiest names among the others ("name=seconds").
struct ThreadShares
{
    double guiSeconds = 0;
    double otherSeconds = 0;
    QString busiest;
};
ThreadShares sharesBetween(const QHash<int, ThreadTime> &before, const QHash<int, ThreadTime> &after)
{
    ThreadShares shares;
    QHash<QByteArray, double> byName;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const double used = it->seconds - before.value(it.key()).seconds;
        if (it.key() == int(::getpid())) {
            shares.guiSeconds = used;
            continue;
        }
        shares.otherSeconds += used;
        byName[it->name] += used;
    }
    QVector<std::pair<double, QByteArray>> ranked;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        ranked.append({it.value(), it.key()});
    std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList named;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, ranked.size()); ++i)
        named << QStringLiteral("%1:%2s").arg(QString::fromUtf8(ranked[i].second).replace(QLatin1Char(' '), QLatin1Char('_')))
                     .arg(ranked[i].first, 0, 'f', 1);
    shares.busiest = named.join(QLatin1Char(','));
    return shares;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : 0;
}

// What a burst costs the window: a span from `begin` to `end`, with the GUI thread's turns timed by the window's
// beat meanwhile (the longest, and how many went over 100 ms), the processor time of the GUI thread and of the
// others, the load of the machine and the resident memory.
class BurstSpan
{
public:
    void begin()
    {
        m_beganNs = monotonicNs();
        m_threads = threadTimes();
        m_guiCpuNs = threadCpuNs();
        m_load = loadAverage();
        m_rss = residentMB();
        m_longestNs = 0;
        m_over100 = 0;
        m_running = true;
    }
    bool isRunning() const { return m_running; }
    void beat(qint64 lastNs, qint64 nowNs)
    {
        if (!m_running || lastNs < m_beganNs)
            return;
        m_longestNs = std::max(m_longestNs, nowNs - lastNs);
        m_over100 += nowNs - lastNs > 100000000;
        // With BURST_GAPS set, every turn over 30 ms is written out with when it began.
        if (qEnvironmentVariableIsSet("BURST_GAPS") && nowNs - lastNs > 30000000)
            std::fprintf(stderr, "burst turn of %.1f ms at +%.1f ms\n", double(nowNs - lastNs) / 1e6,
                         double(lastNs - m_beganNs) / 1e6);
    }
    // The figures as key=value pairs, each key beginning with `prefix`; per-file figures over `count`.
    QString end(const char *prefix, int count)
    {
        m_running = false;
        const double wallMs = double(monotonicNs() - m_beganNs) / 1e6;
        const double guiMs = double(threadCpuNs() - m_guiCpuNs) / 1e6;
        const ThreadShares shares = sharesBetween(m_threads, threadTimes());
        const QString p = QString::fromLatin1(prefix);
        QString out = QStringLiteral(" %1_ms=%2 %1_gui_cpu_ms=%3 %1_others_cpu_ms=%4 %1_longest_hold_ms=%5 "
                                     "%1_holds_over_100ms=%6 %1_load=%7 %1_rss_before_mb=%8 %1_rss_end_mb=%9")
                          .arg(p)
                          .arg(wallMs, 0, 'f', 1)
                          .arg(guiMs, 0, 'f', 1)
                          .arg(shares.otherSeconds * 1000, 0, 'f', 1)
                          .arg(double(m_longestNs) / 1e6, 0, 'f', 1)
                          .arg(m_over100)
                          .arg(std::max(m_load, loadAverage()), 0, 'f', 1)
                          .arg(m_rss, 0, 'f', 1)
                          .arg(residentMB(), 0, 'f', 1);
        if (count > 0)
            out += QStringLiteral(" %1_gui_cpu_ms_per_file=%2 %1_others_cpu_ms_per_file=%3")
                       .arg(p)
                       .arg(guiMs / count, 0, 'f', 2)
                       .arg(shares.otherSeconds * 1000 / count, 0, 'f', 2);
        std::fprintf(stderr, "%s: busiest other threads %s\n", prefix, qPrintable(shares.busiest));
        return out;
    }
    double rssBefore() const { return m_rss; }

private:
    qint64 m_beganNs = 0;
    qint64 m_guiCpuNs = 0;
    QHash<int, ThreadTime> m_threads;
    double m_load = 0;
    double m_rss = 0;
    qint64 m_longestNs = 0;
    int m_over100 = 0;
    bool m_running = false;
};

// Notes the first paint of a widget named `name` or of anything inside it.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QString name) : m_name(std::move(name)) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void arm() { m_paintedNs = 0; }
    qint64 paintedNs() const { return m_paintedNs; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_paintedNs && watched->isWidgetType()) {
            for (QObject *at = watched; at; at = at->parent())
                if (at->objectName() == m_name) {
                    m_paintedNs = monotonicNs();
                    break;
                }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_name;
    qint64 m_paintedNs = 0;
};

// The burst cases: "inbox" moves small text files into the settled window's Inbox at once; "notes" launches with
// phone note packages waiting in the shared folder; "report" launches with a field report of many photos waiting
// there, then opens its preview and its editor. BURST_COUNT is how many.
class BurstProbe : public QObject
{
public:
    BurstProbe(QString kind, int count, VeskStore &store, QWidget &window, std::function<void()> done)
        : m_kind(std::move(kind)), m_count(count), m_store(store), m_window(window), m_done(std::move(done))
    {
        m_check.setInterval(20);
        connect(&m_check, &QTimer::timeout, this, [this] { m_step(); });
    }
    // From launch: the notes arrive while the window starts.
    void launched()
    {
        if (m_kind != QLatin1String("notes"))
            return;
        m_span.begin();
        m_step = [this] {
            if (m_store.items().size() < m_count || busy())
                return;
            const QDir inbox(m_store.libraryFolder() + QStringLiteral("/../NolvarisCloud/Documents/VeskInbox"));
            if (!inbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
                return;
            m_figures += m_span.end("notes", m_count);
            m_figures += QStringLiteral(" notes_memories=%1").arg(m_store.items().size());
            settleThenFinish();
        };
        m_check.start();
    }
    void beat(qint64 lastNs, qint64 nowNs) { m_span.beat(lastNs, nowNs); }
    // Once the launch has settled.
    void settled()
    {
        if (m_kind == QLatin1String("inbox"))
            moveIntoInbox();
        else if (m_kind == QLatin1String("report"))
            openReport();
    }
    bool waitsForSettling() const { return m_kind != QLatin1String("notes"); }
    QString figures() const { return m_figures; }

private:
    bool busy() const
    {
        return m_store.imports().importCountInProgress() > 0 || m_store.deliveries().inboxImportCount() > 0 || m_store.deliveries().cloudImportCount() > 0
            || m_store.deliveries().hasDeliveriesInProgress();
    }

    void moveIntoInbox()
    {
        const QString inbox = m_store.libraryFolder() + QStringLiteral("/Inbox");
        const QString staging = m_store.libraryFolder() + QStringLiteral("/../burst-staging");
        QDir().mkpath(inbox);
        QDir().mkpath(staging);
        StartupWords words{7u};
        QStringList names;
        for (int i = 0; i < m_count; ++i) {
            const QString name = QStringLiteral("note %1 %2.txt").arg(words.word()).arg(i + 1);
            QFile file(staging + QLatin1Char('/') + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(words.text(words.length(30, 300)).toUtf8() + "\n" + QByteArray::number(i) + '\n');
            names << name;
        }
        const qsizetype before = m_store.items().size();
        m_span.begin();
        for (const QString &name : std::as_const(names))
            QFile::rename(staging + QLatin1Char('/') + name, inbox + QLatin1Char('/') + name);
        m_step = [this, before, inbox] {
            if (m_store.items().size() < before + m_count || busy())
                return;
            if (!QDir(inbox).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty())
                return;
            m_figures += m_span.end("inbox", m_count);
            settleThenFinish();
        };
        m_check.start();
    }

    void openReport()
    {
        const QVector<NolvarisReceivedFieldReport> &reports = m_store.fieldReportIntake().reports();
        auto *grid = m_window.findChild<CardGridView *>(QStringLiteral("CardGrid"));
        // A package is taken once two scans in a row find it unchanged: the launch may settle before that.
        if (reports.isEmpty() && grid && m_reportWaits++ < 300) {
            QTimer::singleShot(100, this, [this] { openReport(); });
            return;
        }
        if (reports.isEmpty() || !grid) {
            m_figures += QStringLiteral(" report=missing");
            m_done();
            return;
        }
        const QUuid id = reports.first().id;
        m_figures += QStringLiteral(" report_attachments=%1").arg(reports.first().attachments.size());
        measureOpening("report_preview", QStringLiteral("FieldReportPreview"),
                       [grid, id] { Q_EMIT grid->fieldReportClicked(id); }, [this] { openEditor(); });
    }

    void openEditor()
    {
        auto *preview = m_window.findChild<NolvarisIncomingFieldReportPreview *>(QStringLiteral("FieldReportPreview"));
        if (!preview) {
            m_figures += QStringLiteral(" editor=unopened");
            m_done();
            return;
        }
        measureOpening("report_editor", QStringLiteral("FieldReportEditor"), [preview] { preview->editButton()->click(); },
                       m_done);
    }

    // Opens what `open` opens and takes the span until the widget named `name` first paints, then the resident
    // memory 1.5 s later, before going on with `then`.
    void measureOpening(const char *prefix, const QString &name, const std::function<void()> &open,
                        std::function<void()> then)
    {
        m_paint = std::make_unique<PaintWatch>(name);
        m_span.begin();
        open();
        m_step = [this, prefix, then = std::move(then)] {
            if (!m_paint->paintedNs())
                return;
            m_figures += m_span.end(prefix, 0);
            m_check.stop();
            QTimer::singleShot(1500, this, [this, prefix, then] {
                m_figures += QStringLiteral(" %1_settled_rss_mb=%2").arg(QLatin1String(prefix)).arg(residentMB(), 0, 'f', 1);
                then();
            });
        };
        m_check.start();
    }

    // The process quiet again (under 5 % of a core over 200 ms), then its resident memory 2.5 s later.
    void settleThenFinish()
    {
        m_samples.clear();
        const qint64 from = monotonicNs();
        m_step = [this, from] {
            const qint64 now = monotonicNs();
            m_samples.emplace_back(now, cpuSeconds());
            const auto share = coreShareOver(m_samples, now, 200000000);
            if (!share || share->second >= 0.05)
                return;
            m_check.stop();
            m_figures += QStringLiteral(" %1_quiet_after_ms=%2").arg(m_kind).arg(double(now - from) / 1e6, 0, 'f', 1);
            QTimer::singleShot(2500, this, [this] {
                m_figures += QStringLiteral(" %1_resident_after_mb=%2").arg(m_kind).arg(residentMB(), 0, 'f', 1);
                m_done();
            });
        };
    }

    QString m_kind;
    int m_count;
    VeskStore &m_store;
    QWidget &m_window;
    std::function<void()> m_done;
    QTimer m_check;
    std::function<void()> m_step;
    BurstSpan m_span;
    CpuSamples m_samples;
    std::unique_ptr<PaintWatch> m_paint;
    QString m_figures;
    int m_reportWaits = 0;
};

// The words typed: each query shape of the search benchmark, and a common word.
const char *const kTypedWords[] = {"meeting", "harbour", "lisbon receipt", "photogr", "dog", "a", "the",
                                   "photographers"};

// The child: start-up as main.cpp does it, then one line of figures.
int launchChild(int argc, char **argv, qint64 startedNs)
{
    const auto mark = [startedNs](const char *what) {
        if (qEnvironmentVariableIsSet("STARTUP_STEPS"))
            std::fprintf(stderr, "%8.1f ms %7.1f MB (peak %7.1f)  %s\n", double(monotonicNs() - startedNs) / 1e6,
                         residentMB(), peakResidentMB(), what);
    };
    mark("main");
    CryptoLibrary::ensureStarted();
    QApplication app(argc, argv);
    VeskApp::configureApplication(app);
    mark("application");

    qint64 listNs = 0, windowNs = 0, settledNs = 0, lastBeatNs = 0, longestBlockNs = 0;
    // The import probe: the longest gap between beats while an import runs.
    const bool probeImports = qEnvironmentVariableIsSet("STARTUP_IMPORT_PROBE");
    const bool probeTyping = qEnvironmentVariableIsSet("STARTUP_TYPING_PROBE");
    const bool showGaps = qEnvironmentVariableIsSet("STARTUP_GAPS");
    bool probing = false;
    qint64 probeBlockNs = 0;
    // The GUI thread's processor time in the longest turn of an import (a busy machine stretches the turn, not this).
    qint64 probeBlockCpuNs = 0, lastBeatCpuNs = 0;
    std::function<void()> importNext;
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
    // Offscreen there is no display to take the global hot key from: its failure is logged, and the alert a
    // person would dismiss is not shown, so that its modal loop does not run under everything measured.
    VeskHotKey::shared().setAlertPresenter({});
    // The shell, the store and every window's setup, as main.cpp makes them.
    ApplicationSession session(std::move(services));
    VeskStore &store = session.store();
    const auto noteList = [&] {
        if (!listNs && (!store.search().filteredItems().isEmpty() || store.items().isEmpty()))
            listNs = monotonicNs();
    };
    QObject::connect(&store, &VeskStore::filteredItemsChanged, &app, noteList);
    noteList();
    mark("store");
    NolvarisWindow *window = session.showMainWindow();
    mark("window");
    std::unique_ptr<TypingProbe> typing;
    std::unique_ptr<BurstProbe> burst;
    if (qEnvironmentVariableIsSet("STARTUP_BURST_PROBE")) {
        burst = std::make_unique<BurstProbe>(qEnvironmentVariable("STARTUP_BURST_PROBE"),
                                             qEnvironmentVariableIntValue("BURST_COUNT"), store, *window, [&] {
                                                 std::printf("%s peak_rss_mb=%.1f\n", qPrintable(burst->figures()),
                                                             peakResidentMB());
                                                 std::fflush(stdout);
                                                 app.quit();
                                             });
        burst->launched();
    }

    // The window answers once the event loop turns; from then on every turn is timed.
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, &app, [&] {
        const qint64 now = monotonicNs();
        if (!windowNs)
            windowNs = now;
        else if (!settledNs)
            longestBlockNs = std::max(longestBlockNs, now - lastBeatNs);
        if (typing)
            typing->beat(lastBeatNs, now);
        if (burst)
            burst->beat(lastBeatNs, now);
        const qint64 cpuNs = threadCpuNs();
        if (probing && now - lastBeatNs > probeBlockNs)
            probeBlockCpuNs = cpuNs - lastBeatCpuNs;
        lastBeatCpuNs = cpuNs;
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
    CpuSamples samples;
    const bool showSteps = qEnvironmentVariableIsSet("STARTUP_STEPS");
    qint64 lastShownNs = 0;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        const qint64 now = monotonicNs();
        samples.emplace_back(now, cpuSeconds());
        if (showSteps && now - lastShownNs > 500000000) {
            lastShownNs = now;
            std::fprintf(stderr, "%8.1f ms %7.1f MB (peak %7.1f)  (index and vectors %s, indexing %d, pool %d)\n",
                         double(now - startedNs) / 1e6, residentMB(), peakResidentMB(),
                         (!store.search().state().isBuilding() && !store.search().state().isLoadingSentenceVectors()) ? "in" : "loading",
                         store.analysis().indexingCount(),
                         QThreadPool::globalInstance()->activeThreadCount()
                             + Async::pool(Pool::SearchIndex).activeThreadCount());
        }
        const bool busy = !(!store.search().state().isBuilding() && !store.search().state().isLoadingSentenceVectors()) || store.analysis().indexingCount() > 0
            || store.imports().importCountInProgress() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0
            || Async::pool(Pool::SearchIndex).activeThreadCount() > 0;
        if (busy || !listNs || !windowNs) {
            samples.clear();
            return;
        }
        if (burst && !burst->waitsForSettling()) {
            probe.stop();
            return;
        }
        const auto share = coreShareOver(samples, now, 100000000);
        if (share && share->second < 0.05) {
            settledNs = share->first;
            std::printf("list_ms=%.1f window_ms=%.1f settled_ms=%.1f longest_block_ms=%.1f peak_rss_mb=%.1f "
                        "memories=%lld",
                        double(std::max(listNs, windowNs) - startedNs) / 1e6, double(windowNs - startedNs) / 1e6,
                        double(settledNs - startedNs) / 1e6, double(longestBlockNs) / 1e6, peakResidentMB(),
                        qlonglong(store.items().size()));
            probe.stop();
            if (burst) {
                QTimer::singleShot(500, &app, [&] { burst->settled(); });
                return;
            }
            if (probeTyping) {
                QStringList words;
                for (const char *word : kTypedWords)
                    words.append(QString::fromLatin1(word));
                if (qEnvironmentVariableIsSet("TYPING_WORDS"))
                    words = qEnvironmentVariable("TYPING_WORDS").split(QLatin1Char(','));
                const int interval = qEnvironmentVariableIntValue("TYPING_INTERVAL_MS");
                typing = std::make_unique<TypingProbe>(store, *window, words, interval > 0 ? interval : 200, [&] {
                    std::printf(" %s peak_rss_typing_mb=%.1f\n", qPrintable(typing->figures()), peakResidentMB());
                    std::fflush(stdout);
                    app.quit();
                });
                if (!typing->isReady()) {
                    std::printf(" typing=unready\n");
                    app.exit(1);
                    return;
                }
                QTimer::singleShot(500, &app, [&] { typing->start(); });
                return;
            }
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
    std::vector<double> importMs, blockMs, blockCpuMs;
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
                        "import_longest_block_ms=%.1f import_block_cpu_ms=%.1f import_longest_block_cpu_ms=%.1f\n",
                        importMs.front(), blockMs.front(), median({importMs.begin() + 1, importMs.end()}),
                        median({blockMs.begin() + 1, blockMs.end()}),
                        *std::max_element(blockMs.begin() + 1, blockMs.end()),
                        median({blockCpuMs.begin() + 1, blockCpuMs.end()}),
                        *std::max_element(blockCpuMs.begin() + 1, blockCpuMs.end()));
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
        probeBlockCpuNs = 0;
        probing = true;
        // The turn is timed from here: the list of launched memories above is the benchmark's own work.
        lastBeatNs = monotonicNs();
        lastBeatCpuNs = threadCpuNs();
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
                blockCpuMs.push_back(double(probeBlockCpuNs) / 1e6);
                importNext();
            });
        });
        watcher->setFuture(store.imports().importFile(path));
    };
    probe.start();
    QTimer::singleShot(probeTyping || burst ? 900000 : 120000, &app, [&] { app.exit(1); });
    const int code = app.exec();
    typing.reset();
    return code;
}

QString childProgram;
QTemporaryDir *startupScratch = nullptr;

// What the child does once settled: quits after taking its resident memory, imports notes, or types words.
enum class Probe { none, imports, typing, inboxBurst, notesBurst, reportBurst };

// Launches the child over the library and reads its figures.
QHash<QString, double> launchOnce(const QString &home, int libraryCount, Probe probe = Probe::none)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (probe == Probe::imports)
        environment.insert(QStringLiteral("STARTUP_IMPORT_PROBE"), QStringLiteral("1"));
    if (probe == Probe::typing)
        environment.insert(QStringLiteral("STARTUP_TYPING_PROBE"), QStringLiteral("1"));
    const char *burst = probe == Probe::inboxBurst ? "inbox"
        : probe == Probe::notesBurst               ? "notes"
        : probe == Probe::reportBurst              ? "report"
                                                   : nullptr;
    if (burst) {
        environment.insert(QStringLiteral("STARTUP_BURST_PROBE"), QString::fromLatin1(burst));
        environment.insert(QStringLiteral("BURST_COUNT"), QString::number(libraryCount));
    }
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNs();
    child.start(childProgram, {QStringLiteral("--launch-child"), QString::number(started),
                               QString::number(libraryCount)});
    child.waitForFinished(probe == Probe::typing || burst ? 1000000 : 180000);
    QHash<QString, double> figures;
    for (const QByteArray &pair : child.readAllStandardOutput().simplified().split(' ')) {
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
        figures = launchOnce(home, count, Probe::imports);
    if (!figures.contains(QStringLiteral("import_ms"))) {
        state.SkipWithError("the imports did not finish");
        return;
    }
    for (const char *name : {"import_first_ms", "import_first_block_ms", "import_ms", "import_block_ms",
                             "import_longest_block_ms", "import_block_cpu_ms", "import_longest_block_cpu_ms"})
        state.counters[name] = figures.value(QString::fromLatin1(name));
}
BENCHMARK(ImportIntoWindow)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The generated library of `count` text memories, made once and kept in NOLVARIS_BENCH_LIBRARIES (which
// scripts/run-benchmarks points at the user's cache folder), else in this run's scratch folder. Named by its
// size, the generator's revision and the sentence model, so that a library with vectors of another model is
// never taken.
QString textLibrary(int count)
{
    QString base = qEnvironmentVariable("NOLVARIS_BENCH_LIBRARIES");
    if (base.isEmpty())
        base = startupScratch->path() + QStringLiteral("/libraries");
    const std::shared_ptr<SentenceEmbedder> embedder = SentenceEmbedder::shared();
    const QString model = embedder && embedder->isAvailable() ? embedder->modelIdentifier() : QStringLiteral("none");
    const QString folder = base + QStringLiteral("/text-%1-r1-%2").arg(count).arg(model);
    if (!QFile::exists(folder + QStringLiteral("/vesk.sqlite3"))) {
        // Made beside and renamed into place, so that an interrupted run leaves no half-made library.
        const QString staging = folder + QStringLiteral(".making-%1").arg(::getpid());
        QDir(staging).removeRecursively();
        QDir().mkpath(staging);
        generateTextLibrary(staging, count);
        // Whole in its one file: the copies taken of it leave the write-ahead log behind.
        Async::pool(Pool::Checkpoints).waitForDone();
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(staging + QStringLiteral("/vesk.sqlite3")).constData(), &db,
                            SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (!QDir().rename(staging, folder))
            QDir(staging).removeRecursively(); // another run made it meanwhile
    }
    return folder + QStringLiteral("/vesk.sqlite3");
}

// A launch home holding a fresh copy of the text library of `count` memories.
QString textLibraryHome(int count)
{
    const QString home = startupScratch->path() + QStringLiteral("/text-home-%1").arg(count);
    QDir(home).removeRecursively();
    QDir().mkpath(QFileInfo(libraryDatabaseIn(home)).path());
    QFile::copy(textLibrary(count), libraryDatabaseIn(home));
    return home;
}

// A relaunch over a library of text memories, then words of each query shape typed into the search field
// (TYPING_WORDS, comma-separated, and TYPING_INTERVAL_MS, 200 when unset, change them); each key's figures
// are written out as they are taken, with TYPING_TURNS set also every turn of the GUI thread over 8 ms.
void TypeIntoWindow(benchmark::State &state)
{
    const int count = int(state.range(0));
    const QString home = textLibraryHome(count);
    // One launch untimed: as a returning user has the library.
    launchOnce(home, count);
    QHash<QString, double> figures;
    for (auto _ : state)
        figures = launchOnce(home, count, Probe::typing);
    if (figures.value(QStringLiteral("memories")) != count || !figures.contains(QStringLiteral("typing_words"))) {
        state.SkipWithError("the launch did not settle with every memory, or the words were not typed");
        return;
    }
    state.counters["first_list_ms"] = figures.value(QStringLiteral("list_ms"));
    state.counters["settled_ms"] = figures.value(QStringLiteral("settled_ms"));
    state.counters["longest_gui_block_ms"] = figures.value(QStringLiteral("longest_block_ms"));
    state.counters["peak_rss_mb"] = figures.value(QStringLiteral("peak_rss_mb"));
    for (const char *name : {"typing_hold_max_ms", "typing_hold_p95_ms", "typing_hold_cpu_max_ms", "typing_shown_max_ms",
                             "typing_last_key_shown_max_ms", "typing_final_max_ms", "typing_gui_cpu_ms",
                             "peak_rss_typing_mb"})
        state.counters[name] = figures.value(QString::fromLatin1(name));
    QDir(home).removeRecursively();
}
BENCHMARK(TypeIntoWindow)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fresh, empty launch home.
QString emptyHome(const QString &name)
{
    const QString home = startupScratch->path() + QLatin1Char('/') + name;
    QDir(home).removeRecursively();
    QDir().mkpath(home + QStringLiteral("/data/Vesk"));
    return home;
}

// The figures of a burst child whose keys begin with `prefix`, as counters.
void burstCounters(benchmark::State &state, const QHash<QString, double> &figures, const QString &prefix)
{
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        if (it.key().startsWith(prefix) || it.key() == QLatin1String("peak_rss_mb"))
            state.counters[it.key().toStdString()] = it.value();
}

// Small text files moved into the Inbox of a settled, empty library all at once: until every one is a memory,
// the GUI thread's processor time per file, its longest hold and holds over 100 ms, the other threads' time, the
// resident memory before, at the end and once quiet again.
void BurstInbox(benchmark::State &state)
{
    const int count = int(state.range(0));
    QHash<QString, double> figures;
    for (auto _ : state)
        figures = launchOnce(emptyHome(QStringLiteral("burst-inbox")), count, Probe::inboxBurst);
    if (!figures.contains(QStringLiteral("inbox_ms"))) {
        state.SkipWithError("the burst did not finish");
        return;
    }
    burstCounters(state, figures, QStringLiteral("inbox_"));
}
BENCHMARK(BurstInbox)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Phone note packages waiting in the shared folder at launch, each a note with one small photo.
void BurstNotePackages(benchmark::State &state)
{
    const int count = int(state.range(0));
    QHash<QString, double> figures;
    static const QByteArray png = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = emptyHome(QStringLiteral("burst-notes"));
        const QString inbox = home + QStringLiteral("/data/NolvarisCloud/Documents/VeskInbox");
        StartupWords words{11u};
        for (int i = 0; i < count; ++i) {
            const QString package = inbox + QStringLiteral("/note-%1.vesknote").arg(i + 1, 4, 10, QLatin1Char('0'));
            QDir().mkpath(package + QStringLiteral("/media"));
            const QString text = words.text(words.length(20, 200));
            QFile manifest(package + QStringLiteral("/note.json"));
            if (manifest.open(QIODevice::WriteOnly))
                manifest.write(QJsonDocument(QJsonObject{{"schemaVersion", 1},
                                                         {"kind", "note"},
                                                         {"noteID", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                         {"createdAt", "2026-03-01T08:00:00Z"},
                                                         {"text", text},
                                                         {"attachments", QJsonArray{"media/a.png"}}})
                                   .toJson());
            QFile note(package + QStringLiteral("/note.txt"));
            if (note.open(QIODevice::WriteOnly))
                note.write(text.toUtf8());
            QFile photo(package + QStringLiteral("/media/a.png"));
            if (photo.open(QIODevice::WriteOnly))
                photo.write(png);
        }
        state.ResumeTiming();
        figures = launchOnce(home, count, Probe::notesBurst);
    }
    if (!figures.contains(QStringLiteral("notes_ms"))) {
        state.SkipWithError("the packages were not all imported");
        return;
    }
    burstCounters(state, figures, QStringLiteral("notes_"));
}
BENCHMARK(BurstNotePackages)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field report listing many small photos, received at launch; once settled its preview is opened as a click
// on its card does, then its editor: the time until each first paints, the GUI thread's processor time, the
// longest hold, and the resident memory before and after.
void BurstFieldReport(benchmark::State &state)
{
    const int count = int(state.range(0));
    QHash<QString, double> figures;
    for (auto _ : state) {
        state.PauseTiming();
        const QString home = emptyHome(QStringLiteral("burst-report"));
        const QUuid id = QUuid::createUuid();
        const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
        const QString folder = home + QStringLiteral("/data/NolvarisCloud/Documents/NolvarisFieldReports/") + upper;
        QDir().mkpath(folder + QStringLiteral("/Attachments"));
        // Photos of 160 by 120 pixels, each a little different.
        QImage picture(160, 120, QImage::Format_RGB32);
        QJsonArray attachments;
        for (int i = 0; i < count; ++i) {
            picture.fill(QColor::fromHsv((i * 7) % 360, 160, 200));
            const QString name = QStringLiteral("photo-%1.jpg").arg(i + 1, 5, 10, QLatin1Char('0'));
            picture.save(folder + QStringLiteral("/Attachments/") + name, "JPEG", 80);
            attachments.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                           {"originalName", QStringLiteral("Site photo %1.jpg").arg(i + 1)},
                                           {"storedName", name},
                                           {"addedAt", 790000000.0 + i}});
        }
        const QJsonObject report{{"id", upper},
                                 {"title", "Harbour wall survey"},
                                 {"clientProject", "Harbour works"},
                                 {"location", "Pier 4"},
                                 {"reportDate", 790000000.0},
                                 {"createdAt", 789999000.0},
                                 {"updatedAt", 790001000.0},
                                 {"notes", "Every crack along the east wall, photographed."},
                                 {"attachments", attachments}};
        QFile manifest(folder + QStringLiteral("/manifest.json"));
        if (manifest.open(QIODevice::WriteOnly))
            manifest.write(QJsonDocument(QJsonObject{{"format", "nolvaris.fieldreport"}, {"version", 1},
                                                     {"report", report}})
                               .toJson(QJsonDocument::Compact));
        manifest.close();
        state.ResumeTiming();
        figures = launchOnce(home, count, Probe::reportBurst);
    }
    if (!figures.contains(QStringLiteral("report_editor_ms"))) {
        state.SkipWithError("the report's preview or editor did not open");
        return;
    }
    burstCounters(state, figures, QStringLiteral("report_"));
}
BENCHMARK(BurstFieldReport)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
