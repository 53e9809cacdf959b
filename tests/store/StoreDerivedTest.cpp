/*
 * Checks how versions made from a memory, an edited picture or a moment cut from a video, are
 * named, written and added to the library. The first tests call the naming functions directly with
 * tables of input and result. The rest run the store: a save returns a future, the file is written
 * away from the GUI thread, and then the memory is inserted, selected and announced with a notice.
 * A source that does not fit is refused silently, a failed write is logged, and a version the
 * library cannot keep brings a notice.
 */
#include "../capture/ImportWaiting.h"
#include "StoreTestSupport.h"

#include "preview/DerivedMediaNames.h"

#include <QRegularExpression>

namespace {

// Seconds are rounded to the nearest whole before they are split, so 59.5 becomes 60 and reads
// "1:00", while 3599.4 stays below the hour as "59:59". Hours appear only from 3600 on, and the
// minutes are padded only then: 3725 is 1 h, 2 min and 5 s, so "1:02:05". Negative values and NaN
// count as zero.
TEST(DerivedMediaNamesTest, MomentTimeText)
{
    const std::vector<std::pair<double, const char *>> cases{
        {65.4, "1:05"},     {59.5, "1:00"},       {0.5, "0:01"},    {3599.4, "59:59"},
        {3600, "1:00:00"},  {3725, "1:02:05"},    {-3, "0:00"},     {-0.4, "0:00"},
        {std::nan(""), "0:00"}, {36000 * 3.0, "30:00:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(DerivedMediaNames::momentTimeText(seconds), QString::fromUtf8(text)) << seconds;
}

// The title loses surrounding space, leading folders and its extension. Machine-made names give
// way to the general "Video Moment", whatever their letter case. The pattern is strict: with five
// digits in place of six for the time, the name counts as the person's own and is kept. A blank
// title gets the general form too, and "Video Moment" is not doubled.
TEST(DerivedMediaNamesTest, MomentTitle)
{
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Holiday.mov", "Holiday \u2014 Moment at 1:05"},
        {"  Holiday  \n", "Holiday \u2014 Moment at 1:05"},
        {"trips/Rome.mp4", "Rome \u2014 Moment at 1:05"},
        {"Video-2024-05-06-123456-ABCDEF12", "Video Moment \u2014 1:05"},
        {"video-2024-05-06-123456-abcdef12.MOV", "Video Moment \u2014 1:05"},
        {"video-output-3F2A91C0-1111-2222-3333-444455556666-2", "Video Moment \u2014 1:05"},
        {"Video-2024-05-06-12345-ABCDEF12", "Video-2024-05-06-12345-ABCDEF12 \u2014 Moment at 1:05"},
        {"   ", "Video Moment \u2014 1:05"},
        {"Video Moment", "Video Moment \u2014 1:05"},
    };
    for (const auto &[title, expected] : cases)
        EXPECT_EQ(DerivedMediaNames::momentTitle(QString::fromUtf8(title), QStringLiteral("1:05")),
                  QString::fromUtf8(expected))
            << title;
}

TEST(DerivedMediaNamesTest, FileNamesStayWithin255BytesAndCutOnlyBetweenCharacters)
{
    // This suffix takes 20 bytes, which leaves 255 - 20 = 235 for the stem. The suffix is kept
    // whole and only the stem is cut, so the id and the extension survive.
    const QString suffix = QStringLiteral("-edited-3F2504E0.jpg");
    // Several code points that are shown as one character. Thirteen of them take 234 bytes, and
    // the one byte left over stays unused, because a cut inside would leave a different picture or
    // broken text.
    const QString family = QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one character, 18 bytes
    const struct
    {
        const char *name;
        QString stem;
        QString kept; // the stem as it stands in the name
    } cases[] = {
        {"short", QStringLiteral("Beach"), QStringLiteral("Beach")},
        {"exactly at the limit", QString(235, QLatin1Char('a')), QString(235, QLatin1Char('a'))},
        {"one byte over", QString(236, QLatin1Char('a')), QString(235, QLatin1Char('a'))},
        {"letters with combining accents", QString::fromUtf8("e\u0301").repeated(100),
         QString::fromUtf8("e\u0301").repeated(78)}, // 3 bytes each: 234 of 235
        {"joined emoji", family.repeated(20), family.repeated(13)}, // 18 bytes each: 234 of 235
        {"flags", QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(40),
         QString::fromUtf8("\U0001F1E9\U0001F1EA").repeated(29)}, // 8 bytes each: 232 of 235
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = DerivedMediaNames::fileName(c.stem, suffix);
        EXPECT_EQ(name, c.kept + suffix);
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

// Slashes become dashes, then leading dots and outer spaces go, and an empty result is replaced by
// the fallback. "../../etc/passwd" first reads "..-..-etc-passwd" and then loses its leading dots,
// which gives "-..-etc-passwd". ".." has nothing left and becomes the fallback. Dots inside a
// name, as in "x..y", do no harm and stay.
TEST(DerivedMediaNamesTest, SafeFileStem)
{
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Beach", "Beach"},       {"a/b", "a-b"},   {"..", "F"},           {"../../etc/passwd", "-..-etc-passwd"},
        {".hidden", "hidden"},    {"", "F"},        {" . / ", "-"},        {"x..y", "x..y"},
    };
    for (const auto &[stem, expected] : cases)
        EXPECT_EQ(DerivedMediaNames::safeFileStem(QString::fromUtf8(stem), QStringLiteral("F")),
                  QString::fromUtf8(expected))
            << stem;
}

class StoreDerivedTest : public StoreTest
{
protected:
    QString items() const { return libraryFolder() + QStringLiteral("/Items"); }

    // Only sets the path; no file is written there. That is enough here, because an edit gets its
    // bytes from the caller and a moment gets a separate clip, so the source path serves for its
    // name and extension.
    VeskItem fileMemory(const QString &title, const QString &fileName, VeskKind kind = VeskKind::file)
    {
        VeskItem item = makeItem(title, utc(2024, 1, 1), kind);
        item.filePath = items() + QLatin1Char('/') + uuidText(item.id) + QLatin1Char('/') + fileName;
        return item;
    }
    // The first eight characters of the id, which the store puts into the names of new files.
    // Expected names can be built only after the save, since the new id is not known before.
    QString idPart(const VeskItem &item) const { return uuidText(item.id).left(8); }
    QString expectedPath(const VeskItem &item, const QString &fileName) const
    {
        return items() + QLatin1Char('/') + uuidText(item.id) + QLatin1Char('/') + fileName;
    }
    // The marker text keeps a file that cannot be opened apart from one that is merely empty.
    QByteArray contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Gives the saved memory, or nothing when the save was refused or failed. Both cases look the
    // same here, so the tests use the log and the notice to tell them apart.
    static std::optional<VeskItem> answered(QFuture<std::optional<VeskItem>> saving)
    {
        return derivedVersion(std::move(saving));
    }
    int warmed(const VeskItem &item) const
    {
        return eventCount(QStringLiteral("warmThumbnail:") + uuidText(item.id));
    }
};

TEST_F(StoreDerivedTest, EditedImageOfAFileMemory)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Scans"), utc(2023, 1, 1)};
    // The memory's kind is file, not image, so its extension is what makes it a picture, in
    // capitals too. The title and the file's stem differ on purpose, to show which of them ends up
    // where.
    VeskItem scan = fileMemory(QStringLiteral("My scan"), QStringLiteral("scan.TIFF"));
    scan.groupID = group.id;
    const VeskItem other = makeItem(QStringLiteral("other"), utc(2023, 1, 1));
    seed({scan, other}, {group});
    openStore();
    store->select(other.id);
    events.clear();

    // The extension comes with a dot and in capitals and must end up as a plain ".jpg". The new
    // name starts from the file's stem "scan" and not from the title "My scan", which goes into
    // the searchable text and the notice.
    const auto saved = answered(store->saveEditedImage("edited bytes", scan, QStringLiteral(".JPG")));
    ASSERT_TRUE(saved);
    const QString fileName = QStringLiteral("scan-edited-") + idPart(*saved) + QStringLiteral(".jpg");
    EXPECT_EQ(saved->title, fileName);
    EXPECT_EQ(saved->filePath, expectedPath(*saved, fileName));
    EXPECT_EQ(contents(*saved->filePath), QByteArray("edited bytes"));
    EXPECT_EQ(saved->kind, VeskKind::image);
    EXPECT_EQ(saved->createdAt, clock.now());
    EXPECT_FALSE(saved->text);
    EXPECT_FALSE(saved->urlString);
    EXPECT_TRUE(saved->note.isEmpty());
    EXPECT_EQ(saved->searchableText, QStringLiteral("scan edited derived image My scan"));
    EXPECT_EQ(saved->groupID, group.id);
    EXPECT_EQ(saved->sourceItemID, scan.id);

    EXPECT_EQ(store->items().first(), *saved);
    EXPECT_EQ(store->selectedID(), saved->id);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{other.id}); // the multi-selection stays
    EXPECT_EQ(rows(QStringLiteral("SELECT source_item_id FROM vesks WHERE id = '%1';").arg(uuidText(saved->id))),
              QStringList{uuidText(scan.id)});
    EXPECT_EQ(warmed(*saved), 1);
    EXPECT_EQ(thumbnails.calls(), QStringList{QStringLiteral("thumbnail:%1:520").arg(uuidText(saved->id))});
    ASSERT_TRUE(store->intakeNotice());
    EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::version);
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Edited version saved"));
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("My scan"));
    EXPECT_EQ(store->intakeNotice()->relatedID, saved->id);
}

