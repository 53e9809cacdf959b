/*
 * Checks how pictures are analysed, first through the pure helpers of ItemAnalysis and then
 * through a whole store whose recognisers are fakes. The helper tests pin down label text,
 * recognised text, appending to searchable text and face crops with worked cases. The store tests
 * set the fakes' answers, open the store and let analysis run by import, by saving an edited
 * version, by the backfill at opening or by a direct saveAnalysisResults() call. They then compare
 * the memory, its face rows and mark in the database, the face revision and the indexing count.
 * Seeding comes before opening and settling before checking, because the work finishes on other
 * threads and through events.
 */
#include "../capture/ImportWaiting.h"
#include "../store/StoreTestSupport.h"
#include "AnalysisFakes.h"
#include "search/ItemAnalysis.h"
#include "search/ItemAnalyzer.h"
#include "search/SemanticEmbeddingEngine.h"
#include "store/AnalysisScheduler.h"
#include "store/SearchStages.h"

#include <QImage>
#include <cmath>
#include <limits>

namespace {

TEST(ItemAnalysisText, LabelsQualifyFromTheThresholdAndAtMostEighteen)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // "traffic_light" sits exactly on the threshold of 0.06 and is kept, while "cat" at 0.0599 is
    // dropped. The underscore and the comma both turn into spaces, so "a,b_c" gives "a b c". NaN
    // compares false with any number, and "x" must not slip through because of that.
    FixedLabeler labeler({{"dog", 0.9f}, {"traffic_light", 0.06f}, {"cat", 0.0599f}, {"a,b_c", 0.5f}, {"x", nan}});
    const QImage picture(4, 4, QImage::Format_RGB32);
    EXPECT_EQ(ItemAnalysis::labelText(&labeler, picture), "dog traffic light a b c");

    // The 25 labels share one score well above the threshold, so only the limit can cut them: l0
    // to l17 stay, in the order the labeler gave them.
    std::vector<ImageLabel> many;
    QStringList first18;
    for (int i = 0; i < 25; ++i) {
        many.push_back({QStringLiteral("l%1").arg(i), 0.5f});
        if (i < 18)
            first18 << QStringLiteral("l%1").arg(i);
    }
    const FixedLabeler manyLabels(many);
    EXPECT_EQ(ItemAnalysis::labelText(&manyLabels, picture), first18.join(' '));
    // A missing labeler and a null picture both give empty text, so a caller needs no check of its
    // own before asking.
    EXPECT_EQ(ItemAnalysis::labelText(nullptr, picture), "");
    EXPECT_EQ(ItemAnalysis::labelText(&labeler, QImage()), "");
}

TEST(ItemAnalysisText, TextIsOneLinePerRegionCutTo120000Characters)
{
    const QImage picture(4, 4, QImage::Format_RGB32);
    const FixedTextRecognizer twoLines(QStringList{"HARBOUR", "LISBON"});
    EXPECT_EQ(ItemAnalysis::recognizedText(&twoLines, picture), "HARBOUR\nLISBON");
    // 150000 characters in a single line show that the cut applies to the text itself and not to
    // the number of lines.
    const FixedTextRecognizer huge(QStringList{QString(150000, QLatin1Char('w'))});
    EXPECT_EQ(ItemAnalysis::recognizedText(&huge, picture).size(), 120000);
    const FixedTextRecognizer nothing;
    EXPECT_EQ(ItemAnalysis::recognizedText(&nothing, picture), "");
}

