// Phone exchange: sealing a 20 MB attachment against the bare cipher, publishing 1,000 memories of
// 500 KB (how long the GUI thread is held), and an intake pass over 10,000 answered and 50 new requests.
#include "phone/NolvarisMemoryPublisher.h"
#include "phone/NolvarisPhoneRecords.h"
#include "phone/PhoneEditIntake.h"
#include "store/PhoneEditAnswers.h"
#include "phone/SealedFile.h"
#include "platform/Keychain.h"
#include "platform/VeskLog.h"
#include "library/SQLiteDatabase.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QFutureWatcher>
#include <QEventLoop>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

// Measures how fast attachments are sealed, how long publishing a library holds the GUI thread,
// and what an intake pass over phone edits costs. main points scratch at its temporary folder
// before any benchmark runs, because benchStore builds its libraries there. The same fixed key
// seals the requests and comes back from BenchKeychain, so the store can open what the benchmarks
// wrote. The intake cases share one scene built on first use, so the answers one leaves on disk
// are what the next one finds.
QTemporaryDir *scratch = nullptr;

// Fixed bytes, so every call gives the same key: the values run from 3 at i = 0 to 220 at i = 31
// without wrapping. Callers dereference PairedKey::fromBytes unchecked, so the length must stay
// one it accepts.
QByteArray benchKeyBytes()
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

// Answers the one bench key whatever names are asked for and ignores deletions, so a store cannot
// lose the key the requests were sealed with.
class BenchKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &, const QString &) override {}
    std::optional<QByteArray> readGenericPassword(const QString &, const QString &) override { return benchKeyBytes(); }
};

// Repeatable filler. The i >> 8 term changes the pattern after every 256 bytes, which i * 131
// alone would repeat: byte 0 is 0 and byte 256 is 1.
QByteArray benchPayload(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) ^ (i >> 8));
    return bytes;
}

void SealAttachment(benchmark::State &state)
{
    const QByteArray plaintext = benchPayload(state.range(0));
    const phone::PairedKey key = *phone::PairedKey::fromBytes(benchKeyBytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(phone::seal(plaintext, key).size());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SealAttachment)->Arg(20'000'000)->Unit(benchmark::kMillisecond);

// The bare cipher into a buffer made once: the ceiling the sealing is measured against.
void RawGcmReference(benchmark::State &state)
{
    const QByteArray plaintext = benchPayload(state.range(0));
    const QByteArray key = benchKeyBytes();
    QByteArray out(plaintext.size() + 16, Qt::Uninitialized);
    const unsigned char nonce[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (auto _ : state) {
        EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
        int written = 0;
        int finalWritten = 0;
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nonce);
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &written,
                          reinterpret_cast<const unsigned char *>(plaintext.constData()), int(plaintext.size()));
        // Adds no bytes in GCM, but it completes the tag, which can be read only afterwards.
        EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + written, &finalWritten);
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size());
        EVP_CIPHER_CTX_free(context);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(RawGcmReference)->Arg(20'000'000)->Unit(benchmark::kMillisecond);

// A library of `count` memories, each with a stored file of `fileSize` bytes, and a store on it.
std::unique_ptr<VeskStore> benchStore(const QString &name, int count, qint64 fileSize, BenchKeychain &keychain)
{
    const QString library = scratch->path() + QLatin1Char('/') + name;
    // A folder of the same name left by an earlier call would add its memories to the new ones.
    QDir(library).removeRecursively();
    QDir().mkpath(library + QStringLiteral("/files"));
    {
        // The braces close this database before VeskStore opens the same folder.
        SQLiteDatabase database(library);
        const QByteArray contents = benchPayload(fileSize);
        for (int i = 0; i < count; ++i) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.title = QStringLiteral("Memory %1").arg(i);
            item.kind = fileSize > 0 ? VeskKind::file : VeskKind::text;
            item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i);
            item.text = QStringLiteral("Body of memory %1").arg(i);
            item.searchableText = item.title + QStringLiteral(" searchable words");
            if (fileSize > 0) {
                const QString path = library + QStringLiteral("/files/%1.bin").arg(i);
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(contents);
                item.filePath = path;
            }
            database.upsert(item);
        }
    }
    VeskStoreServices services;
    services.libraryFolder = library;
    // Handed over as a bare pointer: the caller's keychain has to outlive the store, which is why
    // callers declare it first.
    services.keychain = &keychain;
    services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
    auto store = std::make_unique<VeskStore>(services);
    QCoreApplication::processEvents();
    return store;
}