TEST_F(StoreDerivedTest, EditedVersionOfAVersionPointsToTheFirstSource)
{
    const VeskItem beach = fileMemory(QStringLiteral("Beach day"), QStringLiteral("Beach.png"), VeskKind::image);
    openStore();
    static_cast<Library &>(*store).insertNewItem(beach);
    const auto first = answered(store->saveEditedImage("one", beach, QStringLiteral("png")));
    ASSERT_TRUE(first);
    // The source is now itself a version, and no extension is given. The new memory must point to
    // the beach picture and not to the version in between, so chains never grow deeper than one
    // step. The file name does grow, with one "-edited-" part for each round.
    const auto second = answered(store->saveEditedImage("two", *first, QString()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sourceItemID, beach.id);
    EXPECT_EQ(second->title,
              QStringLiteral("Beach-edited-") + idPart(*first) + QStringLiteral("-edited-") + idPart(*second)
                  + QStringLiteral(".png"));
    // The version in between has a file name as its title, so this text can come only from the
    // first source, which is why the beach picture had to be inserted into the library.
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("Beach day"));
    EXPECT_FALSE(second->groupID);
}

TEST_F(StoreDerivedTest, EditedImageNeedsAPicture)
{
    openStore();
    log.clear();
    // A PDF and a note without a file are not pictures. They are turned down before anything is
    // written: no log line, no memory, and not even the Items folder.
    EXPECT_FALSE(answered(store->saveEditedImage("x", fileMemory(QStringLiteral("doc"), QStringLiteral("doc.pdf")), "png")));
    EXPECT_FALSE(answered(store->saveEditedImage("x", makeItem(QStringLiteral("note"), utc(2024, 1, 1)), "png")));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(items()));
}

