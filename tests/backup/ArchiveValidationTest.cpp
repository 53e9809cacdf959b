/*
 * Checks archive validation against real folders on disk: a sound archive is built, one thing
 * about it is altered, and the returned item count or the error text is compared with an exact
 * string. The table-driven tests hand their alterations to a shared runner, which builds a new
 * archive for each case, applies the change, writes the manifest last and then validates. A change
 * can thus edit the disk, the manifest in memory or both, and recorded sizes and digests stay as
 * they were unless the change updates them. The runner also compares listings from before and
 * after, because validation must only read.
 */
#include "BackupTestSupport.h"
#include "backup/VeskCompleteArchive.h"

#include <QCryptographicHash>
#include <QJsonArray>

using namespace BackupTest;
using Archive = VeskCompleteArchive;

namespace {

QString archiveRoot()
{
    return TestEnvironment::tempDir() + "/Archive";
}

// Records the file as it is on disk now, so a case that alters a listed file has to call this
// again to get a matching record. A missing file reads as no bytes and would be recorded with size
// 0 and the digest of empty input, not reported.
Archive::FileRecord recordOf(const QString &relativePath)
{
    const QByteArray bytes = readFile(archiveRoot() + "/" + relativePath);
    return {relativePath, bytes.size(),
            QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())};
}

// A sound archive: a photo, an empty file, both databases and the local state, all listed.
Archive::ArchiveManifest makeArchive()
{
    const QString root = archiveRoot();
    writeFile(root + "/Originals/AA000000-0000-4000-8000-000000000001/a.jpg", "jpeg bytes");
    writeFile(root + "/Originals/empty.txt", "");
    writeFile(root + "/Data/local-state.json", "{}");
    writeFile(root + "/README.txt", Archive::readMeText().toUtf8());
    // 200 rows of 200 bytes take more than the four 4096-byte pages that damageDatabase asks for;
    // the five rows of the receipts database do not.
    makeDatabase(root + "/Data/vesk.sqlite3", 200);
    makeDatabase(root + "/Data/Ferrold/ferrold.sqlite3", 5);
    Archive::ArchiveManifest manifest;
    manifest.exportedAt = QDateTime(QDate(2026, 12, 13), QTime(15, 1, 29), Qt::UTC);
    manifest.numberOfItems = 7; // what is recorded is what is answered
    // The cases address these records by position: 0 is the receipts database, 1 the local state,
    // 2 the library database, 3 the photo and 4 the empty file. Another order here would make
    // files[1] to files[4] point at the wrong records. README.txt is on disk but not listed.
    for (const char *path : {"Data/Ferrold/ferrold.sqlite3", "Data/local-state.json", "Data/vesk.sqlite3",
                             "Originals/AA000000-0000-4000-8000-000000000001/a.jpg", "Originals/empty.txt"})
        manifest.files.append(recordOf(path));
    return manifest;
}

void writeManifest(const Archive::ArchiveManifest &manifest)
{
    Archive::writeJSON(manifest.toJson(), archiveRoot() + "/" + Archive::manifestFileName());
}

// Overwrites a page in the middle of the file, leaving the schema on page 1 readable.
void damageDatabase(const QString &path)
{
    QFile file(path);
    // A failed ASSERT returns from this helper only; the case that called it carries on.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), 4 * 4096);
    // With 4096-byte pages, offset 8192 is the start of page 3. The file keeps its length, so the
    // damage shows in the content and not in the size.
    file.seek(2 * 4096);
    file.write(QByteArray(4096, char(0x5a)));
}

// Runs the validation; answers "count N" or the error's description.
QString outcome(const QString &root = archiveRoot())
{
    try {
        return "count " + QString::number(Archive::validateArchive(root));
    } catch (const DomainError &error) {
        // Checked for each DomainError caught here, so every refused case also pins the domain and
        // code, not just the text.
        EXPECT_EQ(error.domain(), "NOLVARIS.Restore");
        EXPECT_EQ(error.code(), 1);
        return error.description();
    } catch (const FileSystemError &error) {
        return "file system: " + QString::fromUtf8(::strerror(error.errorNumber()));
    } catch (const DecodingError &) {
        return "decoding";
    }
}

// One row of a table: a label for the trace, the alteration, and the exact text that outcome()
// must return. The alteration runs when the files exist but the manifest is not yet written.
struct Case
{
    const char *name;
    std::function<void(Archive::ArchiveManifest &)> change;
    QString expected;
};

