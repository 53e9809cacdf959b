/*
 * Checks folder paths, stored settings, log lines, date text, a hand-driven clock, background work
 * and memory handling in the platform layer. Timing cases use a ManualClock, whose time the test
 * moves with advance or sleep, so they need no real waiting. Background cases run on real threads:
 * what the threads share sits behind a mutex or an atomic, and tasks are waited for before the
 * results are read. Cases that need folders or files take them from TestEnvironment.
 */
#include "platform/Async.h"
#include "platform/Clock.h"
#include "values/DateCoding.h"
#include "platform/MemoryRelease.h"
#include "platform/ModelFiles.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/VeskLog.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QSettings>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

TEST(Paths, FollowTheXdgFolders)
{
    EXPECT_EQ(Paths::applicationSupport(), TestEnvironment::dataHome());
    EXPECT_EQ(Paths::libraryFolder(), TestEnvironment::dataHome() + "/Vesk");
    EXPECT_EQ(Paths::settingsFile(), TestEnvironment::configHome() + "/Nolvaris/Nolvaris.ini");
    EXPECT_EQ(Paths::temporaryFolder(), TestEnvironment::tempDir());
}

TEST(Paths, CloudContainerExistsOnlyAsAFolder)
{
    const QString candidate = TestEnvironment::dataHome() + "/NolvarisCloud";
    EXPECT_EQ(Paths::cloudContainerCandidate(), candidate);
    // The candidate path is reported whether or not it exists; the available one stays empty until
    // there is a folder at that path.
    EXPECT_TRUE(Paths::availableCloudContainer().isEmpty());
    QDir().mkpath(candidate);
    EXPECT_EQ(Paths::availableCloudContainer(), candidate);

    const QString custom = TestEnvironment::root() + "/sync/share";
    // A stored path replaces the default candidate, and its trailing slash is dropped. The last
    // check makes sure that asking for the container does not create the folder.
    UserDefaults::standard().setString("Nolvaris.CloudContainerPath", custom + "/");
    EXPECT_EQ(Paths::cloudContainerCandidate(), custom);
    EXPECT_TRUE(Paths::availableCloudContainer().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(custom));
}

TEST(ModelFiles, AnInstalledProgramReadsTheModelsBesideItBeforeTheBuildsCache)
{
    // The positions checked below are for a run with no model folder set in the environment, so
    // the test stops here if one is.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("NOLVARIS_MODEL_DIR"));
    const QString program = QCoreApplication::applicationDirPath();
    EXPECT_EQ(Paths::programFolder(), program);
    // cleanPath works on the text alone, so the folder need not exist:
    // /opt/app/bin/../share/nolvaris/models becomes /opt/app/share/nolvaris/models.
    const QString installed = QDir::cleanPath(program + "/../share/nolvaris/models");
    EXPECT_EQ(Paths::programFolder("../share/nolvaris/models"), installed);
    const QStringList folders = ModelFiles::searchFolders();
    // After the user's own cache only.
    EXPECT_EQ(folders.indexOf(installed), 1) << folders.join(", ").toStdString();
    // indexOf gives -1 for a folder that is not listed, so a result above 1 proves both that the
    // build's cache is searched and that it comes after the installed folder.
    EXPECT_GT(folders.indexOf(QDir::cleanPath(QStringLiteral(NOLVARIS_MODEL_CACHE_DIR))), 1);
}

TEST(UserDefaults, ValuesReadBackByTypeInANewProcess)
{
    {
        auto &defaults = UserDefaults::standard();
        EXPECT_FALSE(QFile::exists(defaults.filePath()));
        // An unset flag reads as no value, which keeps it distinct from the false stored on the
        // next line.
        EXPECT_FALSE(defaults.boolean("flag").has_value());
        defaults.setBool("flag", false);
        defaults.setInteger("count", 42);
        defaults.setNumber("ratio", 0.25);
        defaults.setString("mode", "dark");
        // The length is given because the bytes hold a zero in the middle, where a plain C string
        // would end. 11 bytes of JSON, the zero, 4 bytes of tail and the literal's own closing
        // zero make 17.
        defaults.setData("Vesk.ManualTags.v1", QByteArray("{\"A\":[\"x\"]}\0tail", 17));
    }
    UserDefaults::resetStandard(); // a fresh reader sees the INI text only
    // Fetched again after the reset; the inner scope keeps the earlier reference from being used
    // past it.
    auto &defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.boolean("flag"), std::optional<bool>(false));
    EXPECT_EQ(defaults.integer("count"), std::optional<qint64>(42));
    EXPECT_DOUBLE_EQ(*defaults.number("ratio"), 0.25);
    EXPECT_EQ(defaults.string("mode"), std::optional<QString>("dark"));
    EXPECT_EQ(*defaults.data("Vesk.ManualTags.v1"), QByteArray("{\"A\":[\"x\"]}\0tail", 17));
    // Text that is not a number gives no value rather than 0.
    EXPECT_FALSE(defaults.integer("mode").has_value());
    EXPECT_TRUE(defaults.boolValue("missing", true));
}