// A picture without a stored file names the new file after its title, which can hold anything.
TEST_F(StoreDerivedTest, TitlesWithSeparatorsAndDotsStayInTheMemorysFolder)
{
    const QString outside = TestEnvironment::dataHome() + QStringLiteral("/Decoy");
    QDir().mkpath(outside);
    openStore();
    const std::vector<std::pair<const char *, const char *>> cases{
        {"Sunset", "Sunset"},
        {"a/b", "a-b"},
        {"..", "Vesk-Image"},
        {"../../../Decoy/x", "-..-..-Decoy-x"},
        {"/etc/passwd", "-etc-passwd"},
        {"", "Vesk-Image"},
    };
    // With no stored file the title supplies the stem, and an empty stem falls back to
    // "Vesk-Image".
    for (const auto &[title, stem] : cases) {
        SCOPED_TRACE(title);
        VeskItem picture = makeItem(QString::fromUtf8(title), utc(2024, 1, 1), VeskKind::image);
        const auto saved = answered(store->saveEditedImage("bytes", picture, QStringLiteral("png")));
        ASSERT_TRUE(saved);
        const QString fileName = QString::fromUtf8(stem) + QStringLiteral("-edited-") + idPart(*saved) + ".png";
        EXPECT_EQ(saved->title, fileName);
        EXPECT_EQ(saved->filePath, expectedPath(*saved, fileName));
        // Canonical paths have links and dots resolved, so this compares the folder the file is
        // really in and not just the text of its path.
        EXPECT_EQ(QFileInfo(*saved->filePath).canonicalPath(),
                  QFileInfo(items() + QLatin1Char('/') + uuidText(saved->id)).canonicalFilePath());
        EXPECT_EQ(contents(*saved->filePath), QByteArray("bytes"));
    }
    EXPECT_TRUE(QDir(outside).isEmpty());
}

