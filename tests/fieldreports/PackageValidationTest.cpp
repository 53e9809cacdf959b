/*
 * Writes package folders with one thing changed and checks whether validateReportFolder() accepts
 * them. The first test runs a table of manifests and file layouts, each case building its own
 * package through standard() and the two helpers that alter the JSON. The later tests look at the
 * decoded result, at which downloads are asked for and in what order, and at links and pipes in
 * place of plain files. SimulatedDownloads is shared by the fixture and the validator, so a test
 * sets what is pending first, validates, and then takes the requests.
 */
#include "FieldReportFixtures.h"
#include "fieldreports/NolvarisFieldReportReceiver.h"

#include <QDeadlineTimer>
#include <sys/stat.h>

using namespace FieldReportFixtures;

namespace {

QJsonObject withReportValue(QJsonObject top, const QString &key, const QJsonValue &value)
{
    // Qt's JSON objects are values: this is a copy, and a change counts only once the copy is put
    // back into its parent.
    QJsonObject report = top["report"].toObject();
    // Undefined removes the key, while a JSON null is stored as null. The table needs both, for a
    // missing field and for one without a value.
    if (value.isUndefined())
        report.remove(key);
    else
        report[key] = value;
    top["report"] = report;
    return top;
}

QJsonObject withStoredName(QJsonObject top, int index, const QString &name)
{
    QJsonObject report = top["report"].toObject();
    QJsonArray attachments = report["attachments"].toArray();
    // The index must name an existing attachment. Each level is copied out here and put back from
    // the inside outwards below; leaving out one step would lose the change.
    QJsonObject attachment = attachments[index].toObject();
    attachment["storedName"] = name;
    attachments[index] = attachment;
    report["attachments"] = attachments;
    top["report"] = report;
    return top;
}

class PackageValidation : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }

    std::optional<NolvarisFieldReportReceiver::Manifest> validate(const QString &folder, const QUuid &id)
    {
        // Passes the fixture's downloads, where nothing is pending unless a test says so, and so a
        // file counts as downloaded once it exists.
        return NolvarisFieldReportReceiver::validateReportFolder(folder, id, downloads);
    }

    // Only the path is set here; the folder appears when a test writes its first package.
    QString base = TestEnvironment::tempDir() + "/drop";
    QUuid id = QUuid::createUuid();
    SimulatedDownloads downloads;
};

// One row of the table: a name shown on failure, a step that builds the package, and the expected
// answer.
struct ValidationCase
{
    const char *name;
    // Writes the package into the folder for the report id; answers the folder to validate.
    std::function<QString(const QString &base, const QUuid &id)> prepare;
    bool valid;
};

QString standard(const QString &base, const QUuid &id, const QJsonObject &object)
{
    // The folder carries the given id even when the manifest carries another, which is how the
    // mismatch case is made.
    const QString folder = base + "/" + upper(id);
    writePackage(folder, object);
    return folder;
}

} // namespace

