/*
 * Tests how activity packages and photo notes are read from disk: what JSON decodes, which photos
 * are listed and in what order, and which paths are refused. The cases build small package folders
 * under the shared temp directory, call the loaders on them and compare the paths that come back.
 * Those paths are canonical, with links resolved, so expectations are built from the package's
 * canonical path, not the one passed in. Birth times decide the order of an activity's photos, so
 * the order in which files are written is part of the test.
 */
#include "phone/ActivityTexts.h"
#include "phone/VeskActivityPackageData.h"
#include "phone/VeskPhotoNoteManifest.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Clears what an earlier run left under the same name before making the folders, since a stale
// photo or manifest would show up in the results. The returned path isn't canonical, so compare
// loaded paths with canonicalFilePath() instead.
QString activityTestPackage(const QString &name)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path + QStringLiteral("/media"));
    return path;
}

// The bytes are PNG even where a test stores them under a .jpg name.
QByteArray activityTestPng()
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Waits until the file system stamps a new file with a birth time after that of `earlier`: its clock moves
// in steps of a few milliseconds, and files made within one step are born at the same time.
void waitForALaterBirthTime(const QString &earlier)
{
    // ASSERT_TRUE returns from the function it stands in, so this helper has to return void, and a
    // failure here doesn't end the calling test.
    const QDateTime born = QFileInfo(earlier).birthTime();
    ASSERT_TRUE(born.isValid()) << "the file system gives no birth times";
    const QString probe = TestEnvironment::tempDir() + QStringLiteral("/birth-probe");
    EXPECT_TRUE(waitUntil([&] {
        // Rewriting an existing file would keep its birth time, so each try deletes the probe and
        // creates it anew.
        QFile::remove(probe);
        writeTestFile(probe, "probe");
        return QFileInfo(probe).birthTime() > born;
    }));
    QFile::remove(probe);
}

} // namespace

