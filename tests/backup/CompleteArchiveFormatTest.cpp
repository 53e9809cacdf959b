/*
 * Pins the written form of an archive: the manifest's JSON, the local state, the read-me text, the
 * digests and the error texts. A sample manifest is encoded, searched as text for key order and
 * number and date formats, and decoded again; altered copies of it show which keys are required.
 * The remaining tests call the static helpers directly and compare exact output, so a change of
 * wording or layout in the format has to be made here as well.
 */
#include "BackupTestSupport.h"
#include "backup/VeskCompleteArchive.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

using namespace BackupTest;
using Archive = VeskCompleteArchive;

namespace {

// The presence of a path decides the rest: with one the item is an image without text, without one
// it is a text item holding "a note".
VeskItem memory(const char *id, const char *title, std::optional<QString> filePath)
{
    VeskItem item;
    item.id = QUuid(QString::fromLatin1(id));
    item.title = QString::fromUtf8(title);
    item.kind = filePath ? VeskKind::image : VeskKind::text;
    // Fractions of a second and a zone other than UTC must not survive into the JSON.
    item.createdAt = QDateTime(QDate(2026, 12, 13), QTime(16, 1, 29, 987), Qt::OffsetFromUTC, 3600);
    // A moved-from std::optional stays engaged, so the test of filePath on the next line still
    // tells whether a path was given.
    item.filePath = std::move(filePath);
    item.text = filePath ? std::nullopt : std::optional<QString>("a note");
    return item;
}

Archive::ArchiveManifest sampleManifest()
{
    Archive::ArchiveManifest manifest;
    // The 750 milliseconds are there to be dropped in writing.
    manifest.exportedAt = QDateTime(QDate(2026, 12, 13), QTime(15, 1, 29, 750), Qt::UTC);
    manifest.numberOfItems = 2;
    manifest.groups = {VeskGroup{QUuid("{5b8d3c2e-0f4a-4c1b-9e7d-112233445566}"), "Trips",
                                 QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC)}};
    manifest.records = {
        {memory("{aa000000-0000-4000-8000-000000000001}", "Photo",
                QStringLiteral("/home/u/.local/share/Vesk/Items/AA000000-0000-4000-8000-000000000001/p.jpg")),
         QStringLiteral("Originals/AA000000-0000-4000-8000-000000000001/p.jpg")},
        {memory("{aa000000-0000-4000-8000-000000000002}", "Note", std::nullopt), std::nullopt},
    };
    // The digests are sample text and no file is read for them. The size 5000000000 is chosen
    // because it does not fit 32 bits.
    manifest.files = {{"Data/local-state.json", 2, "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a"},
                      {"Originals/AA000000-0000-4000-8000-000000000001/p.jpg", 5000000000LL,
                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}};
    return manifest;
}

// Where each key first appears in the text, to compare the written order.
qsizetype at(const QByteArray &text, const char *key)
{
    // Gives -1 for a key that is missing, which matters to the comparisons below. The quotes and
    // colon keep a value with the same text from matching.
    return text.indexOf(QByteArray("\"") + key + "\":");
}

} // namespace