TEST_F(PackageValidation, CasesFollowTheStrictManifestAndTheFileRules)
{
    const QStringList two{"a.jpg", "b.pdf"};
    // The lambdas refer to the list of names above, so they may run only inside this test. Where a
    // stored name is replaced it is the second one, so the first attachment is in order and the
    // refusal comes from the changed name.
    const std::vector<ValidationCase> cases = {
        {"complete package", [&](auto b, auto i) { return standard(b, i, manifest(i, "Site A", two)); }, true},
        {"no attachments", [&](auto b, auto i) { return standard(b, i, manifest(i, "Site A")); }, true},
        {"id other than the folder",
         [&](auto b, auto i) { return standard(b, i, manifest(QUuid::createUuid(), "Site A", two)); }, false},
        {"lower-case folder, upper-case manifest id",
         [&](auto b, auto i) {
             // The id is compared as a UUID and not as text, so letter case in the folder name
             // makes no difference.
             const QString folder = b + "/" + upper(i).toLower();
             writePackage(folder, manifest(i, "Site A", two));
             return folder;
         },
         true},
        {"lower-case manifest id",
         [&](auto b, auto i) {
             // The same holds the other way round, with the manifest in lower case.
             return standard(b, i, withReportValue(manifest(i, "Site A"), "id", upper(i).toLower()));
         },
         true},
        {"format with a trailing blank",
         [&](auto b, auto i) {
             QJsonObject object = manifest(i, "Site A");
             // The format is compared exactly: neither blanks nor letter case are forgiven.
             object["format"] = "nolvaris.fieldreport ";
             return standard(b, i, object);
         },
         false},
        {"format in other letter case",
         [&](auto b, auto i) {
             QJsonObject object = manifest(i, "Site A");
             object["format"] = "Nolvaris.FieldReport";
             return standard(b, i, object);
         },
         false},
        {"version 2",
         [&](auto b, auto i) {
             QJsonObject object = manifest(i, "Site A");
             // Only version 1 is read; a higher one is refused and not read as far as it goes.
             object["version"] = 2;
             return standard(b, i, object);
         },
         false},
        {"version as text",
         [&](auto b, auto i) {
             QJsonObject object = manifest(i, "Site A");
             // The text "1" is not turned into a number. Types have to match as well as values.
             object["version"] = "1";
             return standard(b, i, object);
         },
         false},
        {"extra key",
         [&](auto b, auto i) { return standard(b, i, withReportValue(manifest(i, "Site A"), "weather", "rain")); },
         true},
        {"null notes",
         [&](auto b, auto i) { return standard(b, i, withReportValue(manifest(i, "Site A"), "notes", QJsonValue())); },
         false},
        {"missing notes",
         [&](auto b, auto i) {
             // Undefined takes the key out altogether, unlike the null in the case before; both
             // are refused.
             return standard(b, i, withReportValue(manifest(i, "Site A"), "notes", QJsonValue::Undefined));
         },
         false},
        {"ISO date text",
         [&](auto b, auto i) {
             // Dates are numbers of seconds, so even a well-formed date text is refused.
             return standard(b, i, withReportValue(manifest(i, "Site A"), "reportDate", "2026-03-05T14:07:00Z"));
         },
         false},
        {"negative fractional date",
         [&](auto b, auto i) { return standard(b, i, withReportValue(manifest(i, "Site A"), "createdAt", -12.25)); },
         true},
        {"storedName empty",
         [&](auto b, auto i) { return standard(b, i, withStoredName(manifest(i, "Site A", two), 1, "")); }, false},
        {"storedName .",
         [&](auto b, auto i) { return standard(b, i, withStoredName(manifest(i, "Site A", two), 1, ".")); }, false},
        {"storedName ..",
         [&](auto b, auto i) { return standard(b, i, withStoredName(manifest(i, "Site A", two), 1, "..")); }, false},
        {"storedName a/b with the file present",
         [&](auto b, auto i) { return standard(b, i, withStoredName(manifest(i, "Site A", two), 1, "a/b")); }, false},
        {"storedName a\\b with the file present",
         [&](auto b, auto i) { return standard(b, i, withStoredName(manifest(i, "Site A", two), 1, "a\\b")); },
         false},
        {"empty attachment file",
         [&](auto b, auto i) {
             const QString folder = standard(b, i, manifest(i, "Site A", two));
             // Overwrites a file of a valid package with nothing. The file is still there, so its
             // size alone causes the refusal.
             writeFile(folder + "/Attachments/b.pdf", "");
             return folder;
         },
         false},
        {"empty manifest",
         [&](auto b, auto i) {
             const QString folder = standard(b, i, manifest(i, "Site A"));
             // An empty manifest is refused before or at parsing; either way there is no result.
             writeFile(folder + "/manifest.json", "");
             return folder;
         },
         false},
        {"attachment missing",
         [&](auto b, auto i) {
             const QString folder = standard(b, i, manifest(i, "Site A", two));
             // The manifest still names the file, so the package is incomplete.
             QFile::remove(folder + "/Attachments/a.jpg");
             return folder;
         },
         false},
        {"manifest is a link to a valid manifest",
         [&](auto b, auto i) {
             const QString folder = standard(b, i, manifest(i, "Site A"));
             // The manifest moves out of the package unchanged, and a link takes its place. Its
             // content stays valid, so the refusal can only come from the link.
             QFile::rename(folder + "/manifest.json", b + "/elsewhere.json");
             QFile::link(b + "/elsewhere.json", folder + "/manifest.json");
             return folder;
         },
         false},
    };
    for (const ValidationCase &c : cases) {
        // Cases share the same base folder, so it is emptied before each of them. A fresh id also
        // keeps one case from meeting the package of another.
        TestEnvironment::resetFolders();
        const QUuid caseID = QUuid::createUuid();
        const QString folder = c.prepare(base, caseID);
        // Not a fatal check, so one wrong case does not hide the ones after it.
        EXPECT_EQ(validate(folder, caseID).has_value(), c.valid) << c.name;
    }
}