// Keys are converted from snake case before they are matched; the identities only match as written.
TEST(ActivityManifestTest, KeysAndTypes)
{
    struct Case
    {
        const char *json;
        bool decodes;
        // Left empty for JSON that must be rejected, as there is no manifest to look at.
        std::function<void(const VeskActivityManifest &)> check;
    };
    // Converting activity_id gives activityId, which isn't activityID. For the optional activityID
    // the field just stays unset and decoding succeeds. An event must have its eventID, so
    // event_id there makes the whole manifest fail. The same split holds for null: fine for an
    // optional title, fatal for an event's kind.
    const Case cases[] = {
        {R"({"activity_type":"Walk","started_at":"x","capture_count":3,"location_summary":"Park"})", true,
         [](const VeskActivityManifest &m) {
             EXPECT_EQ(m.activityType, QStringLiteral("Walk"));
             EXPECT_EQ(m.startedAt, QStringLiteral("x"));
             // Only a whole JSON number is accepted: the string "12" and the number 1.5 further
             // down both fail the decode and are not converted or rounded.
             EXPECT_EQ(m.captureCount, 3);
             EXPECT_EQ(m.locationSummary, QStringLiteral("Park"));
         }},
        {R"({"activity_id":"A1"})", true, [](const VeskActivityManifest &m) { EXPECT_FALSE(m.activityID); }},
        {R"({"activityID":"A1"})", true, [](const VeskActivityManifest &m) { EXPECT_EQ(m.activityID, QStringLiteral("A1")); }},
        {R"({})", true, [](const VeskActivityManifest &m) {
             EXPECT_FALSE(m.title);
             EXPECT_FALSE(m.events);
         }},
        {R"({"captureCount":null,"title":null})", true, [](const VeskActivityManifest &m) {
             EXPECT_FALSE(m.captureCount);
             EXPECT_FALSE(m.title);
         }},
        {R"({"events":[]})", true, [](const VeskActivityManifest &m) {
             // An empty list is kept apart from an absent one: here events is set with no
             // elements, while {} leaves it unset.
             ASSERT_TRUE(m.events);
             EXPECT_TRUE(m.events->isEmpty());
         }},
        {R"({"events":[{"eventID":"e1","kind":"note","created_at":"t","relative_path":"media/a.jpg","text":null}]})", true,
         [](const VeskActivityManifest &m) {
             // Both assertions must stop the lambda before at(0), which needs a set optional and
             // at least one element.
             ASSERT_TRUE(m.events);
             ASSERT_EQ(m.events->size(), 1);
             EXPECT_EQ(m.events->at(0).eventID, QStringLiteral("e1"));
             EXPECT_EQ(m.events->at(0).createdAt, QStringLiteral("t"));
             EXPECT_EQ(m.events->at(0).relativePath, QStringLiteral("media/a.jpg"));
             EXPECT_FALSE(m.events->at(0).text);
         }},
        {R"({"captureCount":"12"})", false, {}},
        {R"({"captureCount":1.5})", false, {}},
        {R"({"title":7})", false, {}},
        {R"({"events":[{"event_id":"e1","kind":"note","createdAt":"t"}]})", false, {}},
        {R"({"events":[{"eventID":"e1","kind":"note"}]})", false, {}},
        {R"({"events":[{"eventID":"e1","kind":null,"createdAt":"t"}]})", false, {}},
        {R"({"events":[{"eventID":"e1","kind":"note","createdAt":"t","text":3}]})", false, {}},
        {R"({"events":["e1"]})", false, {}},
        {R"({"events":{}})", false, {}},
        {R"([])", false, {}},
        {R"(not json)", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const std::optional<VeskActivityManifest> manifest = VeskActivityManifest::decode(QByteArray(c.json));
        ASSERT_EQ(manifest.has_value(), c.decodes);
        // Calling an empty std::function throws, so the check is tested before it is run.
        if (manifest && c.check)
            c.check(*manifest);
    }
}

TEST(ActivityPackageDataTest, LoadsTheManifestAndThePhotosOldestFirst)
{
    // Six entries end up below media, and three are expected back. The movie and the dotted name
    // are left out, and .PNG counts despite its capitals. The folder album.jpg is listed by its
    // name, but the photo inside it isn't, because the listing doesn't descend.
    const QString package = activityTestPackage(QStringLiteral("walk.veskactivity"));
    writeTestFile(package + QStringLiteral("/activity.json"), R"({"title":"Walk","events":[]})");
    // Created in this order: the birth time, not the name, decides.
    writeTestFile(package + QStringLiteral("/media/z.jpg"), activityTestPng());
    // Makes z.jpg strictly older than b.PNG. Sorting by name would put b.PNG first, so the
    // expected order can only come from the birth times.
    waitForALaterBirthTime(package + QStringLiteral("/media/z.jpg"));
    writeTestFile(package + QStringLiteral("/media/b.PNG"), activityTestPng());
    writeTestFile(package + QStringLiteral("/media/clip.mov"), "movie");
    writeTestFile(package + QStringLiteral("/media/.hidden.jpg"), activityTestPng());
    // Without the wait, the folder can be born in the same step as b.PNG and come first by its name.
    waitForALaterBirthTime(package + QStringLiteral("/media/b.PNG"));
    QDir().mkpath(package + QStringLiteral("/media/album.jpg"));
    writeTestFile(package + QStringLiteral("/media/album.jpg/inner.jpg"), activityTestPng());

    const VeskActivityPackageData data = VeskActivityPackageData::load(package);
    ASSERT_TRUE(data.manifest);
    EXPECT_EQ(data.manifest->title, QStringLiteral("Walk"));
    // The package path is handed back as it was passed in, unlike the media paths below, which are
    // canonical.
    EXPECT_EQ(data.packageURL, package);
    const QString media = QFileInfo(package).canonicalFilePath() + QStringLiteral("/media/");
    EXPECT_EQ(data.mediaURLs,
              (QStringList{media + QStringLiteral("z.jpg"), media + QStringLiteral("b.PNG"), media + QStringLiteral("album.jpg")}));
}

TEST(ActivityPackageDataTest, UndatedFilesComeFirstAndTiesKeepTheirOrder)
{
    const QString dated = writeTempFile(QStringLiteral("dated.jpg"), "x");
    const QString missingB = TestEnvironment::tempDir() + QStringLiteral("/missing-b.jpg");
    const QString missingA = TestEnvironment::tempDir() + QStringLiteral("/missing-a.jpg");
    // Missing files have no birth time, so they sort ahead of the dated one. They start as b then
    // a and must stay so, which shows that ties are not broken by name.
    QStringList paths{dated, missingB, missingA};
    VeskActivityPackageData::sortByCreation(paths);
    EXPECT_EQ(paths, (QStringList{missingB, missingA, dated}));
    EXPECT_TRUE(VeskActivityPackageData::createdBefore(missingA, dated));
    // Two undated files are equal, so neither comes before the other. A sort needs this strictness
    // from its comparison.
    EXPECT_FALSE(VeskActivityPackageData::createdBefore(missingA, missingB));
}

// The manifest and the photos reach the load only through the package's own root.
TEST(ActivityPackageDataTest, HostilePackagesReadNothingOutside)
{
    const QString outside = TestEnvironment::tempDir() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    writeTestFile(outside + QStringLiteral("/activity.json"), R"({"title":"Stolen"})");
    writeTestFile(outside + QStringLiteral("/secret.jpg"), activityTestPng());
    const QString package = activityTestPackage(QStringLiteral("hostile.veskactivity"));
    // QFile::link takes the target first and the name of the new link second.
    QFile::link(outside + QStringLiteral("/activity.json"), package + QStringLiteral("/activity.json"));
    QFile::link(outside + QStringLiteral("/secret.jpg"), package + QStringLiteral("/media/secret.jpg"));
    writeTestFile(package + QStringLiteral("/media/own.jpg"), activityTestPng());
    QFile::link(package + QStringLiteral("/media/own.jpg"), package + QStringLiteral("/media/alias.jpg"));

    const VeskActivityPackageData data = VeskActivityPackageData::load(package);
    // The linked JSON would decode on its own, so the missing manifest is due to where the link
    // leads.
    EXPECT_FALSE(data.manifest);
    const QString own = QFileInfo(package).canonicalFilePath() + QStringLiteral("/media/own.jpg");
    // The alias resolves to own.jpg and duplicates are kept, so the same path appears twice. The
    // link to secret.jpg is dropped.
    EXPECT_EQ(data.mediaURLs, (QStringList{own, own}));

    // Events that point outside resolve to nothing: the row shows its header alone.
    for (const char *relative : {"../../.ssh/id_rsa", "/etc/passwd", "media/secret.jpg", "media/../../outside/secret.jpg"}) {
        SCOPED_TRACE(relative);
        // The paths cover climbing with dots, an absolute path, a link inside media, and dots
        // after a real folder. The last one names the existing outside/secret.jpg, so it isn't
        // refused merely for being absent.
        VeskActivityTimelineEvent event{QStringLiteral("e"), QStringLiteral("photo"), QStringLiteral("t"),
                                        QString::fromLatin1(relative), std::nullopt};
        EXPECT_FALSE(phone::eventFile(event, package));
        // Even an event of kind photo has no content once its file is unset.
        EXPECT_EQ(phone::eventContent(event, phone::eventFile(event, package)), phone::EventContent::none);
    }
}

// A missing member keeps its path inside the package; one whose nearest folder or link leads out has none.
TEST(ActivityPackageDataTest, MissingMembersKeepTheirPathInsideThePackage)
{
    const QString outside = TestEnvironment::tempDir() + QStringLiteral("/elsewhere");
    QDir().mkpath(outside);
    const QString package = activityTestPackage(QStringLiteral("sparse.veskactivity"));
    QFile::link(outside, package + QStringLiteral("/media/away"));
    QFile::link(outside + QStringLiteral("/none.jpg"), package + QStringLiteral("/media/dangling.jpg"));
    const QString root = QFileInfo(package).canonicalFilePath();
    // For later/deeper/gone.mov neither folder exists, so the nearest existing one is the package
    // root and the rest is appended to it. For media/away/gone.jpg the nearest is a link that
    // leads out, so there is no path. The dangling link has no target either, but the link itself
    // exists and decides the result.
    const struct
    {
        const char *relative;
        std::optional<QString> path;
    } cases[] = {
        {"media/gone.jpg", root + QStringLiteral("/media/gone.jpg")},
        {"later/deeper/gone.mov", root + QStringLiteral("/later/deeper/gone.mov")},
        {"media/away/gone.jpg", std::nullopt},
        {"media/dangling.jpg", std::nullopt},
        {"media/../../gone.jpg", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relative);
        const VeskActivityTimelineEvent event{QStringLiteral("e"), QStringLiteral("photo"), QStringLiteral("t"),
                                              QString::fromLatin1(c.relative), std::nullopt};
        EXPECT_EQ(phone::eventFile(event, package), c.path);
    }
}

TEST(ActivityPackageDataTest, MissingPackageOrManifestKeepsWhatCanBeRead)
{
    const VeskActivityPackageData missing = VeskActivityPackageData::load(TestEnvironment::tempDir() + QStringLiteral("/gone"));
    EXPECT_FALSE(missing.manifest);
    // The path is kept even though nothing exists there; only empty() below leaves it unset.
    EXPECT_TRUE(missing.packageURL);
    EXPECT_TRUE(missing.mediaURLs.isEmpty());

    const QString package = activityTestPackage(QStringLiteral("broken.veskactivity"));
    // The event lacks a usable eventID, so the whole manifest is rejected, yet the photo is still
    // listed: the two are read independently.
    writeTestFile(package + QStringLiteral("/activity.json"), R"({"events":[{"event_id":"e"}]})");
    writeTestFile(package + QStringLiteral("/media/a.jpg"), activityTestPng());
    const VeskActivityPackageData broken = VeskActivityPackageData::load(package);
    EXPECT_FALSE(broken.manifest);
    EXPECT_EQ(broken.mediaURLs.size(), 1);
    EXPECT_FALSE(VeskActivityPackageData::empty().packageURL);
}

TEST(PhotoNoteManifestTest, AttachmentsThatArePhotosOfThePackage)
{
    const QString outside = TestEnvironment::tempDir() + QStringLiteral("/note-outside");
    QDir().mkpath(outside);
    writeTestFile(outside + QStringLiteral("/far.jpg"), activityTestPng());
    const QString package = activityTestPackage(QStringLiteral("lake.vesknote"));
    // Creating photos/a.jpg matters: it exists inside the package, so its absence from the result
    // shows that attachments must lie under media.
    for (const char *name : {"media/a.jpg", "media/a..b.jpg", "photos/a.jpg", "media/target.jpg"})
        writeTestFile(package + QLatin1Char('/') + QLatin1String(name), activityTestPng());
    QFile::link(outside + QStringLiteral("/far.jpg"), package + QStringLiteral("/media/out.jpg"));
    QFile::link(package + QStringLiteral("/media/target.jpg"), package + QStringLiteral("/media/in.jpg"));
    writeTestFile(package + QStringLiteral("/note.json"),
                  R"({"schemaVersion":1,"kind":"note","text":"Lake","attachments":["media/../note.json","photos/a.jpg",
                     "media/a..b.jpg","media/","media/out.jpg","media/in.jpg","media/missing.jpg","/etc/passwd",
                     "media/a.jpg","media/a.jpg"]})");
    const QString root = QFileInfo(package).canonicalFilePath();
    // Five of the ten attachments survive, in the order of the note and not by birth time. Two
    // dots inside a name such as a..b.jpg are harmless, "media/" yields the folder itself, and
    // in.jpg becomes its target. Duplicates stay. The missing photo is dropped here, whereas an
    // activity event would keep its path.
    EXPECT_EQ(VeskPhotoNoteManifest::photoURLs(package),
              (QStringList{root + QStringLiteral("/media/a..b.jpg"), root + QStringLiteral("/media"),
                           root + QStringLiteral("/media/target.jpg"), root + QStringLiteral("/media/a.jpg"),
                           root + QStringLiteral("/media/a.jpg")}));
    EXPECT_TRUE(VeskPhotoNoteManifest::photoURLs(std::nullopt).isEmpty());
}