// Each write says whether it reached the file: one that could not be written stays in force in the process
// and is written with the first write that can be, which then says so.
TEST(UserDefaults, AWriteSaysWhetherItReachedTheFile)
{
    const QString folder = TestEnvironment::tempDir() + "/settings";
    // A plain file at the folder's path keeps the folder from being made, so the settings file
    // cannot be written whatever rights the test runs with.
    writeTestFile(folder, "a file where the folder should be");
    UserDefaults defaults(folder + "/Nolvaris.ini");
    EXPECT_FALSE(defaults.setData("Vesk.ManualTags.v1", "restored"));
    EXPECT_FALSE(defaults.remove("Vesk.BringBack.v1"));
    EXPECT_EQ(defaults.data("Vesk.ManualTags.v1"), QByteArray("restored"));

    QFile::remove(folder);
    EXPECT_TRUE(defaults.setString("mode", "dark"));
    QSettings written(folder + "/Nolvaris.ini", QSettings::IniFormat);
    EXPECT_EQ(written.value("Vesk.ManualTags.v1").toByteArray(), QByteArray("restored"));
    EXPECT_TRUE(defaults.sync());
}

TEST(VeskLog, SinkReceivesExactLinesAndRestores)
{
    QStringList seen;
    // The sink captures a local list by reference, so the previous sink has to be put back before
    // the test returns.
    auto previous = setVeskLogSink([&](const QString &line) { seen << line; });
    VeskLog("Vesk database unavailable.");
    // Percent signs pass through untouched: the line is data, not a format string.
    VeskLog("with %d and %@ as data");
    setVeskLogSink(previous);
    EXPECT_EQ(seen, (QStringList{"Vesk database unavailable.", "with %d and %@ as data"}));
}