// Runs each case on its own archive, so no case sees what an earlier one left behind.
void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestEnvironment::resetFolders();
        Archive::ArchiveManifest manifest = makeArchive();
        c.change(manifest);
        if (QFileInfo::exists(archiveRoot() + "/Data")) // a case may remove everything
            writeManifest(manifest);
        // Taken after the change and the manifest are in place, so a difference later can only
        // come from the validation. Sizes and modification times are included to catch a file
        // rewritten under the same name.
        const QStringList before = listing(archiveRoot(), true);
        EXPECT_EQ(outcome(), c.expected);
        EXPECT_EQ(listing(archiveRoot(), true), before) << "validation changed the archive";
    }
}

// The one text for both a wrong format string and a wrong schema version.
const QString unsupported = "This folder is not a supported NOLVARIS Complete Archive.";

} // namespace

TEST(ArchiveValidation, ManifestAndListedFiles)
{
    runCases({
        {"a sound archive", [](Archive::ArchiveManifest &) {}, "count 7"},
        {"format differs in case", [](Archive::ArchiveManifest &m) { m.format = "NOLVARIS independent archive"; },
         unsupported},
        {"format with a trailing space", [](Archive::ArchiveManifest &m) { m.format += ' '; }, unsupported},
        {"version 2", [](Archive::ArchiveManifest &m) { m.schemaVersion = 2; }, unsupported},
        {"a path leaving the root, though the file exists",
         [](Archive::ArchiveManifest &m) {
             writeFile(TestEnvironment::tempDir() + "/elsewhere.txt", "outside");
             // The size is right for "outside" but the digest belongs to another file. The
             // expected text is still the one about the path, so the path must be judged before
             // the content.
             m.files.append({"../elsewhere.txt", 7, m.files.first().sha256});
         },
         "Missing or unsafe archived file: ../elsewhere.txt"},
        {"a dot component is standardized",
         [](Archive::ArchiveManifest &m) {
             Archive::FileRecord record = recordOf("Originals/AA000000-0000-4000-8000-000000000001/a.jpg");
             // The photo is now listed twice, once plainly and once through "./". Both entries
             // name the same file and both must pass, so a duplicate is no error.
             record.relativePath = "Originals/./AA000000-0000-4000-8000-000000000001/a.jpg";
             m.files.append(record);
         },
         "count 7"},
        {"a digest in upper case",
         [](Archive::ArchiveManifest &m) { m.files[3].sha256 = m.files[3].sha256.toUpper(); },
         "Archive integrity check failed: Originals/AA000000-0000-4000-8000-000000000001/a.jpg"},
        {"a size that differs", [](Archive::ArchiveManifest &m) { m.files[1].byteCount += 1; },
         "Archive integrity check failed: Data/local-state.json"},
        {"a listed file that is gone",
         [](Archive::ArchiveManifest &m) { m.files.append({"Originals/gone.jpg", 1, m.files.first().sha256}); },
         "Missing or unsafe archived file: Originals/gone.jpg"},
        {"the root itself listed", [](Archive::ArchiveManifest &m) { m.files.append({".", 0, ""}); },
         "Missing or unsafe archived file: ."},
        {"an empty file", [](Archive::ArchiveManifest &m) {
             // Pins the record itself, so that "count 7" really stands for a zero-byte file with
             // the SHA-256 of empty input.
             EXPECT_EQ(m.files[4].byteCount, 0);
             EXPECT_EQ(m.files[4].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
         },
         "count 7"},
        {"no files listed", [](Archive::ArchiveManifest &m) { m.files.clear(); }, "count 7"},
        {"unlisted regular files are left alone",
         [](Archive::ArchiveManifest &) { writeFile(archiveRoot() + "/Originals/extra.bin", "not listed"); },
         "count 7"},
    });
}

TEST(ArchiveValidation, Databases)
{
    runCases({
        {"no receipts database",
         [](Archive::ArchiveManifest &m) {
             // The receipts database is optional, but its record has to go too; a listed file that
             // is gone is refused.
             QFile::remove(archiveRoot() + "/Data/Ferrold/ferrold.sqlite3");
             m.files.removeFirst();
         },
         "count 7"},
        {"a damaged receipts database, unlisted",
         [](Archive::ArchiveManifest &m) {
             makeDatabase(archiveRoot() + "/Data/Ferrold/big.sqlite3", 200);
             // QFile::rename does not overwrite, so the small database must be removed before the
             // large one can take its name. The large one is needed because damageDatabase asserts
             // more than 16384 bytes.
             QFile::remove(archiveRoot() + "/Data/Ferrold/ferrold.sqlite3");
             QFile::rename(archiveRoot() + "/Data/Ferrold/big.sqlite3", archiveRoot() + "/Data/Ferrold/ferrold.sqlite3");
             damageDatabase(archiveRoot() + "/Data/Ferrold/ferrold.sqlite3");
             // Without its record no digest covers this file, so only the database integrity check
             // can find the damage.
             m.files.removeFirst();
         },
         "Archived database failed integrity validation: ferrold.sqlite3"},
        {"a damaged library database, listed with its damage",
         [](Archive::ArchiveManifest &m) {
             damageDatabase(archiveRoot() + "/Data/vesk.sqlite3");
             // Recorded again after the damage, so that size and digest match and validation gets
             // as far as the integrity check. With the old record it would stop at the digest.
             m.files[2] = recordOf("Data/vesk.sqlite3");
         },
         "Archived database failed integrity validation: vesk.sqlite3"},
        {"a library database that is not SQLite",
         [](Archive::ArchiveManifest &m) {
             // 8192 bytes without a SQLite header: the check cannot even run, which gives a
             // different text from a database that was checked and failed.
             writeFile(archiveRoot() + "/Data/vesk.sqlite3", QByteArray(8192, 'n'));
             m.files[2] = recordOf("Data/vesk.sqlite3");
         },
         "Could not check integrity of vesk.sqlite3: file is not a database"},
        {"no library database",
         [](Archive::ArchiveManifest &m) {
             QFile::remove(archiveRoot() + "/Data/vesk.sqlite3");
             // With the record left in, the error would be about a missing listed file and not
             // about the main database.
             m.files.removeAt(2);
         },
         "Main collection database is missing."},
    });
}

// The launch restore copies the listed files itself and checks their digests as it copies; a database it
// would copy is still hashed before its integrity check reads it, so a truncated one is a changed file.
TEST(ArchiveValidation, ATruncatedDatabaseFailsAsAChangedFileAlsoWhenTheCopyHashes)
{
    for (const char *database : {"Data/vesk.sqlite3", "Data/Ferrold/ferrold.sqlite3"}) {
        SCOPED_TRACE(database);
        TestEnvironment::resetFolders();
        // The manifest is written before the file is cut, so it holds the full size and digest.
        writeManifest(makeArchive());
        QFile file(archiveRoot() + "/" + database);
        ASSERT_TRUE(file.resize(file.size() / 2));
        // An empty function leaves hashing to the validation; the other one answers true for each
        // path it is asked about, as a caller does that hashes while copying. Both runs must
        // report the same changed file.
        for (const bool copyHashes : {false, true}) {
            try {
                Archive::validateArchive(archiveRoot(), copyHashes ? std::function<bool(const QString &)>(
                                                                         [](const QString &) { return true; })
                                                                   : std::function<bool(const QString &)>());
                ADD_FAILURE() << "accepted";
            } catch (const DomainError &error) {
                EXPECT_EQ(error.description(), "Archive integrity check failed: " + QString::fromLatin1(database))
                    << copyHashes;
            }
        }
    }
}

TEST(ArchiveValidation, AFolderThatIsNoArchive)
{
    // The folder exists but has no manifest. The next check uses a folder that does not exist, and
    // both must end in the same system error.
    QDir().mkpath(archiveRoot());
    EXPECT_EQ(outcome(), "file system: No such file or directory");
    EXPECT_EQ(outcome(TestEnvironment::tempDir() + "/absent"), "file system: No such file or directory");
    // Valid JSON with the right format but without the other keys fails as a decoding error,
    // before the format could count in its favour.
    writeFile(archiveRoot() + "/Collection.json", "{\"format\": \"NOLVARIS Independent Archive\"}");
    EXPECT_EQ(outcome(), "decoding");
    Archive::ArchiveManifest manifest = makeArchive();
    QJsonObject object = manifest.toJson();
    // A full archive with a single required key taken out is still undecodable.
    object.remove("originalFilesMissing");
    Archive::writeJSON(object, archiveRoot() + "/Collection.json");
    EXPECT_EQ(outcome(), "decoding");
}

TEST(ArchiveValidation, HostileArchivesAreRefusedWithoutHanging)
{
    // Only the path is fixed here. The file is written inside the changes, since runCases resets
    // the folders before each of them.
    const QString secret = TestEnvironment::tempDir() + "/private/secret.txt";
    runCases({
        {"a listed link to a private file",
         [&](Archive::ArchiveManifest &m) {
             writeFile(secret, "private");
             makeLink(secret, archiveRoot() + "/Originals/link.jpg");
             // Size and digest match the target, so only the fact that the entry is a link can
             // cause the refusal.
             m.files.append({"Originals/link.jpg", 7, QString::fromLatin1(QCryptographicHash::hash(
                                 "private", QCryptographicHash::Sha256).toHex())});
         },
         "Missing or unsafe archived file: Originals/link.jpg"},
        {"a linked folder",
         [&](Archive::ArchiveManifest &m) {
             writeFile(secret, "private");
             makeLink(QFileInfo(secret).path(), archiveRoot() + "/Originals/linked");
             // The record names the file, but the expected error names the linked folder above it.
             m.files.append({"Originals/linked/secret.txt", 7, QString::fromLatin1(QCryptographicHash::hash(
                                 "private", QCryptographicHash::Sha256).toHex())});
         },
         "Missing or unsafe archived file: Originals/linked"},
        {"an unlisted link", [](Archive::ArchiveManifest &) { makeLink("/etc/hostname", archiveRoot() + "/Data/x"); },
         "Missing or unsafe archived file: Data/x"},
        {"a listed FIFO",
         [](Archive::ArchiveManifest &m) {
             // Opening a FIFO for reading blocks until a writer appears, so it must be refused by
             // its type before it is opened. Size 0 and the digest of empty input leave the record
             // nothing else to fail on.
             makeFifo(archiveRoot() + "/Originals/pipe.jpg");
             m.files.append({"Originals/pipe.jpg", 0, m.files[4].sha256});
         },
         "Missing or unsafe archived file: Originals/pipe.jpg"},
        {"an unlisted FIFO", [](Archive::ArchiveManifest &) { makeFifo(archiveRoot() + "/Originals/deep/pipe"); },
         "Missing or unsafe archived file: Originals/deep/pipe"},
        {"an absolute path",
         [](Archive::ArchiveManifest &m) { m.files.append({"/etc/passwd", 1, m.files[4].sha256}); },
         "Missing or unsafe archived file: /etc/passwd"},
        {"a path with a NUL", [](Archive::ArchiveManifest &m) {
             // Cut at the NUL, this path would name the local state file, whose two bytes and
             // digest are the ones given. The whole string must be judged.
             m.files.append({QString("Data/local-state.json") + QChar(0) + "x", 2, m.files[1].sha256});
         },
         "Missing or unsafe archived file: Data/local-state.json" + QString(QChar(0)) + "x"},
    });

    // The manifest itself as a link to a valid manifest elsewhere.
    TestEnvironment::resetFolders();
    writeManifest(makeArchive());
    const QString elsewhere = TestEnvironment::tempDir() + "/Collection.json";
    QFile::rename(archiveRoot() + "/Collection.json", elsewhere);
    makeLink(elsewhere, archiveRoot() + "/Collection.json");
    EXPECT_EQ(outcome(), "Missing or unsafe archived file: Collection.json");
}

TEST(ArchiveValidation, ARootReachedThroughALinkIsStillChecked)
{
    writeManifest(makeArchive());
    const QString alias = TestEnvironment::tempDir() + "/alias";
    makeLink(archiveRoot(), alias);
    EXPECT_EQ(outcome(alias), "count 7");
    // Followed through the link or shortened as text, this path leads to the same folder.
    EXPECT_EQ(outcome(alias + "/../Archive"), "count 7");
}

TEST(ArchiveValidation, DatabaseIntegrityChecksLeaveNothingBeside)
{
    // In a SQLite URI "?" starts the parameters and "#" the fragment, so this folder name would
    // cut short a path passed on unescaped.
    const QString folder = TestEnvironment::tempDir() + "/odd name #1?/";
    makeDatabase(folder + "vesk.sqlite3");
    EXPECT_NO_THROW(Archive::checkDatabaseIntegrity(folder + "vesk.sqlite3"));
    // The exact list rules out a journal, WAL or shared-memory file left by the check.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"vesk.sqlite3"});
    try {
        // A missing database must be reported; opening it must not create an empty one.
        Archive::checkDatabaseIntegrity(folder + "absent.sqlite3");
        FAIL() << "no error";
    } catch (const DomainError &error) {
        EXPECT_EQ(error.description(), "Cannot open archived database absent.sqlite3: unable to open database file");
    }
}