// The text is appended first and the labels after it, each behind a space and only if the string
// does not hold it by then. That is why text and label "harbour" give one "harbour": the label is
// compared with the string that already has the text. The comparison heeds case, so "HARBOUR" is
// added next to "harbour", but it treats the composed and decomposed accent as the same.
TEST(ItemAnalysisText, AppendsOnlyWhatIsNotThereYet)
{
    const QString composed = QString::fromUtf8("caf\xC3\xA9");   // é as one code point
    const QString decomposed = QString::fromUtf8("cafe\xCC\x81"); // e and a combining accent
    const struct
    {
        QString searchable, text, labels, expected;
    } cases[] = {
        {"photo.png", "", "", "photo.png"},
        {"photo.png", "HARBOUR", "", "photo.png HARBOUR"},
        {"photo.png", "", "dog", "photo.png dog"},
        {"photo.png", "HARBOUR", "dog", "photo.png HARBOUR dog"},
        {"photo.png HARBOUR", "HARBOUR", "", "photo.png HARBOUR"},
        {"photo.png", "harbour", "harbour", "photo.png harbour"},
        {"photo.png harbour", "HARBOUR", "", "photo.png harbour HARBOUR"},
        {"menu " + composed, decomposed, "", "menu " + composed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemAnalysis::searchableTextAfterAnalysis(c.searchable, c.text, c.labels), c.expected)
            << c.text.toStdString();
}

TEST(FaceCrops, GrowClipAndExtendToWholePixels)
{
    // The box counts from the bottom, so its top edge in pixels is (1 - y - height) x picture
    // height: for y 0.5 and height 0.25 in 200 px that is 50. Each side then grows by 18% of the
    // larger side (50 x 0.18 = 9), the edges are pulled outward to whole pixels and cut at the
    // picture, and a crop with a side below 20 px is dropped.
    const struct
    {
        QSize picture;
        QRectF box; // normalised, origin at the lower left
        std::optional<QRect> crop;
    } cases[] = {
        // 10x10 px grows to 13.6, extended to whole pixels it stays below 20: dropped.
        {{200, 200}, {0.5, 0.5, 0.05, 0.05}, std::nullopt},
        // 50x50 at (50, 50) from the top: grown by 9 on each side.
        {{200, 200}, {0.25, 0.5, 0.25, 0.25}, QRect(41, 41, 68, 68)},
        // Larger side decides: 40 wide, 20 high grows by 7.2 on every side, ends pulled outward.
        {{100, 100}, {0.3, 0.4, 0.4, 0.2}, QRect(22, 32, 56, 36)},
        // At the left and top border the grown box is cut there.
        {{100, 100}, {0.0, 0.6, 0.4, 0.4}, QRect(0, 0, 48, 48)},
        // 16x16 grows to 21.76: kept.
        {{100, 100}, {0.42, 0.42, 0.16, 0.16}, QRect(39, 39, 22, 22)},
        // Cut at the border to below 20 px: dropped.
        {{100, 100}, {0.95, 0.4, 0.05, 0.2}, std::nullopt},
        // Entirely outside: dropped.
        {{100, 100}, {1.5, 1.5, 0.1, 0.1}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ItemAnalysis::faceCropRect(c.picture, c.box), c.crop)
            << c.box.x() << "," << c.box.y() << " " << c.box.width() << "x" << c.box.height();
}

TEST(FaceCrops, DroppedFacesKeepTheirPositionAndBoxesStayNormalised)
{
    // The middle face is 4x2 px in this picture and far too small after growing, so it yields no
    // record. The last one still gets index 2, since faceIndex is the position in the detector's
    // list and not in the result.
    FixedFaceDetector detector({faceAt(0.1, 0.5, 0.25, 0.25, 0.75f), faceAt(0.5, 0.5, 0.02, 0.02),
                                faceAt(0.6, 0.1, 0.3, 0.3, 0.5f)});
    // Its feature vector is the size of the crop it was handed, which makes the crop visible in
    // the record: 50 + 2 x 9 = 68 wide and 25 + 2 x 9 = 43 high.
    CropSizePrinter printer;
    // Width and height differ, so a mix-up of the two when scaling the box would change the
    // numbers below.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QUuid id = QUuid::createUuid();
    const QDateTime now(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
    const QVector<VeskFaceRecord> records = ItemAnalysis::detectFaces(&detector, &printer, picture, id, now);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].faceIndex, 0);
    EXPECT_EQ(records[1].faceIndex, 2);
    EXPECT_EQ(records[0].veskID, id);
    EXPECT_FALSE(records[0].clusterID);
    // The record keeps the detector's own box, neither grown nor converted to pixels; the grown
    // crop serves only the feature print.
    EXPECT_DOUBLE_EQ(records[1].x, 0.6);
    EXPECT_DOUBLE_EQ(records[1].y, 0.1);
    EXPECT_DOUBLE_EQ(records[0].confidence, 0.75);
    EXPECT_EQ(records[0].featureModel, "vision-image-featureprint-r1");
    EXPECT_EQ(records[0].createdAt, now);
    // 50x25 px grows by 9 on each side.
    EXPECT_EQ(records[0].featureVector, (QVector<double>{68, 43}));
    EXPECT_NE(records[0].id, records[1].id);
    EXPECT_TRUE(ItemAnalysis::detectFaces(&detector, &printer, QImage(), id, now).isEmpty());
}

// A store whose analysis runs fake recognisers.
class ItemAnalysisStore : public StoreTest
{
protected:
    // Memories have to be seeded before this call, because the store reads the library and picks
    // its backfill as it opens. The reference stays valid until `store` is reset or replaced.
    VeskStore &openAnalysing()
    {
        VeskStoreServices s = services();
        s.models = {embedder, text, labels, faces, printer};
        // The new store is built before the assignment destroys the old one, so a test that opens
        // the library a second time resets `store` first.
        store = std::make_unique<VeskStore>(s);
        return *store;
    }
    void settleAnalysis()
    {
        // One pass is not enough: a finished analysis is delivered as an event, which can start an
        // embedding, whose result is delivered as an event again. The clock does not move here, so
        // a backfill waiting in its pause stays there until the test advances it.
        for (int round = 0; round < 40; ++round) {
            VeskStoreTestAccess::analyzer(*store).waitForDone();
            store->analysis().embeddingEngine().waitForDone();
            settleEvents();
        }
    }
    QString writePicture(const QString &name)
    {
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString path = TestEnvironment::tempDir() + "/" + name;
        // The format is given explicitly, so even a name like "c.bin" holds a readable PNG.
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    }
    VeskItem imageItem(const QString &title, const std::optional<QString> &file, VeskKind kind = VeskKind::image)
    {
        VeskItem item = makeItem(title, clock.now(), kind);
        item.filePath = file;
        return item;
    }
    int faceRows(const QUuid &id)
    {
        return rows("SELECT COUNT(*) FROM vesk_faces WHERE vesk_id = '" + uuidText(id) + "';").value(0).toInt();
    }
    bool marked(const QUuid &id)
    {
        // True for exactly one row, so a memory marked twice would fail the check as well.
        return rows("SELECT COUNT(*) FROM vesk_face_analysis WHERE vesk_id = '" + uuidText(id) + "';").value(0) == "1";
    }

    // The fakes are shared with the store, so a test can change their answers and read their
    // counters while it runs, and they outlive a store that is reset.
    std::shared_ptr<TableEmbedder> embedder = std::make_shared<TableEmbedder>();
    std::shared_ptr<FixedTextRecognizer> text = std::make_shared<FixedTextRecognizer>();
    std::shared_ptr<FixedLabeler> labels = std::make_shared<FixedLabeler>();
    std::shared_ptr<FixedFaceDetector> faces = std::make_shared<FixedFaceDetector>();
    std::shared_ptr<CropSizePrinter> printer = std::make_shared<CropSizePrinter>();
};

TEST_F(ItemAnalysisStore, AnImportedPictureGetsItsTextLabelsFacesAndMark)
{
    text->lines = {"HARBOUR", "LISBON"};
    labels->labels = {{"boat", 0.4f}};
    faces->faces = {faceAt(0.1, 0.1, 0.4, 0.6)};
    embedder->answer("Photo", {1, 0});
    VeskStore &s = openAnalysing();
    // Read after opening and before the import, so that the later check sees the one step made by
    // saving this picture's faces.
    const int revision = s.parts().faces.revision();
    // first() needs a non-empty list, so the test stops here if the import failed.
    ASSERT_TRUE(imported(s, writePicture("harbour.png")));
    const QUuid id = s.items().first().id;
    settleAnalysis();

    const VeskItem analysed = s.items().first();
    EXPECT_TRUE(analysed.searchableText.endsWith(" HARBOUR\nLISBON boat")) << analysed.searchableText.toStdString();
    // The list in memory and the row in the database must both have the new text.
    EXPECT_EQ(rows("SELECT searchable_text FROM vesks WHERE id = '" + uuidText(id) + "';").value(0),
              analysed.searchableText);
    EXPECT_EQ(faceRows(id), 1);
    EXPECT_TRUE(marked(id));
    EXPECT_EQ(s.parts().faces.revision(), revision + 1);
    EXPECT_EQ(s.parts().faces.records().size(), 1);
    EXPECT_EQ(s.analysis().indexingCount(), 0);
    // The stored text keeps the line break between the two regions, whereas the embedder is asked
    // with a space in its place.
    EXPECT_TRUE(embedder->asked().last().contains("HARBOUR LISBON boat"));
    s.search().setSearchText("lisbon");
    clock.advance(300);
    EXPECT_EQ(s.search().filteredItems().size(), 1);
}

// An edited version of a picture, saved as a new memory, is analysed as a dropped picture is: its text, labels
// and faces land at once, not at the next launch's backfill.
TEST_F(ItemAnalysisStore, ASavedEditedVersionIsAnalysedAsANewPicture)
{
    text->lines = {"PARKING ZONE B"};
    labels->labels = {{"car", 0.3f}};
    faces->faces = {faceAt(0.2, 0.2, 0.4, 0.5)};
    VeskStore &s = openAnalysing();
    ASSERT_TRUE(imported(s, writePicture("sign.png")));
    // The original has to be finished first; otherwise its own face save could fall after the
    // revision is read and be counted as the edited version's.
    settleAnalysis();
    const VeskItem original = s.items().first();
    const int revision = s.parts().faces.revision();
    QFile file(*original.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The unchanged bytes do for an edit, since what matters is that the save produces a new
    // memory with its own file.
    const auto edited = derivedVersion(s.saveEditedImage(file.readAll(), original, QStringLiteral("png")));
    ASSERT_TRUE(edited);
    settleAnalysis();

    // Looked up by id, so the test does not depend on where the new memory lands in the list.
    const auto saved = std::find_if(s.items().cbegin(), s.items().cend(), [&](const VeskItem &i) { return i.id == edited->id; });
    ASSERT_NE(saved, s.items().cend());
    EXPECT_TRUE(saved->searchableText.endsWith(" PARKING ZONE B car")) << saved->searchableText.toStdString();
    EXPECT_EQ(faceRows(edited->id), 1);
    EXPECT_TRUE(marked(edited->id));
    EXPECT_EQ(s.parts().faces.revision(), revision + 1);
    EXPECT_EQ(s.analysis().indexingCount(), 0);
}

TEST_F(ItemAnalysisStore, SaveRules)
{
    const VeskItem picture = imageItem("Picture", std::nullopt);
    seed({picture});
    VeskStore &s = openAnalysing();
    settleAnalysis();
    // Gives the memory one stored face, so that the empty save below has something to replace:
    // zero rows afterwards means the old face was removed.
    const VeskFaceRecord earlier{QUuid::createUuid(), picture.id, {}, 0, 0.1, 0.1, 0.2, 0.2, 0.9, "m", {1.0}, clock.now()};
    s.analysis().saveAnalysisResults(picture.id, "", "", {earlier});
    // Clears the requests recorded so far, so the counts below cover only the saves that follow.
    embedder->forget();

    // Nothing found: the faces (none) and the mark are stored, the memory stays as it was.
    s.analysis().raiseIndexingCount();
    const int revision = s.parts().faces.revision();
    s.analysis().saveAnalysisResults(picture.id, "", "", {});
    settleAnalysis();
    EXPECT_EQ(faceRows(picture.id), 0);
    EXPECT_TRUE(marked(picture.id));
    EXPECT_EQ(s.parts().faces.revision(), revision + 1);
    EXPECT_EQ(s.items().first().searchableText, picture.searchableText);
    EXPECT_TRUE(embedder->asked().isEmpty());
    // The count was raised once above, and the save brought it down by one even though it found
    // nothing.
    EXPECT_EQ(s.analysis().indexingCount(), 0);

    // Text already there: nothing appended, but saved, indexed and embedded again.
    s.analysis().saveAnalysisResults(picture.id, "HARBOUR", "", {});
    s.analysis().saveAnalysisResults(picture.id, "HARBOUR", "", {});
    settleAnalysis();
    EXPECT_EQ(s.items().first().searchableText.count("HARBOUR"), 1);
    // The second save leaves the text as it is, yet asks for an embedding again: two saves, two
    // requests.
    EXPECT_EQ(embedder->asked().size(), 2);
    // Neither of these saves was preceded by a raise, and the count stays at 0 instead of going
    // negative.
    EXPECT_EQ(s.analysis().indexingCount(), 0);

    // A deleted memory: nothing stored, the count still comes down.
    s.analysis().raiseIndexingCount();
    const QUuid gone = QUuid::createUuid();
    s.analysis().saveAnalysisResults(gone, "TEXT", "dog", {});
    // Checked without settling, so the count has to come down within the call itself.
    EXPECT_EQ(s.analysis().indexingCount(), 0);
    EXPECT_FALSE(marked(gone));
}

TEST_F(ItemAnalysisStore, FailedFaceSaveIsLoggedAndTheTextStillLands)
{
    const VeskItem picture = imageItem("Picture", std::nullopt);
    seed({picture});
    VeskStore &s = openAnalysing();
    settleAnalysis();
    // Without this table the mark cannot be written, which makes the face save fail while the
    // table of memories stays intact.
    rawExecute(static_cast<Library &>(s).database()->handle(), "DROP TABLE vesk_face_analysis;");
    const int revision = s.parts().faces.revision();
    s.analysis().saveAnalysisResults(picture.id, "HARBOUR", "", {});
    EXPECT_EQ(logCount("Vesk face record save error: "), 1);
    // Nothing was stored, so the revision must not announce a change.
    EXPECT_EQ(s.parts().faces.revision(), revision);
    EXPECT_TRUE(s.items().first().searchableText.endsWith("HARBOUR"));
}

// A library that could not be opened takes no picture, so nothing is analysed into it.
TEST_F(ItemAnalysisStore, WithoutADatabaseNoPictureIsTakenOrAnalysed)
{
    withoutDatabase = true;
    faces->faces = {faceAt(0.1, 0.1, 0.5, 0.5)};
    VeskStore &s = openAnalysing();
    EXPECT_FALSE(imported(s, writePicture("face.png")));
    EXPECT_TRUE(s.items().isEmpty());
    // Gives any analysis started by mistake the time to show up in the checks below.
    settleAnalysis();
    EXPECT_TRUE(s.parts().faces.records().isEmpty());
    EXPECT_EQ(s.analysis().indexingCount(), 0);
}

TEST_F(ItemAnalysisStore, BackfillSelectsUnanalysedImagesInOrder)
{
    const VeskItem done = imageItem("Marked", writePicture("a.png"));
    const VeskItem first = imageItem("First", writePicture("b.png"));
    const VeskItem noFile = imageItem("Missing file", TestEnvironment::tempDir() + "/nothing.png");
    // A picture kept as a file memory (its name does not say picture, so nothing makes it an image).
    const VeskItem fileKind = imageItem("A file", writePicture("c.bin"), VeskKind::file);
    const VeskItem second = imageItem("Second", writePicture("d.png"));
    seed({done, first, noFile, fileKind, second});
    // The temporary database object is gone at the end of this statement, so the mark is written
    // and the connection closed before the store opens.
    SQLiteDatabase(libraryFolder(), clock).markAnalyzed(done.id);
    faces->faces = {faceAt(0.1, 0.1, 0.5, 0.5)};

    VeskStore &s = openAnalysing();
    ASSERT_TRUE(VeskStoreTestAccess::faceBackfillTask(s));
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 1); // the next waits for the pause
    // 39 and then 1 pin the pause between two pictures at exactly 40: the second detection must
    // not start one step early.
    clock.advance(39);
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 1);
    clock.advance(1);
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 2);
    // A further full pause starts nothing, because only two of the five seeded memories qualify.
    clock.advance(40);
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 2);

    for (const VeskItem &item : {first, second}) {
        EXPECT_TRUE(marked(item.id));
        EXPECT_EQ(faceRows(item.id), 1);
    }
    for (const VeskItem &item : {noFile, fileKind})
        EXPECT_FALSE(marked(item.id));
    EXPECT_EQ(s.analysis().indexingCount(), 0);
    // The backfill changes no memory.
    EXPECT_EQ(s.items().size(), 5);
}