TEST(CompleteArchiveFormat, TheManifestIsWrittenWithSortedKeysAndWholeSecondUtcDates)
{
    const QByteArray text = Archive::encodeJSON(sampleManifest().toJson());
    const char *manifestOrder[] = {"exportedAt", "files",   "format", "groups", "numberOfItems",
                                   "originalFilesMissing", "records", "schemaVersion"};
    // Comparing neighbours is enough to prove the whole order. A missing key also fails, as its -1
    // is not greater than the position before it; only the first key escapes this, and the
    // exportedAt check below covers it.
    for (size_t i = 1; i < std::size(manifestOrder); ++i)
        EXPECT_LT(at(text, manifestOrder[i - 1]), at(text, manifestOrder[i])) << manifestOrder[i];
    EXPECT_LT(text.indexOf("\"byteCount\": 2"), text.indexOf("\"relativePath\": \"Data/local-state.json\""));
    EXPECT_LT(text.indexOf("\"relativePath\": \"Data/local-state.json\""), text.indexOf("\"sha256\": \"4413"));
    EXPECT_LT(at(text, "exportedOriginal"), at(text, "item"));
    EXPECT_LT(at(text, "createdAt"), at(text, "id"));

    // 15:01:29.750 is cut to the whole second, not rounded up to :30.
    EXPECT_TRUE(text.contains("\"exportedAt\": \"2026-12-13T15:01:29Z\""));
    // 16:01:29.987 at one hour ahead of UTC becomes 15:01:29Z.
    EXPECT_TRUE(text.contains("\"createdAt\": \"2026-12-13T15:01:29Z\"")) << "item dates are not UTC whole seconds";
    EXPECT_TRUE(text.contains("\"createdAt\": \"2025-01-02T03:04:05Z\""));
    EXPECT_TRUE(text.contains("\"byteCount\": 5000000000")) << "a 64-bit count lost precision";
    EXPECT_TRUE(text.contains("\"format\": \"NOLVARIS Independent Archive\""));
    EXPECT_TRUE(text.contains("\"schemaVersion\": 1"));
    // An empty list is written out as an empty array, because decoding requires the key.
    EXPECT_TRUE(text.contains("\"originalFilesMissing\": [\n    ]"));
    EXPECT_TRUE(text.contains('\n')) << "not pretty-printed";
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_FALSE(text.startsWith("\xef\xbb\xbf"));
    // Of the two records only the photo has an exported original; for the note the key is left out
    // and not written as null.
    EXPECT_EQ(text.count("exportedOriginal"), 1) << "a memory without a file has the key";
    EXPECT_FALSE(text.contains("null"));
}

TEST(CompleteArchiveFormat, TheManifestDecodesBackAndEmptyListsStayLists)
{
    const Archive::ArchiveManifest manifest = sampleManifest();
    const Archive::ArchiveManifest decoded = Archive::ArchiveManifest::decode(Archive::encodeJSON(manifest.toJson()));
    EXPECT_EQ(decoded.format, manifest.format);
    // Compared with the whole second and not with manifest.exportedAt, whose fraction does not
    // survive the writing.
    EXPECT_EQ(decoded.exportedAt, QDateTime(QDate(2026, 12, 13), QTime(15, 1, 29), Qt::UTC));
    EXPECT_EQ(decoded.numberOfItems, 2);
    EXPECT_EQ(decoded.groups, manifest.groups);
    ASSERT_EQ(decoded.records.size(), 2);
    EXPECT_EQ(decoded.records[0].exportedOriginal, manifest.records[0].exportedOriginal);
    EXPECT_EQ(decoded.records[1].exportedOriginal, std::nullopt);
    EXPECT_EQ(decoded.records[1].item.text, std::optional<QString>("a note"));
    EXPECT_EQ(decoded.files, manifest.files);

    Archive::ArchiveManifest empty;
    empty.exportedAt = manifest.exportedAt;
    const QJsonObject object = empty.toJson();
    // A missing key would give an undefined value, which is not equal to an empty array, so this
    // proves that the key is there.
    EXPECT_EQ(object.value("groups"), QJsonArray());
    EXPECT_EQ(object.value("records"), QJsonArray());
    EXPECT_EQ(object.value("files"), QJsonArray());
    EXPECT_EQ(object.value("numberOfItems"), 0);
}

