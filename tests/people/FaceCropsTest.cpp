#include "../search/AnalysisFakes.h"
#include "PeopleTestSupport.h"
#include "people/FaceCrops.h"
#include "search/ItemAnalysis.h"
#include "store/PeopleCoordinator.h"

#include <QImage>
#include <exiv2/exiv2.hpp>

namespace {

// A picture whose pixel (x, y) has red x / 4 and green y / 4, so a crop tells where it was cut.
QString coordinatePicture(const QString &name, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x / 4, y / 4, 0));
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// Finds the one pure-red block of a picture.
class RedBlockDetector final : public FaceDetector
{
public:
    bool isAvailable() const override { return true; }
    std::vector<DetectedFace> detect(const QImage &image) const override
    {
        QRect block;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    block |= QRect(x, y, 1, 1);
            }
        if (block.isEmpty())
            return {};
        const double w = image.width(), h = image.height();
        return {faceAt(block.x() / w, 1.0 - (block.y() + block.height()) / h, block.width() / w, block.height() / h)};
    }
};

TEST_F(PeopleStoreTest, AFaceIsCutFromItsPictureGrownAndClippedAndKept)
{
    const QString picture = coordinatePicture(QStringLiteral("grid.png"), 1000, 1000);
    const QUuid m = memory(picture);
    const QUuid middle = face(m);           // 0.1 x 0.2 at (0.4, 0.3)
    const QUuid atEdge = face(m);
    seeded.faces.last().x = 0.0;            // reaches the left edge: grown only to the right there
    const QUuid small = face(m), large = face(m);
    for (auto [index, side] : {std::pair{2, 0.013}, std::pair{3, 0.014}}) {
        seeded.faces[index].x = 0.1;
        seeded.faces[index].y = 0.5;
        seeded.faces[index].width = side;
        seeded.faces[index].height = side;
    }
    VeskStore &s = open();

    const QImage crop = s.people().faceImage(middle);
    ASSERT_EQ(crop.size(), QSize(536 - 364, 736 - 464));
    EXPECT_EQ(crop.pixel(0, 0), qRgb(364 / 4, 464 / 4, 0));
    EXPECT_EQ(crop.pixel(crop.width() - 1, crop.height() - 1), qRgb(535 / 4, 735 / 4, 0));
    EXPECT_TRUE(s.parts().faces.previews().contains(middle));

    const QImage edge = s.people().faceImage(atEdge);
    ASSERT_EQ(edge.size(), QSize(100 + 36, 272));
    EXPECT_EQ(edge.pixel(0, 0), qRgb(0, 464 / 4, 0));

    EXPECT_TRUE(s.people().faceImage(small).isNull()); // 19 pixels on each side
    EXPECT_FALSE(s.parts().faces.previews().contains(small));
    EXPECT_EQ(s.people().faceImage(large).size(), QSize(20, 20));

    // Later calls are answered from memory, even once the file is gone.
    QFile::remove(picture);
    EXPECT_EQ(s.people().faceImage(middle), crop);
    EXPECT_EQ(s.parts().faces.revision(), 0);
}

TEST_F(PeopleStoreTest, NoCropWithoutAReadablePictureOrAFace)
{
    const QString text = writeTempFile(QStringLiteral("notes.png"), "not a picture");
    const QUuid unreadable = face(memory(text)), fileless = face(memory());
    VeskStore &s = open();
    VeskFaceRecord orphan = seeded.faces.at(0); // of a memory that is not in the library
    orphan.id = QUuid::createUuid();
    orphan.veskID = QUuid::createUuid();
    s.parts().faces.replaceFaces(orphan.veskID, {orphan});
    for (const QUuid &f : {unreadable, fileless, orphan.id, QUuid::createUuid()})
        EXPECT_TRUE(s.people().faceImage(f).isNull());
    EXPECT_TRUE(s.parts().faces.previews().isEmpty());
}