TEST_F(PackageValidation, DecodedManifestCarriesDatesAndAttachmentsInOrder)
{
    // Zero is the start of the count, 1 January 2001 at midnight UTC. The 0.5 set below must come
    // out as 500 milliseconds, so fractions are not cut off.
    QJsonObject object = withReportValue(manifest(id, "Site A", {"one.jpg", "two.jpg"}), "reportDate", 0);
    object = withReportValue(object, "createdAt", 0.5);
    const QString folder = base + "/" + upper(id);
    writePackage(folder, object);

    const auto decoded = validate(folder, id);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->report.id, id);
    EXPECT_EQ(decoded->report.reportDate, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(decoded->report.createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    // Fatal, because the lines after it index into the list.
    ASSERT_EQ(decoded->report.attachments.size(), 2);
    EXPECT_EQ(decoded->report.attachments[0].storedName, "one.jpg");
    // The second entry gives its original name, which shows that the order is kept and that the
    // two names are not mixed up.
    EXPECT_EQ(decoded->report.attachments[1].originalName, "Original two.jpg");
}

TEST_F(PackageValidation, SecondAttachmentStillInTheCloudAsksForItAloneAndNotTheThird)
{
    const QString folder = base + "/" + upper(id);
    writePackage(folder, manifest(id, "Site A", {"1.jpg", "2.jpg", "3.jpg"}));
    // Two files are pending at once, so a validator that asked for all of them would give two
    // requests here and fail the check.
    downloads.setPending(folder + "/Attachments/2.jpg", true);
    downloads.setPending(folder + "/Attachments/3.jpg", true);

    EXPECT_FALSE(validate(folder, id));
    // The check stops at the first file that is not there. The first attachment is present and is
    // not asked for.
    EXPECT_EQ(downloads.takeRequests(), QStringList{folder + "/Attachments/2.jpg"});

    downloads.setPending(folder + "/Attachments/2.jpg", false);
    EXPECT_FALSE(validate(folder, id));
    // With the second file in place the check gets one step further and asks for the third.
    EXPECT_EQ(downloads.takeRequests(), QStringList{folder + "/Attachments/3.jpg"});

    downloads.setPending(folder + "/Attachments/3.jpg", false);
    EXPECT_TRUE(validate(folder, id));
    // Once everything is there, nothing more is requested.
    EXPECT_TRUE(downloads.takeRequests().isEmpty());
}

TEST_F(PackageValidation, ManifestInTheCloudIsRequestedBeforeAnyAttachment)
{
    const QString folder = base + "/" + upper(id);
    writePackage(folder, manifest(id, "Site A", {"1.jpg"}));
    downloads.setPending(folder + "/manifest.json", true);
    // The attachment is pending too, but its name stands in the manifest, which cannot be read
    // yet. So one request for the manifest is all that may be made.
    downloads.setPending(folder + "/Attachments/1.jpg", true);

    EXPECT_FALSE(validate(folder, id));
    EXPECT_EQ(downloads.takeRequests(), QStringList{folder + "/manifest.json"});
}

TEST_F(PackageValidation, HostilePackagesAreRefusedWithoutReadingOutsideOrBlocking)
{
    // Lies outside the drop folder, as the target that the links below lead to.
    const QString secret = TestEnvironment::tempDir() + "/private";
    writeFile(secret + "/a.jpg", "private bytes");

    // "Attachments" is a link to a private folder that holds a file of the stored name.
    const QUuid linkedAttachments = QUuid::createUuid();
    const QString first = base + "/" + upper(linkedAttachments);
    // The manifest is written alone, because writePackage() would create a real "Attachments"
    // folder and leave no room for the link.
    writeFile(first + "/manifest.json", json(manifest(linkedAttachments, "Site A", {"a.jpg"})));
    ASSERT_TRUE(QFile::link(secret, first + "/Attachments"));
    EXPECT_FALSE(validate(first, linkedAttachments));

    // The package folder itself is a link to a valid package elsewhere.
    const QUuid linkedPackage = QUuid::createUuid();
    // The folder name has a prefix and is not the bare id, so validation goes by the id it is
    // given.
    const QString real = TestEnvironment::tempDir() + "/real-" + upper(linkedPackage);
    writePackage(real, manifest(linkedPackage, "Site A", {"a.jpg"}));
    // First shows that the package is accepted at its real place, so the refusal below is due to
    // the link alone.
    ASSERT_TRUE(validate(real, linkedPackage));
    ASSERT_TRUE(QFile::link(real, base + "/" + upper(linkedPackage)));
    EXPECT_FALSE(validate(base + "/" + upper(linkedPackage), linkedPackage));

    // An attachment that is a FIFO: opening it for reading would wait for a writer.
    const QUuid fifo = QUuid::createUuid();
    const QString third = base + "/" + upper(fifo);
    // writePackage() writes a plain file named "pipe"; it is removed and a FIFO put there under
    // the name the manifest expects.
    writePackage(third, manifest(fifo, "Site A", {"a.jpg", "pipe"}));
    QFile::remove(third + "/Attachments/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(third + "/Attachments/pipe").constData(), 0600), 0);
    // Starts before the call, so the check after it shows that the refusal came at once and not
    // after a wait.
    QDeadlineTimer deadline(5000);
    EXPECT_FALSE(validate(third, fifo));
    EXPECT_FALSE(deadline.hasExpired());

    // An attachment that is a link to a private file.
    const QUuid linkedFile = QUuid::createUuid();
    const QString fourth = base + "/" + upper(linkedFile);
    writePackage(fourth, manifest(linkedFile, "Site A", {"a.jpg"}));
    // The plain file has to go first, since a link cannot be made over an existing name.
    QFile::remove(fourth + "/Attachments/a.jpg");
    ASSERT_TRUE(QFile::link(secret + "/a.jpg", fourth + "/Attachments/a.jpg"));
    EXPECT_FALSE(validate(fourth, linkedFile));
}