TEST(VeskLog, OutsideTextIsEscapedOntoOneLine)
{
    const struct
    {
        QString text;
        QString logged;
    } cases[] = {
        {"Site A", "Site A"},
        {"Site: A/B\\C ünïcode ✓", "Site: A/B\\C ünïcode ✓"},
        {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {QString("bell\x07 esc\x1b del") + QChar(0x7f) + QChar(0x85) + QChar(0x2028) + QChar(0x2029),
         "bell\\u{0007} esc\\u{001B} del\\u{007F}\\u{0085}\\u{2028}\\u{2029}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(escapedForLog(c.text), c.logged) << c.text.toStdString();
}

TEST(DateCoding, Iso8601WholeSecondsUtc)
{
    // The 999 milliseconds are cut off, not rounded up to the next second.
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 0, 999), Qt::UTC);
    EXPECT_EQ(DateCoding::iso8601(date), "2024-03-05T14:07:00Z");
    struct Case { const char *text; const char *utc; };
    // Offsets are converted to UTC with or without a colon: 16:07 at +02:00 and 09:07 at -0500 are
    // both 14:07. A null utc marks text that must be refused: fractional seconds, a space instead
    // of T, no zone, a day that does not exist, or nothing.
    const Case cases[] = {
        {"2024-03-05T14:07:00Z", "2024-03-05T14:07:00Z"},
        {"2024-03-05T16:07:00+02:00", "2024-03-05T14:07:00Z"},
        {"2024-03-05T09:07:00-0500", "2024-03-05T14:07:00Z"},
        {"2024-03-05T14:07:00.5Z", nullptr},
        {"2024-03-05 14:07:00Z", nullptr},
        {"2024-03-05T14:07:00", nullptr},
        {"2024-02-30T14:07:00Z", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        const auto parsed = DateCoding::parseIso8601(c.text);
        if (c.utc) {
            // Stops the test on a failed parse, since the next line dereferences the value.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(DateCoding::iso8601(*parsed), c.utc) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
}

TEST(DateCoding, ReferenceDateSeconds)
{
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(DateCoding::secondsSinceReferenceDate(reference), 0.0);
    // From 1970 to 2001 there are 31 years with 8 leap days, 11323 days in all, and 11323 * 86400
    // = 978307200.
    EXPECT_DOUBLE_EQ(DateCoding::secondsSince1970(reference), 978307200.0);
    // One day and half a second: the fraction survives as 500 ms.
    EXPECT_EQ(DateCoding::fromSecondsSinceReferenceDate(86400.5), reference.addMSecs(86400500));
}

TEST(ManualClock, RunsDueCallsInOrderAndHonoursCancelAndContext)
{
    ManualClock clock;
    QStringList order;
    QObject context;
    // Scheduled first but due last, so the order checked below comes from due times and not from
    // the order of scheduling.
    auto late = clock.schedule(300, &context, [&] { order << "late"; });
    clock.schedule(100, &context, [&] { order << "early"; });
    auto cancelled = clock.schedule(200, &context, [&] { order << "cancelled"; });
    cancelled->cancel();
    {
        QObject gone;
        // The context is destroyed at the closing brace, before the call is due at 50, and the
        // call is dropped with it.
        clock.schedule(50, &gone, [&] { order << "gone"; });
    }
    const QDateTime start = clock.now();
    // At 299 only the call due at 100 has run; the one due at 200 was cancelled.
    clock.advance(299);
    EXPECT_EQ(order, QStringList{"early"});
    EXPECT_TRUE(late->isPending());
    // A call is due at its exact time, so reaching 300 is enough.
    clock.advance(1);
    EXPECT_EQ(order, (QStringList{"early", "late"}));
    EXPECT_EQ(start.msecsTo(clock.now()), 300);
}

TEST(ManualClock, SleepMovesTimeButFiresOnlyOnNextAdvance)
{
    ManualClock clock;
    int fired = 0;
    // With a null context the call is tied to no object's lifetime.
    clock.schedule(1000, nullptr, [&] { ++fired; });
    // Time goes well past the due time of 1000 without running the call; advance(0) then picks up
    // what is overdue.
    clock.sleep(5000);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.monotonicMs(), 5000);
    clock.advance(0);
    EXPECT_EQ(fired, 1);
}

TEST(DebouncedStream, DropsDuplicatesAndDeliversLastAfterQuiet)
{
    ManualClock clock;
    QObject context;
    QStringList delivered;
    Async::DebouncedStream<QString> stream(clock, 55, &context, [&](const QString &v) { delivered << v; });
    stream.send("a");
    clock.advance(40);
    // A new value at 40 restarts the 55 ms wait, moving delivery from 55 to 95, so nothing has
    // arrived at 80.
    stream.send("ab");
    clock.advance(40);
    EXPECT_TRUE(delivered.isEmpty());
    stream.send("ab"); // a duplicate does not restart the wait
    // This reaches 95, which is 55 after the first "ab". Had the duplicate at 80 restarted the
    // wait, delivery would come at 135.
    clock.advance(15);
    EXPECT_EQ(delivered, QStringList{"ab"});
    stream.send("ab"); // still the last value: nothing new
    clock.advance(100);
    EXPECT_EQ(delivered, QStringList{"ab"});
    // Duplicates are judged against the latest value only, so "a" counts as new again.
    stream.send("a");
    clock.advance(55);
    EXPECT_EQ(delivered, (QStringList{"ab", "a"}));
}

TEST(Async, SerialExecutorRunsInOrderAndDetachedReturnsToGuard)
{
    Async::SerialExecutor executor("test");
    std::vector<int> order;
    QMutex mutex;
    QList<QFuture<int>> futures;
    // The index is captured by copy, because a task may run after the loop has moved on.
    for (int i = 0; i < 20; ++i)
        futures << executor.submit([&, i] {
            QMutexLocker lock(&mutex);
            order.push_back(i);
            return i * 2;
        });
    // The last task returns 19 * 2.
    EXPECT_EQ(futures.last().result(), 38);
    executor.waitForDone();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[size_t(i)], i);

    QObject guard;
    int result = 0;
    Async::run(Pool::Shared, &guard, [] { return 7; }, [&](int value) { result = value; });
    EXPECT_TRUE(waitUntil([&] { return result == 7; }));

    Async::CancellationToken token;
    // Copies of a token share one state: cancelling the copy cancels the original.
    auto copy = token;
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
}

// Low-priority work is lowered for real (a nice value; Linux gives QThread's lower priorities no smaller share), on
// threads of its own: a nice value cannot be taken back, so the shared pool's threads that run normal work after it
// keep the process's value.
TEST(Async, LowPriorityWorkRunsOnLoweredThreadsAndNormalWorkStaysNormal)
{
    const int base = Async::niceOfThread().value_or(0);
    QMutex mutex;
    QList<std::pair<QString, int>> seen;
    const auto note = [&](const QString &name) {
        QMutexLocker lock(&mutex);
        // -100 lies outside the range of nice values, so a value that could not be read fails the
        // comparison below.
        seen << std::pair(name, Async::niceOfThread().value_or(-100));
    };
    for (int i = 0; i < 4; ++i) {
        Async::start(Pool::SharedLowered, [&, i] { note(QStringLiteral("low %1").arg(i)); });
        Async::start(Pool::Shared, [&, i] { note(QStringLiteral("normal %1").arg(i)); });
    }
    // Both pools must be idle before the list is read without the lock.
    ASSERT_TRUE(Async::pool(Pool::SharedLowered).waitForDone(5000));
    ASSERT_TRUE(Async::pool(Pool::Shared).waitForDone(5000));
    ASSERT_EQ(seen.size(), 8);
    // Lowered threads sit 10 above the process's value, capped at 19, the highest nice value: a
    // base of 0 gives 10, a base of 12 gives 19.
    for (const auto &[name, nice] : std::as_const(seen))
        EXPECT_EQ(nice, name.startsWith(QLatin1String("low")) ? std::min(19, base + 10) : base) << name.toStdString();
}

TEST(Async, DetachedAnswersOnTheGuardsThreadOnlyWhileItLives)
{
    // The answer arrives on the GUI thread.
    auto guard = std::make_unique<QObject>();
    QThread *answeredOn = nullptr;
    Async::run(Pool::Shared, guard.get(), [] { return 1; }, [&](int) { answeredOn = QThread::currentThread(); });
    ASSERT_TRUE(waitUntil([&] { return answeredOn != nullptr; }));
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());

    // A guard gone while the work runs, or after it finished but before its answer is taken, gets
    // no answer.
    for (const bool beforeTheWorkEnds : {true, false}) {
        SCOPED_TRACE(beforeTheWorkEnds);
        auto doomed = std::make_unique<QObject>();
        // Starts empty, so the work blocks until the test releases it and the test decides whether
        // the guard or the work ends first.
        QSemaphore working;
        std::atomic<bool> finished = false;
        bool answered = false;
        Async::run(
            Pool::Shared, doomed.get(),
            [&] {
                working.acquire();
                finished = true;
                return 2;
            },
            [&](int) { answered = true; });
        if (beforeTheWorkEnds) {
            doomed.reset();
            working.release();
        } else {
            working.release();
            while (!finished)
                QThread::msleep(1);
            // The flag is set just before the work returns; the pause gives the answer time to be
            // queued. This thread has processed no events yet, so the answer is still untaken when
            // the guard goes.
            QThread::msleep(20);
            doomed.reset();
        }
        // The work uses locals of this loop by reference, so it must be over before they go.
        // Processing events afterwards would run any answer still queued, which gives the check
        // below its meaning.
        Async::pool(Pool::SearchIndex).waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        Async::pool(Pool::SharedLowered).waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(answered);
    }
}

// Every chunk runs once, whether helpers come or not, and the caller returns only when all are done;
// a helper that wakes after the last chunk was taken does nothing.
TEST(Async, ForEachChunkRunsEveryChunkOnceAndWaitsForAll)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    struct Case
    {
        uint32_t chunks;
        int helpers;
    };
    // Covers a single chunk, no helpers at all, and more helpers than the pool has threads.
    for (const Case c : {Case{1, 3}, Case{5, 0}, Case{64, 3}, Case{64, 100}}) {
        SCOPED_TRACE(testing::Message() << c.chunks << " chunks, " << c.helpers << " helpers");
        std::vector<std::atomic<int>> runs(c.chunks);
        std::atomic<bool> offCaller = false;
        const Qt::HANDLE caller = QThread::currentThreadId();
        Async::forEachChunk(pool, c.chunks, c.helpers, [&](size_t chunk) {
            QThread::usleep(200);
            if (QThread::currentThreadId() != caller)
                offCaller = true;
            runs[chunk].fetch_add(1);
        });
        for (uint32_t k = 0; k < c.chunks; ++k)
            ASSERT_EQ(runs[k].load(), 1) << "chunk " << k;
        // With no helpers, or only one chunk, all the work stays on the calling thread.
        if (c.helpers == 0 || c.chunks == 1)
            EXPECT_FALSE(offCaller);
    }
    pool.waitForDone();
}

