/*
 * Checks how file names and files from outside the program are handled: names that are not valid
 * UTF-8, reads with a size limit, log messages for files that are too large, checks of free space,
 * and copies of sparse files. The tests build awkward files with POSIX calls or Qt in the
 * temporary folder and then go through FileNames and OutsideFiles. Names from FileNames::list()
 * are passed on to OutsideFiles, which must reach the same file by its original bytes.
 */
#include "platform/FileNames.h"
#include "platform/OutsideFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Makes a file under its exact bytes, whatever they are.
void writeRawNamed(const QByteArray &path, const QByteArray &bytes)
{
    // Uses open() directly because QFile would convert the name and could not produce a byte such
    // as E9 on its own.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << path.constData();
    ASSERT_EQ(::write(descriptor, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(descriptor);
}

// The false in third place keeps files over the limit out of the log, which the logging test below
// relies on.
constexpr FileLimit quietLimit(qint64 bytes)
{
    return FileLimit{bytes, QLatin1String("test file"), false};
}

} // namespace

// Decoding must be reversible: encode(decode(bytes)) gives back the same bytes even for invalid
// names, while readable() gives a form for display only.
TEST(FileNames, NamesThatAreNotUtf8KeepTheirBytes)
{
    struct Case { const char *name; QByteArray bytes; QString readable; bool foreign; };
    // Bytes that are not valid UTF-8 are displayed as Windows-1252: 92 becomes a right quote and
    // 80 the euro sign. ED A0 80 has the shape of a UTF-8 sequence but encodes a surrogate, which
    // UTF-8 forbids, so it counts as foreign. A leading byte-order mark is valid and must be kept,
    // or the name would lose three bytes.
    const Case cases[] = {
        {"Latin-1", "caf\xe9 cr\xe8me.txt", QString::fromUtf8("café crème.txt"), true},
        {"Windows-1252 quote", "it\x92s.txt", QString::fromUtf8("it\u2019s.txt"), true},
        {"cut sequence at the end", "a\xc3", QString::fromUtf8("a\u00c3"), true},
        {"encoded surrogate", "x\xed\xa0\x80", QString::fromUtf8("x\u00ed\u00a0\u20ac"), true},
        {"UTF-8", "café 🙂.txt", QString::fromUtf8("café 🙂.txt"), false},
        {"byte-order mark", "\xef\xbb\xbfname", QChar(0xFEFF) + QStringLiteral("name"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = FileNames::decode(c.bytes);
        EXPECT_EQ(FileNames::encode(decoded), c.bytes);
        EXPECT_EQ(FileNames::hasForeignBytes(decoded), c.foreign);
        EXPECT_EQ(FileNames::readable(decoded), c.readable);
        if (!c.foreign)
            EXPECT_EQ(QFile::encodeName(decoded), c.bytes) << "valid names lead where Qt's own paths do";
    }

    const QString folder = TestEnvironment::tempDir() + "/names";
    QDir().mkpath(folder);
    writeRawNamed(QFile::encodeName(folder) + "/caf\xe9.txt", "latte");
    const std::optional<QStringList> names = FileNames::list(folder);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1);
    // The listing gives bare names in decoded form, so the folder has to be put in front before
    // the file can be read.
    const QString path = folder + "/" + names->first();
    EXPECT_EQ(OutsideFiles::readRegularFile(path, quietLimit(100)), QByteArray("latte"));
    EXPECT_FALSE(QFile::exists(path)) << "Qt's own conversion names no file";
    // An empty optional means success here, as removeTree() returns a value only to report a
    // problem.
    EXPECT_EQ(OutsideFiles::removeTree(path), std::nullopt);
    // Compares with an empty list, not an empty optional: the folder can still be listed, and the
    // file is gone.
    EXPECT_EQ(FileNames::list(folder), QStringList());
}

TEST(OutsideFiles, OnlyRegularFilesAreReadAndNeverPastTheLimit)
{
    const QString folder = TestEnvironment::tempDir() + QStringLiteral("/reads");
    writeTestFile(folder + QStringLiteral("/plain"), QByteArray(10, 'a'));
    writeTestFile(folder + QStringLiteral("/private"), QByteArray("private"));
    QFile::link(folder + QStringLiteral("/private"), folder + QStringLiteral("/link"));
    QDir(folder).mkdir(QStringLiteral("folder"));
    // Opening a FIFO for reading can block for ever, so these cases also show that the file type
    // is dealt with without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0600), 0);

    struct Case { const char *name; qint64 limit; OutsideFiles::Links links; std::optional<QByteArray> expected; };
    // The limit is inclusive: the 10-byte file is read with limits of 100 and 10 but refused with
    // 9, rather than cut short. Following links does not relax the check of the file type, so the
    // FIFO is refused either way.
    const Case cases[] = {
        {"plain", 100, OutsideFiles::Links::refuse, QByteArray(10, 'a')},
        {"plain", 10, OutsideFiles::Links::refuse, QByteArray(10, 'a')},
        {"plain", 9, OutsideFiles::Links::refuse, std::nullopt},
        {"link", 100, OutsideFiles::Links::refuse, std::nullopt},
        {"link", 100, OutsideFiles::Links::follow, QByteArray("private")},
        {"folder", 100, OutsideFiles::Links::refuse, std::nullopt},
        {"fifo", 100, OutsideFiles::Links::follow, std::nullopt},
        {"missing", 100, OutsideFiles::Links::refuse, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutsideFiles::readRegularFile(folder + QLatin1Char('/') + QLatin1String(c.name), quietLimit(c.limit),
                                                c.links),
                  c.expected)
            << c.name << " " << c.limit;

    // Neither a copy nor a digest waits for a FIFO's writer.
    EXPECT_TRUE(OutsideFiles::copyFile(folder + "/fifo", folder + "/fifo-copy", OutsideFiles::Links::follow));
    // A refused copy must not leave an empty destination behind.
    EXPECT_FALSE(QFile::exists(folder + "/fifo-copy"));
}

TEST(OutsideFiles, AFileOverItsLimitIsLoggedOnceWhileItStaysTheSame)
{
    LogCapture log;
    const QString path = TestEnvironment::tempDir() + "/huge.json";
    writeTestFile(path, "");
    // Sets a size of 1 << 40, or 1099511627776 bytes, the number expected in the log line below.
    ASSERT_TRUE(QFile::resize(path, qint64(1) << 40)); // sparse: nothing of it is on the disk
    // Leaves out the third member, so unlike quietLimit() this limit does log. 16 << 20 is
    // 16777216 bytes.
    const FileLimit limit{qint64(16) << 20, QLatin1String("test manifest")};
    EXPECT_FALSE(OutsideFiles::readRegularFile(path, limit));
    EXPECT_FALSE(OutsideFiles::readRegularFile(path, limit));
    // Two refused reads of the unchanged file give one line.
    EXPECT_EQ(log.lines(), QStringList{"NOLVARIS passed over " + path
                                       + ": 1099511627776 bytes, more than a test manifest may hold (16777216 bytes)"});
    // A single extra byte is enough to make it count as a changed file.
    ASSERT_TRUE(QFile::resize(path, (qint64(1) << 40) + 1));
    EXPECT_FALSE(OutsideFiles::readRegularFile(path, limit));
    EXPECT_EQ(log.lines().size(), 2) << "a changed file is logged again";
    EXPECT_FALSE(OutsideFiles::readRegularFile(path, quietLimit(10)));
    EXPECT_EQ(log.lines().size(), 2) << "a role whose large files are ordinary is not logged";
}

TEST(OutsideFiles, ACopyThatCannotFitIsRefusedBeforeAnythingIsWritten)
{
    // None of these folders need exist yet; the last check makes sure that asking for the space
    // creates none of them.
    const QString folder = TestEnvironment::tempDir() + "/library/Items/new";
    // 1 << 50 is 1125899906842624 bytes, chosen to exceed the free space of the disk the test runs
    // on.
    const std::optional<QString> shortfall = OutsideFiles::spaceShortfall(folder, qint64(1) << 50);
    ASSERT_TRUE(shortfall);
    EXPECT_TRUE(shortfall->startsWith("1125899906842624 bytes do not fit: ")) << shortfall->toStdString();
    EXPECT_FALSE(OutsideFiles::spaceShortfall(folder, 1)) << "the nearest existing folder decides the disk";
    EXPECT_FALSE(QFile::exists(TestEnvironment::tempDir() + "/library"));
}

// A sparse file is copied with its holes: the copy holds the same bytes and takes no more room on the disk
// than the file, and whoever observes the copy sees every byte, a hole as zeros.
TEST(OutsideFiles, ASparseFileIsCopiedWithItsHoles)
{
    TestEnvironment::resetFolders();
    const QString from = TestEnvironment::tempDir() + "/sparse.bin";
    const QString to = TestEnvironment::tempDir() + "/copy.bin";
    constexpr qint64 size = qint64(64) << 20;
    {
        // The block closes the file, so everything written has reached the system before the copy
        // begins.
        QFile file(from);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
        // The layout is a 16 MiB hole, 1 MiB of 'd', another hole, and 4096 bytes of 'e' that end
        // exactly at the 64 MiB size. This covers a hole at the start, one in the middle, and data
        // at the very end.
        ASSERT_TRUE(file.seek(qint64(16) << 20));
        file.write(QByteArray(1 << 20, 'd'));
        ASSERT_TRUE(file.seek(size - 4096));
        file.write(QByteArray(4096, 'e'));
    }
    QByteArray observed;
    qint64 observedBytes = 0;
    OutsideFiles::FileCopy details;
    // Counts every byte but keeps only those that are not zero, up to 2 MiB. The expected 1 MiB
    // plus 4096 bytes fits below that cap, so surplus data would still show in the comparison.
    details.observe = [&](QByteArrayView bytes) {
        observedBytes += bytes.size();
        for (const char byte : bytes)
            if (byte != 0 && observed.size() < (2 << 20))
                observed.append(byte);
    };
    // copyFile() returns a value only on failure, so false means that the copy succeeded.
    ASSERT_FALSE(OutsideFiles::copyFile(from, to, OutsideFiles::Links::refuse, {}, &details));

    struct stat source {}, copy {};
    ASSERT_EQ(::stat(QFile::encodeName(from).constData(), &source), 0);
    ASSERT_EQ(::stat(QFile::encodeName(to).constData(), &copy), 0);
    EXPECT_EQ(copy.st_size, size);
    // st_blocks counts units of 512 bytes on Linux, so the copy may take 32 KiB more than the
    // source to allow for differences in allocation. A copy with its holes filled would need about
    // 131072 blocks.
    EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "the holes are kept";
    // Holes must be reported as zeros and not skipped, or a digest built from the observed bytes
    // would differ from one of the file's content.
    EXPECT_EQ(observedBytes, size);
    EXPECT_EQ(observed, QByteArray(1 << 20, 'd') + QByteArray(4096, 'e'));
    EXPECT_FALSE(details.sourceChanged());
    QFile a(from), b(to);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 64 MiB arrays on a mismatch.
    EXPECT_TRUE(a.readAll() == b.readAll());
}