// Each case edits its own copy of a valid manifest. Unknown keys and an absent exportedOriginal
// are accepted; the missing required keys, wrong types and fractional dates listed here must
// throw.
TEST(CompleteArchiveFormat, DecodingRequiresEveryKeyButIgnoresUnknownOnes)
{
    const QJsonObject valid = sampleManifest().toJson();
    struct Case
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
    };
    const Case cases[] = {
        {"unchanged", [](QJsonObject &) {}, true},
        {"an unknown key", [](QJsonObject &m) { m.insert("comment", "added later"); }, true},
        {"no originalFilesMissing", [](QJsonObject &m) { m.remove("originalFilesMissing"); }, false},
        {"no files", [](QJsonObject &m) { m.remove("files"); }, false},
        {"no exportedAt", [](QJsonObject &m) { m.remove("exportedAt"); }, false},
        {"a date with fractions", [](QJsonObject &m) { m.insert("exportedAt", "2026-12-13T15:01:29.5Z"); }, false},
        {"a fractional version", [](QJsonObject &m) { m.insert("schemaVersion", 1.5); }, false},
        {"a version as text", [](QJsonObject &m) { m.insert("schemaVersion", "1"); }, false},
        {"a file record without its digest",
         [](QJsonObject &m) {
             // Qt's toArray() and toObject() return copies, so each level that is changed must be
             // put back into the one above it. Without the last insert the manifest would stay
             // valid.
             QJsonArray files = m.value("files").toArray();
             QJsonObject first = files.at(0).toObject();
             first.remove("sha256");
             files[0] = first;
             m.insert("files", files);
         },
         false},
        {"a record without exportedOriginal",
         [](QJsonObject &m) {
             QJsonArray records = m.value("records").toArray();
             QJsonObject first = records.at(0).toObject();
             first.remove("exportedOriginal");
             records[0] = first;
             m.insert("records", records);
         },
         true},
        {"a record whose item lacks a note",
         [](QJsonObject &m) {
             QJsonArray records = m.value("records").toArray();
             QJsonObject first = records.at(0).toObject();
             QJsonObject item = first.value("item").toObject();
             item.remove("note");
             first.insert("item", item);
             records[0] = first;
             m.insert("records", records);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = valid;
        c.change(object);
        // Written with Qt directly, so the decoder is tested apart from the archive's own encoder.
        const QByteArray json = QJsonDocument(object).toJson();
        if (c.decodes)
            EXPECT_NO_THROW(Archive::ArchiveManifest::decode(json));
        else
            EXPECT_THROW(Archive::ArchiveManifest::decode(json), DecodingError);
    }
    EXPECT_THROW(Archive::ArchiveManifest::decode("not json"), DecodingError);
    // Valid JSON, but the top level must be an object.
    EXPECT_THROW(Archive::ArchiveManifest::decode("[]"), DecodingError);
}

TEST(CompleteArchiveFormat, WriteJsonReplacesTheTargetWhole)
{
    const QString path = TestEnvironment::tempDir() + "/out/state.json";
    QDir().mkpath(QFileInfo(path).path());
    // The old text is longer than the new four bytes, so any remainder of it would show in the
    // comparison.
    writeFile(path, "old contents that are longer than the new ones");
    Archive::writeJSON(QJsonObject(), path);
    EXPECT_EQ(readFile(path), QByteArray("{\n}\n"));
    // Hidden files are listed too, so a temporary file left beside the target is noticed.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"state.json"});
    // The missing parent folder is an error; writeJSON does not create it.
    EXPECT_THROW(Archive::writeJSON(QJsonObject(), TestEnvironment::tempDir() + "/missing/state.json"), FileSystemError);
}

TEST(CompleteArchiveFormat, LocalStateCarriesTheFiveKeysAsBase64)
{
    UserDefaults &defaults = UserDefaults::standard();
    // Keys that are not set are left out, so empty defaults give an empty object. The test must
    // therefore start with none of the five keys present.
    EXPECT_EQ(Archive::localState(defaults), QJsonObject());
    // The length is given because the data begins with a zero byte, where a C string would end.
    // The four bytes 00 ff 7b 7d become "AP97fQ==".
    defaults.setData("Vesk.BringBack.v1", QByteArray("\x00\xff{}", 4));
    defaults.setData("NOLVARIS.Pets.Confirmed.v1", "[]");
    defaults.setData("Vesk.Unrelated.v1", "ignored");
    EXPECT_EQ(Archive::localState(defaults),
              QJsonObject({{"Vesk.BringBack.v1", "AP97fQ=="}, {"NOLVARIS.Pets.Confirmed.v1", "W10="}}));
    // The order of the list is fixed here as well, not only its contents.
    EXPECT_EQ(Archive::localStateKeys(),
              QStringList({"Vesk.ManualTags.v1", "Vesk.BringBack.v1", "Vesk.UsageSignals.v1",
                           "Vesk.PersonTimeline.Edits.v1", "NOLVARIS.Pets.Confirmed.v1"}));
}

TEST(CompleteArchiveFormat, TheReadMeIsSeventeenExactLines)
{
    const QString text = Archive::readMeText();
    const QStringList lines = text.split('\n');
    // 17 parts mean 16 line breaks; a break at the end would add an empty eighteenth part.
    ASSERT_EQ(lines.size(), 17);
    // The escapes are the UTF-8 bytes of an em dash.
    EXPECT_EQ(lines[0], QString::fromUtf8("INDEPENDENT COLLECTION ARCHIVE \xe2\x80\x94 FORMAT 1"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[7], "Data/Ferrold/ferrold.sqlite3 preserves Zenthar receipt records when present.");
    EXPECT_EQ(lines[11], "Collection.json files[] lists SHA-256 digests and file sizes for checking integrity.");
    EXPECT_EQ(lines[12], QString());
    EXPECT_EQ(lines[16], "The export contains private personal content: store and share with care.");
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_FALSE(text.contains('\r'));
    EXPECT_EQ(Archive::readMeFileName(), "README.txt");
}

TEST(CompleteArchiveFormat, DigestsAreReadInPiecesAndWrittenInLowerCase)
{
    // Three full pieces of 1048576 bytes and a rest of 17, so that a short last read is covered.
    // The case of exactly one piece covers a file that ends on the boundary.
    QByteArray large(3 * 1048576 + 17, Qt::Uninitialized);
    for (int i = 0; i < large.size(); ++i)
        large[i] = char((i * 31 + 7) % 256);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"empty", {}}, {"one piece exactly", QByteArray(1048576, 'a')}, {"several pieces", large}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestEnvironment::tempDir() + "/" + c.name;
        writeFile(path, c.bytes);
        const auto [size, digest] = Archive::sizeAndSHA256(path);
        // The expected digest comes from hashing all the bytes at once, so reading in pieces must
        // not change the result.
        EXPECT_EQ(size, c.bytes.size());
        EXPECT_EQ(digest, QString::fromLatin1(QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256).toHex()));
    }
    EXPECT_EQ(Archive::sizeAndSHA256(TestEnvironment::tempDir() + "/empty").second,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    try {
        Archive::sizeAndSHA256(TestEnvironment::tempDir() + "/absent");
        FAIL() << "no error";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
    }
    // Each byte gives a piece of its own with two digits: 00 keeps its leading zero and the
    // upper-case A0 comes back as a0.
    const QStringList pieces = Archive::hexString(QByteArray::fromHex("00ff0aA0"));
    EXPECT_EQ(pieces, QStringList({"00", "ff", "0a", "a0"}));
}

