/*
 * Checks how packages from the phone are read: note and activity manifests are decoded from JSON,
 * turned into titles, notes and searchable text, and their member paths and pictures are tested
 * before use. Decoding yields an optional that is empty on malformed input, and the text helpers
 * build on its result. The activity id is written into the searchable text as a token, which
 * hasActivityID later looks up, so both sides must encode it alike. Most tests are tables of
 * inputs with expected outcomes.
 */
#include "capture/PackagePaths.h"
#include "capture/PhonePackages.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace PhonePackages;

namespace {

// The string is raw, so the \n inside the text value stays a JSON escape, while the line break
// between the keys is plain JSON whitespace.
const QByteArray validNote = R"({"schemaVersion":1,"kind":"note","noteID":"8F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F",
"createdAt":"2026-03-05T10:00:00Z","text":"  Lake day \n","attachments":["media/a.jpg"]})";

QByteArray withNote(const char *key, const char *json)
{
    // Replaces one key's value in the valid manifest (or drops the key for an empty value).
    QJsonObject object = QJsonDocument::fromJson(validNote).object();
    // The value is parsed inside an array because QJsonDocument reads an object or array at the
    // top level, not a bare value: 2 becomes [2] and element 0 is taken. Passing "null" therefore
    // stores a JSON null, which is a different case from removing the key.
    if (QByteArray(json).isEmpty())
        object.remove(key);
    else
        object.insert(key, QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
    return QJsonDocument(object).toJson();
}

} // namespace