TEST_F(StoreDerivedTest, FailedWritesSaveNothing)
{
    openStore();
    const VeskItem picture = makeItem(QStringLiteral("pic"), utc(2024, 1, 1), VeskKind::image);

    // An extension that would lead out of the folder.
    EXPECT_FALSE(answered(store->saveEditedImage("x", picture, QStringLiteral("png/../../../evil"))));
    // The extension "png/../../../evil" would climb from the new file's name through its own
    // folder and Items and end at "evil" in the library folder, which is the place the next line
    // looks at.
    EXPECT_EQ(logCount(QStringLiteral("Vesk derived-image save error: ")), 1);
    EXPECT_FALSE(QFileInfo::exists(libraryFolder() + QStringLiteral("/evil")));

    // A file where the Items folder should be.
    QDir(items()).removeRecursively();
    // A plain file now has the name of the Items folder, so no folder for a memory can be made
    // below it.
    QFile blocker(items());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(answered(store->saveEditedImage("x", picture, QStringLiteral("png"))));
    // Counts add up over the whole test: this is the second failed picture. Videos log under their
    // own text and start from one.
    EXPECT_EQ(logCount(QStringLiteral("Vesk derived-image save error: ")), 2);
    const VeskItem video = fileMemory(QStringLiteral("v"), QStringLiteral("v.mov"));
    EXPECT_FALSE(answered(store->saveVideoMoment(TestEnvironment::tempDir() + "/clip.mov", video, 1)));
    EXPECT_EQ(logCount(QStringLiteral("Vesk derived-video save error: ")), 1);

    EXPECT_TRUE(store->items().isEmpty());
    // A failed write is only logged. The notice that something was not saved belongs to the case
    // where the file was written but the library could not keep it.
    EXPECT_FALSE(store->intakeNotice());
}

// A version the library cannot keep leaves no file behind and shows nowhere; the person is told why.
TEST_F(StoreDerivedTest, AVersionTheLibraryCannotKeepLeavesNothing)
{
    const VeskItem picture = makeItem(QStringLiteral("pic"), utc(2024, 1, 1), VeskKind::image);
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "its row cannot be written" : "the library is closed");
        // Has to be set before openStore(), which opens the library accordingly. The old store is
        // closed and its folder emptied first, so the second round does not start with what the
        // first one left.
        withoutDatabase = !open;
        store.reset();
        QDir(libraryFolder()).removeRecursively();
        openStore();
        // The trigger makes inserts into this table fail, while the database itself stays open and
        // readable. That reaches the case where the file is already written and only the row is
        // refused.
        if (open)
            rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON vesks "
                                                                   "BEGIN SELECT RAISE(ABORT, 'no room'); END;"));
        EXPECT_FALSE(answered(store->saveEditedImage("edited", picture, QStringLiteral("png"))));
        // The unwanted file is removed on the file worker, so the folder is looked at only once
        // that is done.
        VeskStoreTestAccess::fileWork(*store).waitForDone();
        EXPECT_TRUE(store->items().isEmpty());
        EXPECT_TRUE(QDir(items()).isEmpty()) << "a file of a version that was not kept";
        ASSERT_TRUE(store->intakeNotice());
        EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::unsaved);
    }
}