TEST(CompleteArchiveFormat, ErrorTexts)
{
    QStringList missing;
    // One more than the message lists, so the sixteenth must be cut off. arg() replaces both
    // places in the text, which gives "Memory 3: /outside/file-3.jpg" for i = 3.
    for (int i = 1; i <= 16; ++i)
        missing << QStringLiteral("Memory %1: /outside/file-%1.jpg").arg(i);
    const QString listed = Archive::ArchiveError::missingOriginals(missing).description();
    EXPECT_TRUE(listed.startsWith("Archive not completed. Missing originals:\nMemory 1: /outside/file-1.jpg\n"));
    EXPECT_TRUE(listed.endsWith("\nMemory 15: /outside/file-15.jpg"));
    EXPECT_FALSE(listed.contains("Memory 16"));
    // A heading and 15 entries are 16 lines with 15 breaks between them, so nothing follows the
    // last entry, not even a note that more are missing.
    EXPECT_EQ(listed.count('\n'), 15);

    EXPECT_EQ(Archive::ArchiveError::sqlite("disk I/O error").description(), "SQLite backup error: disk I/O error");
    EXPECT_EQ(Archive::ArchiveError::verificationFailed("Originals/a.jpg").description(),
              "Archive verification failed: Originals/a.jpg");
    EXPECT_EQ(Archive::ArchiveError::invalidLocation().description(),
              "Choose a new archive folder outside NOLVARIS's live storage.");
    EXPECT_EQ(Archive::ArchiveError::invalidLocation().errorCase(), Archive::ArchiveError::Case::invalidLocation);

    // The same domain and code that the validation tests expect. The text must be available
    // through what() too, for callers that catch it as a standard exception.
    const DomainError restore = Archive::restoreError("Main collection database is missing.");
    EXPECT_EQ(restore.domain(), "NOLVARIS.Restore");
    EXPECT_EQ(restore.code(), 1);
    EXPECT_EQ(restore.description(), "Main collection database is missing.");
    EXPECT_STREQ(restore.what(), "Main collection database is missing.");
}