TEST_F(ItemAnalysisStore, NothingToBackfillStartsNoTask)
{
    const VeskItem done = imageItem("Marked", writePicture("a.png"));
    seed({done});
    SQLiteDatabase(libraryFolder(), clock).markAnalyzed(done.id);
    VeskStore &s = openAnalysing();
    // The mark alone rules the picture out, although it has no face rows; with no candidate left
    // there is no task at all.
    EXPECT_FALSE(VeskStoreTestAccess::faceBackfillTask(s));
}

TEST_F(ItemAnalysisStore, CancellingTheBackfillUndoesItsCount)
{
    QVector<VeskItem> pictures;
    for (int i = 0; i < 3; ++i)
        pictures << imageItem(QStringLiteral("P%1").arg(i), writePicture(QStringLiteral("p%1.png").arg(i)));
    seed(pictures);

    // Cancelled during a pause: no further memory.
    VeskStore &s = openAnalysing();
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 1);
    VeskStoreTestAccess::faceBackfillTask(s)->cancel();
    // Long enough for several pauses of 40, so an uncancelled task would have gone on to the
    // remaining pictures.
    clock.advance(200);
    settleAnalysis();
    EXPECT_EQ(faces->calls.load(), 1);
    EXPECT_EQ(s.analysis().indexingCount(), 0);

    // Cancelled while a detection runs: its memory stays unmarked and the count comes back down.
    store.reset();
    // Starts with nothing to acquire, so the detection blocks until the release below and the
    // cancel is sure to arrive while it runs.
    QSemaphore gate;
    faces->gate = &gate;
    openAnalysing();
    settleEvents(); // starts the next detection, which waits at the gate
    // The detection runs on another thread, hence the wait. The target is 2 because the fake kept
    // its count of 1 from the first store.
    EXPECT_TRUE(waitUntil([&] { return faces->calls.load() == 2; }));
    VeskStoreTestAccess::faceBackfillTask(*store)->cancel();
    gate.release(10);
    // Also lets the released detection finish while the gate, a local of this test, still exists.
    settleAnalysis();
    int markedCount = 0;
    for (const VeskItem &p : pictures)
        markedCount += marked(p.id) ? 1 : 0;
    // The one mark comes from the first store; the cancelled detection completed but left none.
    EXPECT_EQ(markedCount, 1);
    EXPECT_EQ(store->analysis().indexingCount(), 0);
}

TEST_F(ItemAnalysisStore, APictureWithoutFacesIsMarkedAndRaisesTheRevision)
{
    const VeskItem picture = imageItem("Empty", writePicture("empty.png"));
    const VeskItem vanished = imageItem("Vanishing", writePicture("vanish.png"));
    seed({picture, vanished});
    VeskStore &s = openAnalysing();
    const int revision = s.parts().faces.revision();
    // Removed only after opening, when the backfill had already chosen the picture. A file missing
    // before that would not be selected and would stay unmarked.
    QFile::remove(*vanished.filePath);
    settleAnalysis();
    // Passes the pause so that the second picture gets its turn too.
    clock.advance(40);
    settleAnalysis();
    EXPECT_TRUE(marked(picture.id));
    EXPECT_TRUE(marked(vanished.id)); // a file gone after the start gives an empty list, marked
    EXPECT_EQ(faceRows(picture.id), 0);
    // Each of the two empty results counts as a save, so the revision rises twice without a single
    // face.
    EXPECT_EQ(s.parts().faces.revision(), revision + 2);
}

} // namespace