// The face is found on the upright picture, so the crop must be cut from the upright picture too.
TEST_F(PeopleStoreTest, AFaceOfATurnedJpegIsCutWhereItWasDetected)
{
    // Stored 300 x 200 with the red block near the top left; orientation 6 shows it turned a quarter
    // to the right, 200 x 300, with the block near the top right.
    QImage stored(300, 200, QImage::Format_RGB32);
    stored.fill(Qt::darkBlue);
    for (int y = 20; y < 70; ++y)
        for (int x = 30; x < 80; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/turned.jpg");
    ASSERT_TRUE(stored.save(path, "JPEG", 95));
    {
        auto file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Orientation"] = uint16_t(6);
        file->setExifData(exif);
        file->writeMetadata();
    }
    const QUuid m = memory(path);
    const RedBlockDetector detector;
    const CropSizePrinter printer;
    const QVector<VeskFaceRecord> found =
        ItemAnalysis::detectFaces(&detector, &printer, ItemAnalysis::loadPicture(path), m, base);
    ASSERT_EQ(found.size(), 1);
    EXPECT_GT(found.at(0).x, 0.5); // on the right of the upright picture
    seeded.faces.append(found.at(0));
    VeskStore &s = open();

    const QImage crop = s.people().faceImage(found.at(0).id);
    ASSERT_FALSE(crop.isNull());
    const QColor centre = crop.pixelColor(crop.width() / 2, crop.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 60);
    EXPECT_EQ(crop.size(), QSize(int(found.at(0).featureVector.at(0)), int(found.at(0).featureVector.at(1))));
}

TEST_F(PeopleStoreTest, PersonPhotosAreTheImageFilesWithAConfirmedFaceOfThePoolEachOnce)
{
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    const QUuid twice = memory(QStringLiteral("/photos/two.jpeg"));
    const QUuid upper = memory(QStringLiteral("/photos/SHOUT.JPG"), VeskKind::file);
    const QUuid notAnImage = memory(QStringLiteral("/photos/scan.pdf"));
    const QUuid noExtension = memory(QStringLiteral("/photos/picture"));
    const QUuid noFile = memory();
    const QUuid elsewhere = memory(QStringLiteral("/photos/bo.png"));
    const QUuid unconfirmed = memory(QStringLiteral("/photos/open.webp"));
    face(twice, ann);
    face(twice, ann);
    for (const QUuid &m : {upper, notAnImage, noExtension, noFile})
        face(m, ann);
    face(elsewhere, bo);
    face(unconfirmed);
    VeskStore &s = open();

    // items are newest first
    QVector<QUuid> photos;
    for (const VeskItem &item : s.people().personPhotos(ann))
        photos.append(item.id);
    EXPECT_EQ(photos, (QVector<QUuid>{upper, twice}));
    EXPECT_TRUE(s.people().personPhotos(pool(QStringLiteral("x"))).isEmpty());
    EXPECT_TRUE(s.people().personPhotos(QUuid::createUuid()).isEmpty());
}

// The sheet asks for crops in the background: each arrives kept and announced, the same as made on request.
TEST_F(PeopleStoreTest, CropsAskedForInTheBackgroundArriveKeptAndAnnounced)
{
    const QString first = coordinatePicture(QStringLiteral("first.png"), 1000, 1000);
    const QString second = coordinatePicture(QStringLiteral("second.png"), 400, 300);
    const QUuid a = memory(first), b = memory(second);
    const QUuid a1 = face(a), a2 = face(a), b1 = face(b);
    seeded.faces[1].x = 0.1;
    const QUuid fileless = face(memory());
    const QUuid replaced = face(b);
    VeskStore &s = open();
    QVector<QUuid> announced;
    QObject::connect(&s.people(), &PeopleCoordinator::faceImagesArrived, [&](const QVector<QUuid> &ids) { announced += ids; });

    s.people().requestFaceImages({a1, a2, b1, fileless, replaced, QUuid::createUuid()});
    s.people().requestFaceImages({a1, b1}); // already on their way
    // A face analysed again before its crop arrives leaves no crop behind.
    VeskFaceRecord again = seeded.faces.at(2);
    again.id = QUuid::createUuid();
    s.parts().faces.replaceFaces(b, {s.parts().faces.records().at(2), again});
    s.people().waitForFaceImages();
    QCoreApplication::processEvents();

    EXPECT_EQ(QSet<QUuid>(announced.cbegin(), announced.cend()), (QSet<QUuid>{a1, a2, b1}));
    EXPECT_EQ(announced.size(), 3);
    EXPECT_EQ(s.parts().faces.previews().size(), 3);
    for (const QUuid &id : {a1, a2, b1}) {
        const QImage kept = s.parts().faces.previews().value(id);
        const qsizetype index = s.parts().faces.indexOfFace(id);
        const VeskFaceRecord &record = s.parts().faces.records().at(index);
        const QString path = record.veskID == a ? first : second;
        EXPECT_EQ(kept, FaceCrops::crop(path, record));
    }
    EXPECT_FALSE(s.parts().faces.previews().contains(replaced));

    // Kept crops are not cut again.
    s.people().requestFaceImages({a1, a2, b1});
    s.people().waitForFaceImages();
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.size(), 3);
    EXPECT_EQ(s.parts().faces.revision(), 0);
}

} // namespace