TEST(PhotoNoteManifestTest, OnlyAVersionOneNoteCounts)
{
    struct Case
    {
        const char *json;
        bool photos;
    };
    // Each rejected note differs from the first in a single member. Text may be empty but not
    // absent, kind is case sensitive, and the version must be a number.
    const Case cases[] = {
        {R"({"schemaVersion":1,"kind":"note","text":"","attachments":["media/a.jpg"]})", true},
        {R"({"schemaVersion":2,"kind":"note","text":"","attachments":["media/a.jpg"]})", false},
        {R"({"schemaVersion":1,"kind":"Note","text":"","attachments":["media/a.jpg"]})", false},
        {R"({"schemaVersion":1,"kind":"note","attachments":["media/a.jpg"]})", false},
        {R"({"schemaVersion":1,"kind":"note","text":"","attachments":3})", false},
        {R"({"schemaVersion":"1","kind":"note","text":"","attachments":["media/a.jpg"]})", false},
    };
    const QString package = activityTestPackage(QStringLiteral("versions.vesknote"));
    // The photo exists for every case, so an empty result comes from the note alone.
    writeTestFile(package + QStringLiteral("/media/a.jpg"), activityTestPng());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        // The same file is overwritten for each case, so photoURLs has to read it afresh on every
        // call.
        writeTestFile(package + QStringLiteral("/note.json"), c.json);
        EXPECT_EQ(VeskPhotoNoteManifest::photoURLs(package).size(), c.photos ? 1 : 0);
    }
    // A note without attachments still decodes, which an empty photo list alone couldn't tell from
    // a rejected note.
    EXPECT_TRUE(VeskPhotoNoteManifest::decode(R"({"schemaVersion":1,"kind":"note","text":"","attachments":[]})"));
}