// Runs the GUI thread's event loop until the future finishes, with a 2 ms heartbeat; answers the longest
// gap between two beats, that is the longest the loop was held.
template <typename T>
double longestGuiGapMs(const QFuture<T> &future, int *overBudget = nullptr)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    // Connected before setFuture, so that a future finishing at once cannot send its signal
    // unheard.
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    QElapsedTimer beat;
    beat.start();
    double longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    // A free loop beats about every 2 ms. One hold of 50 ms shows as a single gap of roughly 50
    // and adds one to overBudget, however many beats it swallowed.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const double gap = double(beat.nsecsElapsed()) / 1e6;
        longest = std::max(longest, gap);
        if (overBudget && gap > 16)
            ++*overBudget;
        beat.restart();
    });
    heartbeat.start(2);
    // A future that is already finished skips the loop and answers 0, since no beat has fired.
    if (!future.isFinished())
        loop.exec();
    return longest;
}

// range(0) is the number of memories and range(1) the size of each file, so the registered case
// puts 1000 × 500,000 bytes, 500 MB, on disk.
void PublishLibrary(benchmark::State &state)
{
    BenchKeychain keychain;
    auto store = benchStore(QStringLiteral("publish"), int(state.range(0)), state.range(1), keychain);
    // The store's own start-up work is not the publisher's.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    double longestGuiMs = 0;
    double longestCallMs = 0;
    int overBudget = 0;
    for (auto _ : state) {
        QElapsedTimer gui;
        gui.start();
        QFuture<NolvarisPublishOutcome> future = NolvarisMemoryPublisher::publish(*store);
        // publish() runs on the GUI thread before the heartbeat exists, so its own duration is
        // taken here and competes for the longest block as a hold of its own.
        longestCallMs = std::max(longestCallMs, double(gui.nsecsElapsed()) / 1e6);
        longestGuiMs = std::max({longestGuiMs, longestCallMs, longestGuiGapMs(future, &overBudget)});
        if (!future.result().count)
            state.SkipWithError(future.result().error.toStdString().c_str());
    }
    state.counters["longest_gui_block_ms"] = longestGuiMs;
    state.counters["publish_call_ms"] = longestCallMs;
    // Summed over all iterations, while the two times above are maxima.
    state.counters["beats_over_16ms"] = overBudget;
}
// Wall time, because CPU time counted on the GUI thread would miss work done on other threads.
BENCHMARK(PublishLibrary)->Args({1000, 500'000})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same wait on a worker that only sleeps: how long a GUI-thread turn takes on this machine anyway.
void IdleGuiLoopReference(benchmark::State &state)
{
    double longestGuiMs = 0;
    int overBudget = 0;
    for (auto _ : state) {
        const QFuture<void> future = QtConcurrent::run([] { QThread::msleep(8000); });
        longestGuiMs = std::max(longestGuiMs, longestGuiGapMs(future, &overBudget));
    }
    state.counters["longest_gui_block_ms"] = longestGuiMs;
    state.counters["beats_over_16ms"] = overBudget;
}
BENCHMARK(IdleGuiLoopReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 answered requests and 50 new ones for memories that are gone, answered "missing" each pass.
struct IntakeScene
{
    std::unique_ptr<VeskStore> store;
    QString edits;
    QVector<QUuid> fresh;
};

// Built once by the first caller, as it seals and writes 20,050 files. Statics are destroyed in
// reverse order, so keychain outlives the store that points to it.
IntakeScene &intakeScene()
{
    static BenchKeychain keychain;
    static IntakeScene scene = [] {
        IntakeScene s;
        s.store = benchStore(QStringLiteral("intake"), 10, 0, keychain);
        s.edits = NolvarisPhoneMemory::editsFolder();
        const phone::PairedKey key = *phone::PairedKey::fromBytes(benchKeyBytes());
        for (int i = 0; i < 10'050; ++i) {
            NolvarisPhoneMemoryEdit edit;
            edit.id = QUuid::createUuid();
            // A random id that none of the ten memories has, hence the answer "missing".
            edit.memoryID = QUuid::createUuid();
            edit.createdAt = QDateTime::currentDateTimeUtc();
            edit.baseTitle = QStringLiteral("Title");
            edit.title = QStringLiteral("New title");
            const QString name = s.edits + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(edit.id);
            phone::writeWholeFile(name, phone::seal(QJsonDocument(edit.toJson()).toJson(QJsonDocument::Compact), key));
            // Requests 0 to 9,999 get their answer at once; the last 50, 10,000 to 10,049, go
            // without and are remembered in fresh.
            if (i < 10'000)
                phone::writeWholeFile(s.edits + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit.id),
                                      phone::seal(NolvarisPhoneMemoryEditReceipt::missing(edit.id).encoded(), key));
            else
                s.fresh.append(edit.id);
        }
        return s;
    }();
    return scene;
}

// Makes the 50 fresh requests unanswered again by deleting only their answers. An answer that does
// not exist yet does no harm: QFile::remove just returns false.
void removeFreshAnswers(const IntakeScene &scene)
{
    for (const QUuid &id : scene.fresh)
        QFile::remove(scene.edits + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(id));
}

// The argument is only a switch: 0 times a pass that finds the requests already answered, a higher
// value one that meets the 50 fresh requests, whose number is fixed in intakeScene.
void IntakePass(benchmark::State &state)
{
    IntakeScene &scene = intakeScene();
    int applied = 0;
    if (state.range(0) == 0) {
        removeFreshAnswers(scene);
        // An untimed pass answers the fresh requests, so the timed ones have nothing new to
        // answer.
        scene.store->phoneEdits().applyPendingPhoneEdits();
    }
    for (auto _ : state) {
        if (state.range(0) > 0) {
            state.PauseTiming();
            removeFreshAnswers(scene);
            state.ResumeTiming();
        }
        applied += scene.store->phoneEdits().applyPendingPhoneEdits();
    }
    benchmark::DoNotOptimize(applied);
    state.counters["requests"] = 10'050;
}
BENCHMARK(IntakePass)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pass as the Part's literal reading: every request file read and decrypted before its answer
// is looked for.
void IntakePassDecryptingEveryFile(benchmark::State &state)
{
    IntakeScene &scene = intakeScene();
    const phone::PairedKey key = *phone::PairedKey::fromBytes(benchKeyBytes());
    for (auto _ : state) {
        int unanswered = 0;
        const QStringList names = QDir(scene.edits).entryList(QDir::Files);
        for (const QString &name : names) {
            // Names starting with edit-result- also start with edit-, so the second test is needed
            // to leave them out.
            if (!name.startsWith(QStringLiteral("edit-")) || name.startsWith(QStringLiteral("edit-result-")))
                continue;
            const auto bytes = OutsideFiles::readRegularFile(scene.edits + QLatin1Char('/') + name, phone::requestLimit);
            if (!bytes || bytes->size() < phone::smallestSealedFile)
                continue;
            const auto plaintext = phone::open(phone::openSealedBox(*bytes), key);
            const auto edit = plaintext ? NolvarisPhoneMemoryEdit::decode(*plaintext) : std::nullopt;
            // The answer's name is built from the id inside the decrypted request, which is why
            // this variant cannot look for it any earlier.
            if (edit && !QFile::exists(scene.edits + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit->id)))
                ++unanswered;
        }
        benchmark::DoNotOptimize(unanswered);
    }
}
BENCHMARK(IntakePassDecryptingEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// root is deleted when main returns, so the benchmarks have to run inside this call. The home
// folder is redirected before the application object and any store exist.
int main(int argc, char **argv)
{
    QTemporaryDir root;
    scratch = &root;
    benchsupport::keepHomeIn(root);
    // The cloud container lives in the scratch folder too.
    QDir().mkpath(root.path() + QStringLiteral("/data/NolvarisCloud"));
    setVeskLogSink([](const QString &) {});
    return benchsupport::runBenchmarks<QGuiApplication>(argc, argv);
}