TEST_F(StoreDerivedTest, VideoMoment)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2023, 1, 1)};
    VeskItem holiday = fileMemory(QStringLiteral("Holiday.mov"), QStringLiteral("Holiday.MOV"));
    holiday.groupID = group.id;
    const VeskItem other = makeItem(QStringLiteral("other"), utc(2023, 1, 1));
    seed({holiday, other}, {group});
    const QString clip = TestEnvironment::tempDir() + QStringLiteral("/export.MP4");
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clip bytes");
    }
    openStore();
    store->select(other.id);
    events.clear();

    const auto saved = answered(store->saveVideoMoment(clip, holiday, 65.4));
    ASSERT_TRUE(saved);
    // The time 65.4 reads "1:05", and its colon becomes a dash in the file name. The stem comes
    // from the stored file, and the clip's extension is put in small letters.
    const QString fileName = QStringLiteral("Holiday-moment-1-05-") + idPart(*saved) + QStringLiteral(".mp4");
    EXPECT_EQ(saved->filePath, expectedPath(*saved, fileName));
    EXPECT_EQ(contents(*saved->filePath), QByteArray("clip bytes"));
    EXPECT_TRUE(QFileInfo::exists(clip)); // the caller removes its own file
    EXPECT_EQ(saved->title, QStringLiteral("Holiday \u2014 Moment at 1:05"));
    EXPECT_EQ(saved->kind, VeskKind::file);
    // Built from the source file's stem, the new title, fixed words, the time and last the
    // source's title, so the moment can be found by what its source was called.
    EXPECT_EQ(saved->searchableText,
              QStringLiteral("Holiday Holiday \u2014 Moment at 1:05 moment video moment derived video timestamp 1:05 "
                             "Holiday.mov"));
    EXPECT_EQ(saved->groupID, group.id);
    EXPECT_EQ(saved->sourceItemID, holiday.id);
    EXPECT_EQ(store->items().first(), *saved);
    EXPECT_EQ(store->selectedID(), saved->id);
    // An edited picture leaves the multi-selection as it was; a moment replaces it, and the
    // selection is recorded as a use.
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{saved->id}); // the moment is the only selection
    EXPECT_EQ(eventCount(QStringLiteral("recordSelection:") + uuidText(saved->id)), 1);
    EXPECT_EQ(warmed(*saved), 1);
    ASSERT_TRUE(store->intakeNotice());
    EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::version);
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Video moment saved"));
    EXPECT_EQ(store->intakeNotice()->detail, saved->title);
    EXPECT_EQ(store->intakeNotice()->relatedID, saved->id);
}

// An edit of an edit of an edit keeps fitting in one file name, also with many-byte characters.
TEST_F(StoreDerivedTest, VersionsOfVersionsKeepWithinTheFileNameLimit)
{
    const QString clip = TestEnvironment::tempDir() + QStringLiteral("/clip.mov");
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    openStore();
    // Longer than a file name may be even before a suffix is added. That works because the source
    // file is never created, only named.
    const QString stem = QString::fromUtf8("Gl\u00fcck \U0001F1E9\U0001F1EA ").repeated(20); // 300 bytes
    VeskItem picture = fileMemory(QStringLiteral("picture"), stem + QStringLiteral(".png"), VeskKind::image);
    // Every round edits the result of the one before. The older "-edited-" part stands at the end
    // of the stem, where the cut is made, so it is shortened to make room while the newest suffix
    // stays whole.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto edited = answered(store->saveEditedImage("bytes", picture, QStringLiteral("png")));
        ASSERT_TRUE(edited);
        const QString name = QFileInfo(*edited->filePath).fileName();
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.endsWith(QStringLiteral("-edited-") + idPart(*edited) + QStringLiteral(".png")));
        EXPECT_TRUE(QFileInfo::exists(*edited->filePath));
        picture = *edited;
    }
    const VeskItem video = fileMemory(QStringLiteral("video"), stem + QStringLiteral(".mov"));
    const auto moment = answered(store->saveVideoMoment(clip, video, 65));
    ASSERT_TRUE(moment);
    EXPECT_LE(QFileInfo(*moment->filePath).fileName().toUtf8().size(), 255);
    EXPECT_TRUE(QFileInfo::exists(*moment->filePath));
    // This shorter text is the start of both the picture and the video error, so one count covers
    // the two.
    EXPECT_EQ(logCount(QStringLiteral("Vesk derived")), 0);
}