TEST(NoteManifest, RulesOfEveryKey)
{
    // Two stages are told apart. A wrong JSON type or a missing key fails decoding, while a
    // well-typed value that breaks a rule decodes and is then refused by isAcceptable: schema 2
    // gives true, false, but schema "1" as text gives false, false.
    struct Case { const char *name; QByteArray json; bool decodes; bool acceptable; };
    const Case cases[] = {
        {"valid", validNote, true, true},
        {"upper-case id", withNote("noteID", R"("8F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F")"), true, true},
        {"lower-case id", withNote("noteID", R"("8f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")"), true, true},
        {"schema 2", withNote("schemaVersion", "2"), true, false},
        {"schema as text", withNote("schemaVersion", R"("1")"), false, false},
        {"schema fraction", withNote("schemaVersion", "1.5"), false, false},
        {"kind Note", withNote("kind", R"("Note")"), true, false},
        {"id without hyphens", withNote("noteID", R"("8F1C2D3E4A5B4C6D8E9F0A1B2C3D4E5F")"), true, false},
        {"id in braces", withNote("noteID", R"("{8F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F}")"), true, false},
        {"no attachments", withNote("attachments", "[]"), true, false},
        {"attachment not text", withNote("attachments", R"(["media/a.jpg", 3])"), false, false},
        {"missing createdAt", withNote("createdAt", ""), false, false},
        {"null text", withNote("text", "null"), false, false},
        {"empty text", withNote("text", R"("")"), true, true},
        {"not JSON", "{", false, false},
        {"an array", "[1]", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NoteManifest> manifest = NoteManifest::decode(c.json);
        // A mismatch here ends the whole test, so the rows after it don't run; the trace names the
        // row that failed.
        ASSERT_EQ(manifest.has_value(), c.decodes);
        if (manifest)
            EXPECT_EQ(manifest->isAcceptable(), c.acceptable);
    }
    // The manifest spells its id in upper case, yet the marker must be in lower case, so both
    // spellings of one id lead to the same marker.
    const NoteManifest upper = *NoteManifest::decode(validNote);
    EXPECT_EQ(upper.marker(), "mobile-note-id:8f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
    // The empty note text still takes its place before the joining space, which is why the
    // expected string begins with a blank.
    EXPECT_EQ(noteSearchableText("", upper.marker()), " " + upper.marker() + " attached photos Vesk Mobile");
    EXPECT_EQ(noteTitle(""), "Photo Note");
}

TEST(ActivityManifest, SnakeCaseKeysAndStrictTypes)
{
    // Underscores at either end are kept and only inner ones separate words. In "LOCATION_SUMMARY"
    // the first word is lowered and the next capitalised; "a__b" drops the empty word between its
    // underscores. A key without an inner underscore, such as "startedAt", keeps its capitals, and
    // one made of underscores alone is unchanged.
    const std::pair<QString, QString> keys[] = {
        {"started_at", "startedAt"}, {"startedAt", "startedAt"}, {"activity_id", "activityId"},
        {"LOCATION_SUMMARY", "locationSummary"}, {"_private_key_", "_privateKey_"}, {"a__b", "aB"},
        {"___", "___"}, {"plain", "plain"}};
    for (const auto &[key, converted] : keys)
        EXPECT_EQ(convertFromSnakeCase(key), converted) << key.toStdString();

    // A null counts as an absent key and leaves the manifest valid, whereas one value of the wrong
    // type rejects the whole manifest.
    struct Case { const char *name; QByteArray json; bool decodes; };
    const Case cases[] = {
        {"all snake", R"({"activityID":"run-7","title":"Run","activity_type":"run","started_at":"s","ended_at":"e",
          "summary":"sum","notes":"n","location_summary":"park","capture_count":3,"events":[]})", true},
        {"nulls are absent", R"({"title":null,"capture_count":null,"events":null})", true},
        {"count as text", R"({"capture_count":"3"})", false},
        {"count fraction", R"({"captureCount":2.5})", false},
        {"title as number", R"({"title":4})", false},
        {"events as object", R"({"events":{}})", false},
        {"not an object", R"("x")", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityManifest::decode(c.json).has_value(), c.decodes);
    }
    const ActivityManifest manifest = *ActivityManifest::decode(cases[0].json);
    EXPECT_EQ(manifest.activityType, "run");
    EXPECT_EQ(manifest.locationSummary, "park");
    EXPECT_EQ(manifest.captureCount, 3);
    // The conversion gives "activityId", which differs in case from the "activityID" key, so
    // decoding succeeds but leaves the id empty.
    EXPECT_FALSE(ActivityManifest::decode(R"({"activity_id":"x"})")->activityID) << "activity_id reads as activityId";
}

TEST(ActivityManifest, TitleNoteAndSearchableText)
{
    // Blank and padded values are mixed on purpose: the title and summary hold nothing but spaces,
    // started_at is empty, and the id and notes have spaces around them.
    const auto manifest = ActivityManifest::decode(
        R"({"activityID":" run-7 ","title":"  ","started_at":"","ended_at":"2026-03-05T11:00:00Z",
            "summary":"   ","notes":" Knee fine ","capture_count":0})");
    ASSERT_TRUE(manifest);
    // The title falls back in steps: the trimmed manifest title, then the file name without its
    // extension, then a fixed name when that is blank too.
    EXPECT_EQ(activityTitle(manifest, "Morning.veskactivity"), "Morning");
    EXPECT_EQ(activityTitle(std::nullopt, "   .veskactivity"), "Vesk Mobile Activity");
    EXPECT_EQ(activityTitle(ActivityManifest::decode(R"({"title":" Hike "})"), "x.veskactivity"), "Hike");
    EXPECT_EQ(activityNote(manifest), "Knee fine");
    // The id is trimmed but summary and notes go in as written. The six spaces before "Knee" are a
    // joining space, the three of the summary, another joining space and the one leading the
    // notes. The two after "fine" are the notes' trailing space and a joining space. The empty
    // started_at adds nothing, not even a separator.
    EXPECT_EQ(activitySearchableText("Morning", "Morning.veskactivity", manifest),
              "__vesk_activity__ activity Vesk Mobile Morning Morning.veskactivity activity-id:run-7 "
              "ended 2026-03-05T11:00:00Z      Knee fine  0 captures");
    EXPECT_EQ(activitySearchableText("Empty", "Empty.veskactivity", std::nullopt),
              "__vesk_activity__ activity Vesk Mobile Empty Empty.veskactivity");
}