// Arrays that grow past the mapped size keep their contents, every mapped block is given back, and an
// allocator made for the heap maps nothing.
TEST(MappedAllocator, GrowsAcrossTheMappedSizeAndGivesEveryBlockBack)
{
    // The count covers more than this test's blocks, so each check compares with its value at the
    // start.
    const size_t before = mappedBytesInUse();
    {
        std::vector<uint32_t, MappedAllocator<uint32_t>> values;
        for (uint32_t i = 0; i < 200000; ++i) // from the heap, then mapped, then mapped larger
            values.push_back(i * 7);
        // Measured by capacity, since the vector allocates room for that and not just for the
        // elements in use.
        EXPECT_GE(mappedBytesInUse(), before + values.capacity() * sizeof(uint32_t));
        for (uint32_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(values[i], i * 7);
        // resize alone keeps the large block; shrink_to_fit moves the 10 values, 40 bytes, into a
        // small one and frees the mapping.
        values.resize(10);
        values.shrink_to_fit(); // back to the heap
        EXPECT_EQ(mappedBytesInUse(), before);
        EXPECT_EQ(values.back(), 63u);

        std::basic_string<char, std::char_traits<char>, MappedAllocator<char>> text;
        text.reserve(300 * 1024);
        text.append(1000, 'x');
        text += "end";
        EXPECT_EQ(text.size(), 1003u);
        EXPECT_EQ(text.substr(998), "xxend");
        EXPECT_GT(mappedBytesInUse(), before);
    }
    EXPECT_EQ(mappedBytesInUse(), before);

    // One made to use the heap maps nothing, however large.
    std::vector<uint32_t, MappedAllocator<uint32_t>> onHeap(MappedAllocator<uint32_t>(false));
    onHeap.resize(200000, 5);
    EXPECT_EQ(mappedBytesInUse(), before);
    EXPECT_EQ(onHeap[199999], 5u);
}

// Room reserved in a thread's heap is not made resident, and the thread's allocations afterwards work as ever.
TEST(ReserveThreadHeap, ReservesRoomWithoutMakingItResident)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator stands in for the heap whose arenas this reserves in";
#endif
    // Reads the process's resident anonymous memory in kB: "RssAnon:  1234 kB" gives 1234. A
    // failure gives -1, which the check in the worker catches.
    const auto anonymousKB = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1L;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("RssAnon:"))
                return line.mid(8).trimmed().split(' ').first().toLong();
        return -1L;
    };
    std::thread worker([&] {
        std::vector<std::string> early(1000, std::string(100, 'a')); // the thread has its arena now
        const long before = anonymousKB();
        ASSERT_GT(before, 0);
        reserveThreadHeap(size_t(64) << 20);
        // 64 MiB is 65536 kB, so growth below 4096 kB shows that the reserved room was not
        // touched.
        EXPECT_LT(anonymousKB() - before, 4096);
        std::vector<std::unique_ptr<char[]>> blocks;
        // About 16 MB in all, each block filled with its index cut to one byte; block 257 holds 1.
        // A block overlapping a later one would show a wrong last byte.
        for (int i = 0; i < 4000; ++i) {
            blocks.emplace_back(new char[4000]);
            std::memset(blocks.back().get(), i, 4000);
        }
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ(blocks[size_t(i)][3999], char(i));
        EXPECT_EQ(early.back(), std::string(100, 'a'));
    });
    // The worker uses the lambda above by reference, and destroying a thread that has not been
    // joined ends the program.
    worker.join();
}