// The new file is written on the pool, never on the GUI thread: the call answers before it is there, and the
// memory comes once it is, pointing at it.
TEST_F(StoreDerivedTest, TheNewFileIsWrittenAwayFromTheGuiThreadBeforeItsMemory)
{
    const QString clip = TestEnvironment::tempDir() + QStringLiteral("/clip.mov");
    writeTestFile(clip, "clip bytes");
    openStore();
    const VeskItem picture = makeItem(QStringLiteral("pic"), utc(2024, 1, 1), VeskKind::image);
    const VeskItem video = fileMemory(QStringLiteral("video"), QStringLiteral("video.mov"));
    const std::pair<const char *, std::function<QFuture<std::optional<VeskItem>>()>> saves[] = {
        {"edited picture", [&] { return store->saveEditedImage("edited", picture, QStringLiteral("png")); }},
        {"video moment", [&] { return store->saveVideoMoment(clip, video, 3); }},
    };
    for (const auto &[name, save] : saves) {
        SCOPED_TRACE(name);
        // Counted anew for each case, because the first one leaves its memory in the library.
        const qsizetype before = store->items().size();
        const QFuture<std::optional<VeskItem>> saving = save();
        // Asked right after the call, with no waiting in between. The list must be unchanged as
        // well, so nobody sees a memory whose file is still being written.
        EXPECT_FALSE(saving.isFinished()) << "the file was written on the GUI thread";
        EXPECT_EQ(store->items().size(), before);
        const std::optional<VeskItem> saved = answered(saving);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(QFileInfo::exists(*saved->filePath));
        EXPECT_EQ(store->items().first().id, saved->id);
    }
}

TEST_F(StoreDerivedTest, VideoMomentNamesAndRefusals)
{
    const QString clip = TestEnvironment::tempDir() + QStringLiteral("/export");
    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    openStore();
    log.clear();
    // An AVI file is not among the accepted videos. The note on the next line is refused although
    // its title ends in ".mov": the stored file decides, not the title.
    EXPECT_FALSE(answered(store->saveVideoMoment(clip, fileMemory(QStringLiteral("clip"), QStringLiteral("clip.avi")), 1)));
    EXPECT_FALSE(answered(store->saveVideoMoment(clip, makeItem(QStringLiteral("clip.mov"), utc(2024, 1, 1)), 1)));
    EXPECT_TRUE(log.lines().isEmpty());

    // A machine-made source title, a clip without an extension, a long position.
    const VeskItem recording =
        fileMemory(QStringLiteral("video-2024-05-06-123456-abcdef12"), QStringLiteral("rec.m4v"));
    // The position 3725 gives "1:02:05" in the title and "1-02-05" in the file name. The
    // machine-made title is replaced by the general one, while the file name still begins with the
    // source's stem "rec". The clip has no extension, so the new file gets ".mov".
    const auto saved = answered(store->saveVideoMoment(clip, recording, 3725));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, QStringLiteral("Video Moment \u2014 1:02:05"));
    EXPECT_EQ(QFileInfo(*saved->filePath).fileName(),
              QStringLiteral("rec-moment-1-02-05-") + idPart(*saved) + QStringLiteral(".mov"));
}

} // namespace