TEST(ActivityManifest, AnIdMatchesOnlyItsOwnToken)
{
    // Type, count, title and the fixed words share the text with the id; only the id's token counts.
    const auto manifest = ActivityManifest::decode(
        R"({"activityID":" run-7 ","activity_type":"run","capture_count":1,"location_summary":"activity park"})");
    ASSERT_TRUE(manifest);
    const QString text = activitySearchableText("Morning", "Morning.veskactivity", manifest);
    EXPECT_EQ(text, "__vesk_activity__ activity Vesk Mobile Morning Morning.veskactivity activity-id:run-7 run "
                    "activity park 1 captures");
    // Spaces around the wanted id are ignored, but the rest must match the whole token with the
    // same case. "run" stands in the text as the activity type and "1" as the count, and neither
    // may pass for an id.
    const std::pair<QString, bool> cases[] = {
        {"run-7", true},     {" run-7\n", true}, {"run", false},      {"1", false},
        {"activity", false}, {"Morning", false},  {"Vesk", false},     {"captures", false},
        {"run-", false},     {"un-7", false},     {"RUN-7", false},    {"", false},
        {"  ", false},       {"activity-id:run-7", false}};
    for (const auto &[id, found] : cases)
        EXPECT_EQ(hasActivityID(text, id), found) << id.toStdString();

    // Ids with spaces or percent signs keep their token whole, so neither a shorter id nor a
    // longer one is taken for it.
    const struct { QString id; QString token; } encoded[] = {
        {"morning run", "activity-id:morning%20run"}, {"100%", "activity-id:100%25"},
        {"a\tb", "activity-id:a%09b"}, {"caf\u00e9", "activity-id:caf\u00e9"}};
    // A space becomes %20 and a tab %09, so the token has no gap in the space-separated text. The
    // percent sign is itself encoded as %25; otherwise the ids "a b" and "a%20b" would share a
    // token. Letters such as é stay as they are.
    for (const auto &[id, token] : encoded) {
        EXPECT_EQ(activityIDToken(id), token) << id.toStdString();
        EXPECT_TRUE(hasActivityID("x " + token + " y", id));
    }
    EXPECT_FALSE(hasActivityID("x activity-id:morning%20run", "morning"));
    EXPECT_FALSE(hasActivityID("x activity-id:morning", "morning run"));
    // A blank id yields no token. A search for an empty string would succeed in any text, which is
    // why the table above expects false for "" and "  ".
    EXPECT_TRUE(activityIDToken(" \n").isEmpty());
}

TEST(PackagePaths, HostileManifestPathsStayOutside)
{
    TestEnvironment::resetFolders();
    const QString outside = TestEnvironment::tempDir() + "/secret.jpg";
    const QString package = TestEnvironment::tempDir() + "/Trip.vesknote";
    QDir().mkpath(package + "/media/sub");
    for (const QString &path : {outside, package + "/media/a.jpg", package + "/note.json"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The links cover a file outside, a file inside the package and a whole folder outside; the
    // one that stays inside must remain usable.
    ASSERT_TRUE(QFile::link(outside, package + "/media/out.jpg"));
    ASSERT_TRUE(QFile::link(package + "/media/a.jpg", package + "/media/in.jpg"));
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir(), package + "/media/up"));
    // A sibling whose name begins with the package's name must not pass the prefix test.
    QDir().mkpath(TestEnvironment::tempDir() + "/Trip.vesknote2");
    QFile sibling(TestEnvironment::tempDir() + "/Trip.vesknote2/x.jpg");
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.write("x");
    sibling.close();
    ASSERT_TRUE(QFile::link(TestEnvironment::tempDir() + "/Trip.vesknote2/x.jpg", package + "/media/sib.jpg"));

    const QString root = PackagePaths::canonicalRoot(package);
    ASSERT_FALSE(root.isEmpty());
    // The targets of the escaping links exist, so a refusal there can't be put down to a missing
    // file. "media/up/secret.jpg" passes through the folder link and ends at the outside file.
    // "media/../note.json" is refused although it ends inside the package, while doubled slashes
    // and "." segments are accepted. A path that names no existing file gives no result either.
    const std::pair<QString, bool> cases[] = {
        {"media/a.jpg", true},        {"media//a.jpg", true},      {"media/./a.jpg", true},
        {"media/in.jpg", true},       {"media/out.jpg", false},    {"media/up/secret.jpg", false},
        {"media/sib.jpg", false},     {"media/../note.json", false}, {"../secret.jpg", false},
        {outside, false},             {"~/secret.jpg", false},     {"media/missing.jpg", false},
        {"", false},                  {".", false},                {"media/sub/..", false}};
    for (const auto &[relative, inside] : cases)
        EXPECT_EQ(PackagePaths::resolvedMember(root, package, relative).has_value(), inside) << relative.toStdString();
}

TEST(PhonePhotos, OnlyDecodablePictures)
{
    // A tiny picture is encoded in memory, so the accepted case is a complete PNG and needs no
    // file on disk.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    EXPECT_TRUE(isPhoto(png));
    EXPECT_FALSE(isPhoto(QByteArray()));
    EXPECT_FALSE(isPhoto("just some text, not a picture"));
    // Twenty bytes hold the PNG signature but break off inside the header, so a matching start of
    // the data is not enough to pass.
    EXPECT_FALSE(isPhoto(png.left(20)));
}
