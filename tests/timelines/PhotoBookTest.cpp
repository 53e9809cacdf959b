/*
 * Renders photo books into a temporary folder and reads them back in three ways: Qt's PDF module
 * gives page counts, text and pixels, pdftotext gives the box of each word, and the raw bytes show
 * the file's structure. Layout rectangles count y upwards from the bottom of a 612 × 792 point
 * page, while rendered images and word boxes count downwards from the top, hence the many
 * subtractions from 792. Other tests cover the scaling of pictures, what a failed export leaves on
 * disk, and the controller, which asks for a destination and then has to be waited for until
 * exporting turns false.
 */
#include "TimelineTestSupport.h"
#include "platform/FileSystemError.h"
#include "platform/UserDefaults.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelineExportController.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/VeskTimelinePDF.h"

#include <QDir>
#include <QLocale>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QProcess>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>

namespace {

const QDateTime kBookImport(QDate(2024, 3, 5), QTime(10, 0));

// Holds the text of each page by index, with the cover at 0. Runs of white space, line breaks
// included, become single spaces, so a phrase is found even where its line wraps.
struct BookReadBack
{
    explicit BookReadBack(const QString &path)
    {
        EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
        for (int page = 0; page < document.pageCount(); ++page)
            texts << document.getAllText(page).text().simplified();
    }
    QPdfDocument document;
    QStringList texts;
};

// Writes a picture of one flat colour and returns its path. PNG keeps the colour exact, so pixels
// of a rendered page can be compared with it; a name used again overwrites the earlier picture.
QString bookPicture(const QString &name, const QSize &size, Qt::GlobalColor colour = Qt::red)
{
    const QString path = timelinetest::tempPath(name);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QStringList bookFolderEntries()
{
    // The temporary books looked for have names that begin with a dot, and without the Hidden flag
    // the listing would leave them out on Unix.
    return QDir(TestEnvironment::tempDir()).entryList(QDir::Files | QDir::Hidden);
}

// A word of a page as another PDF reader finds it, its box in points from the page's top left.
struct BookWord
{
    QString text;
    QRectF box;
};

// Runs pdftotext, whose output goes to standard output through the final "-", and picks the page
// and word tags out of it. The result has one list a page, including pages without words, so its
// size is the page count.
QVector<QVector<BookWord>> bookWords(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    EXPECT_TRUE(reader.waitForFinished(30000)) << "pdftotext (poppler-utils, from scripts/install-deps)";
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    const QString html = QString::fromUtf8(reader.readAllStandardOutput());
    QVector<QVector<BookWord>> pages;
    static const QRegularExpression tag(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // A page tag opens a new list and carries no captures. It comes before the words of its
        // page, which is why pages.last() below has a list to append to.
        if (match.captured(0) == QStringLiteral("<page ")) {
            pages.append(QVector<BookWord>());
            continue;
        }
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        // Reading the word as HTML turns entities such as &amp; back into characters. The KC form
        // then splits ligatures into letters and an ellipsis into three dots, so words compare
        // with plain text.
        pages.last().append({QTextDocumentFragment::fromHtml(match.captured(5)).toPlainText().normalized(QString::NormalizationForm_KC),
                             QRectF(topLeft, bottomRight)});
    }
    return pages;
}

// The words of a page inside a rectangle given in the book's own coordinates (bottom left origin).
QVector<BookWord> bookWordsIn(const QVector<BookWord> &page, const QRectF &rect)
{
    // Turns the rectangle over: one from y 525 to 665 counted from the bottom becomes 127 to 267
    // counted from the top. A word that merely overlaps it is taken, so callers check separately
    // that words lie fully inside.
    const QRectF fromTop(rect.x(), 792 - rect.y() - rect.height(), rect.width(), rect.height());
    QVector<BookWord> inside;
    for (const BookWord &word : page)
        if (fromTop.intersects(word.box))
            inside.append(word);
    return inside;
}

// The words in reading order, with the spaces between them left out (a line can break at a hyphen).
std::string joinedWords(const QVector<BookWord> &words)
{
    QString joined;
    for (const BookWord &word : words)
        joined += word.text;
    return joined.toStdString();
}

// Brings an expected text into the form joinedWords gives, so that the two can be compared however
// the lines were broken.
std::string withoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' ')).toStdString();
}

struct PhotoBook : ::testing::Test
{
    // The callback finds no date for any path, so photographs given to a book through this cache
    // count as undated there.
    VeskTimelineMediaCache cache{[](const QString &) { return std::optional<QDateTime>(); }};
    // A default-constructed QLocale takes the default in force at that moment, before SetUp
    // changes it. The default is process-wide, so TearDown must put it back for other tests; the
    // fixed one makes dates read like "Mar 5, 2024".
    QLocale previousLocale;
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(previousLocale); }
};

TEST_F(PhotoBook, OneUndatedPhotoMakesACoverAndOnePage)
{
    const VeskItem item = timelinetest::photoItem(bookPicture("wide.png", QSize(100, 50)), kBookImport,
                                                  QStringLiteral("Harbour walk"));
    const QString destination = timelinetest::tempPath("Ada - Through the Years.pdf");
    VeskTimelinePDF::render({{item, {}}}, QStringLiteral("Ada"), destination, &cache);

    BookReadBack book(destination);
    ASSERT_EQ(book.document.pageCount(), 2);
    EXPECT_EQ(book.document.pagePointSize(0), QSizeF(612, 792));
    EXPECT_EQ(book.document.pagePointSize(1), QSizeF(612, 792));
    // Accepts 612 as well as 612.0. Latin-1 maps each byte to one character, so the binary parts
    // of the file do no harm to the search.
    const QRegularExpression mediaBox(QStringLiteral(R"(/MediaBox\s*\[\s*0\s+0\s+612(\.0+)?\s+792(\.0+)?\s*\])"));
    const QByteArray bytes = readTestFile(destination);
    EXPECT_TRUE(mediaBox.match(QString::fromLatin1(bytes)).hasMatch());
    // No document information: no title, author, creator or producer, and none named in the trailer.
    for (const char *key : {"/Title", "/Author", "/Creator", "/Producer", "/Info"})
        EXPECT_FALSE(bytes.contains(key)) << key;
    EXPECT_TRUE(book.document.metaData(QPdfDocument::MetaDataField::Producer).toString().isEmpty());
    for (const char *text : {"Ada \u2014 Through the Years", "A memory book from NOLVARIS", "1 photographs"})
        EXPECT_TRUE(book.texts[0].contains(QString::fromUtf8(text))) << text << " in " << book.texts[0].toStdString();
    for (const char *text : {"Date unknown", "Harbour walk", "Imported Mar 5, 2024 \u2022 1"})
        EXPECT_TRUE(book.texts[1].contains(QString::fromUtf8(text))) << text << " in " << book.texts[1].toStdString();
    EXPECT_EQ(bookFolderEntries().filter(".vesk-photo-book-").size(), 0);

    // Every text stays on the page where it belongs: the date above the picture, the rest below it.
    const QImage page = book.document.render(1, QSize(612, 792)).convertToFormat(QImage::Format_ARGB32);
    // Counts the pixel rows from top up to, but not including, bottom that hold a dark pixel
    // between x 48 and 563. The page is rendered at one pixel a point. Alpha is checked as well
    // because an unpainted, transparent pixel has zero colour values and would pass for black.
    auto inkRows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 48; x < 564; ++x)
                if (qAlpha(page.pixel(x, y)) > 128 && qGray(page.pixel(x, y)) < 100) {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_GT(inkRows(0, 792 - 735), 5);          // the date, above its rectangle's bottom edge
    EXPECT_GT(inkRows(792 - 165, 792 - 87), 10);  // title and footer, under the picture area
    // The picture: red from (48, 303.5) over 516 × 258 points.
    auto isRed = [&](int x, int y) {
        const QRgb pixel = page.pixel(x, y);
        return qAlpha(pixel) > 200 && qRed(pixel) > 230 && qGreen(pixel) < 30 && qBlue(pixel) < 30;
    };
    // Counted from the top, the picture covers rows 230.5 to 488.5. Rows 239 and 486 lie just
    // inside its edges, and 227 and 492 just outside, so a shift of a few points or a wrong height
    // shows up.
    EXPECT_TRUE(isRed(60, 792 - 303 - 250));
    EXPECT_TRUE(isRed(560, 792 - 306));
    EXPECT_FALSE(isRed(60, 792 - 303 - 262));
    EXPECT_FALSE(isRed(60, 792 - 300));
}

// Texts are read back with their boxes: each must be drawn where it stands, visible (ink in the upper
// half of its box, which a clip at a line's middle would leave blank) and inside its own place.
TEST_F(PhotoBook, LongTextsKeepTheirBeginningInsideTheirPlace)
{
    const QString caption = QStringLiteral(
        "Opening words of a long caption about the afternoon at the harbour when the whole family walked along "
        "the pier, watched the boats come in with the evening light, shared fish and chips on the wall and "
        "stayed until the lamps were lit and the gulls went quiet over the water, then walked home slowly along "
        "the old railway path past the mill, talking about the summer ahead closing words");
    // Keeps the test meaningful if the caption is ever edited: a short one would fit under both
    // pictures and nothing would be cut.
    ASSERT_GT(caption.size(), 360);
    const QString name = QStringLiteral("Margaret Elizabeth Thompson-Whitfield of Little Hampton");
    const struct
    {
        const char *picture;
        QSize size;
        // The 400 × 300 picture is printed 516 × 387 points and centred, so it ends at y 239. The
        // 300 × 400 one fills the height of the area and ends at 165, leaving the caption less
        // room.
        bool whole; // the whole caption fits between the footer and the picture
    } cases[] = {{"landscape.png", QSize(400, 300), true}, {"portrait.png", QSize(300, 400), false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.picture);
        const VeskItem item = timelinetest::photoItem(bookPicture(c.picture, c.size), kBookImport, caption);
        const QString destination = timelinetest::tempPath(QStringLiteral("Long.pdf"));
        VeskTimelinePDF::render({{item, {}}}, name, destination, &cache);
        const QVector<QVector<BookWord>> pages = bookWords(destination);
        ASSERT_EQ(pages.size(), 2);
        BookReadBack book(destination);
        // Two pixels a point, which is why inked multiplies the coordinates of a box by 2.
        const QImage rendered[] = {book.document.render(0, QSize(1224, 1584)), book.document.render(1, QSize(1224, 1584))};
        const auto inked = [&](int page, const BookWord &word) {
            if (!word.text.contains(QRegularExpression(QStringLiteral("\\w"))))
                return true; // a dash is drawn low in its box
            const QRectF upper(word.box.x(), word.box.y(), word.box.width(), word.box.height() / 2);
            for (int y = int(upper.top() * 2); y < int(upper.bottom() * 2); ++y)
                for (int x = int(upper.left() * 2); x < int(upper.right() * 2); ++x) {
                    const QRgb pixel = rendered[page].pixel(x, y);
                    if (qAlpha(pixel) > 128 && qGray(pixel) < 128)
                        return true;
                }
            return false;
        };
        // Takes the rectangle in the book's coordinates, as bookWordsIn does, but asks for the
        // whole box to lie inside it, with one point of tolerance on each side.
        const auto within = [](const BookWord &word, const QRectF &rect) {
            const QRectF fromTop(rect.x(), 792 - rect.y() - rect.height(), rect.width(), rect.height());
            return fromTop.adjusted(-1, -1, 1, 1).contains(word.box);
        };

        // The cover's title wraps and stays whole inside its rectangle, above the subtitle.
        const QVector<BookWord> title = bookWordsIn(pages[0], QRectF(54, 525, 510, 140));
        EXPECT_EQ(joinedWords(title), withoutSpaces(name + QStringLiteral(" \u2014 Through the Years")));
        // The search above ran from y 525 to 665, while only 545 to 645 is allowed here. A word
        // that strays over the edge is therefore found and fails, instead of being missed.
        for (const BookWord &word : title) {
            EXPECT_TRUE(within(word, QRectF(54, 545, 510, 100))) << word.text.toStdString();
            EXPECT_TRUE(inked(0, word)) << word.text.toStdString();
        }

        // The caption under its picture: from its first word, between the picture and the footer line.
        const QRectF picture = VeskTimelinePDF::pictureRect(c.size);
        // Starts at 105, above the footer line, and reaches 40 points up into the picture, so that
        // caption words drawn over the picture are collected and then fail the check against its
        // lower edge.
        const QVector<BookWord> words = bookWordsIn(pages[1], QRectF(48, 105, 516, picture.y() + 40 - 105));
        const QString shown = QString::fromStdString(joinedWords(words));
        const QString all = QString::fromStdString(withoutSpaces(caption));
        if (c.whole)
            EXPECT_EQ(shown, all);
        else {
            // An ellipsis ends the last line kept (read back in its compatibility form, three dots).
            EXPECT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.toStdString();
            EXPECT_TRUE(all.startsWith(shown.chopped(3))) << shown.toStdString();
            // Without a least length a lone ellipsis would pass both checks above, since any text
            // starts with the empty string.
            EXPECT_GT(shown.size(), 60);
        }
        for (const BookWord &word : words) {
            EXPECT_TRUE(within(word, QRectF(48, 100, 516, qMin(215.0, picture.y()) - 100))) << word.text.toStdString();
            EXPECT_TRUE(inked(1, word)) << word.text.toStdString();
        }
        // rfind with position 0 can match only at the start, so this asks whether the footer
        // strip, y 87 to 99, begins with the word.
        EXPECT_EQ(joinedWords(bookWordsIn(pages[1], QRectF(48, 87, 516, 12))).rfind("Imported", 0), 0u);
    }
}

// Under a picture of the area's full height a title too long for its room starts 6 to 8 points below the
// picture and ends in an ellipsis after a whole word; a title that fits sits on its rectangle's bottom edge.
TEST_F(PhotoBook, ATitleLeavesPaperUnderItsPictureAndIsCutAfterAWord)
{
    const QString caption = QStringLiteral(
        "Grandmother reading the old letters aloud by the window while the rain came down over the harbour and "
        "the boats under the storm sails rocked at their moorings until the evening");
    const QStringList captionWords = caption.split(QLatin1Char(' '));
    // The first picture fills the height of the area and ends at y 165. The second is printed 516
    // × 129 points and ends at 368, far above the room for the title.
    for (const QSize size : {QSize(300, 400), QSize(400, 100)}) {
        const bool tall = size.height() > size.width();
        SCOPED_TRACE(tall ? "tall" : "wide");
        const VeskItem item = timelinetest::photoItem(bookPicture(QStringLiteral("picture.png"), size), kBookImport, caption);
        const QString destination = timelinetest::tempPath(QStringLiteral("Caption.pdf"));
        VeskTimelinePDF::render({{item, {}}}, QStringLiteral("Ada"), destination, &cache);
        const QVector<QVector<BookWord>> pages = bookWords(destination);
        ASSERT_EQ(pages.size(), 2);
        const QVector<BookWord> words = bookWordsIn(pages[1], QRectF(48, 105, 516, 215 - 105));
        ASSERT_FALSE(words.isEmpty());
        if (tall) {
            // Distance from the lower edge of the picture to the top of the first word: a word
            // starting 634 points from the top of the page is at y 158, which makes 165 − 158 = 7.
            const double gap = VeskTimelinePDF::pictureRect(size).y() - (792 - words.first().box.top());
            EXPECT_GE(gap, 6);
            EXPECT_LE(gap, 8);
            // Cut: the last word shown is a whole word of the title, followed by the ellipsis.
            const QString last = words.last().text;
            // The ellipsis is expected to touch the word before it, so the two are read back as
            // one word. Taking off three dots must leave an unbroken word of the caption.
            ASSERT_TRUE(last.endsWith(QStringLiteral("..."))) << last.toStdString();
            EXPECT_TRUE(captionWords.contains(last.chopped(3))) << last.toStdString();
        } else {
            EXPECT_EQ(QString::fromStdString(joinedWords(words)), QString::fromStdString(withoutSpaces(caption)));
            EXPECT_NEAR(792 - words.last().box.bottom(), 115, 4);
        }
    }
}

TEST_F(PhotoBook, PicturesAreFittedIntoTheAreaAndLargeOnesLoadedAt2800Pixels)
{
    // Pictures are scaled to fit an area of 516 × 535 points at (48, 165) and centred in it. 100 ×
    // 50 is enlarged 5.16 times until the width is full, and (535 − 258) / 2 + 165 gives y 303.5.
    // 2100 × 2800 is limited by the height instead.
    EXPECT_EQ(VeskTimelinePDF::pictureRect(QSize(100, 50)), QRectF(48, 303.5, 516, 258));
    EXPECT_EQ(VeskTimelinePDF::pictureRect(QSize(2100, 2800)), QRectF(105.375, 165, 401.25, 535));
    const VeskItem large = timelinetest::photoItem(timelinetest::jpegFile("tall.jpg", QSize(3000, 4000)), kBookImport);
    const std::optional<QImage> loaded = VeskTimelinePDF::loadImage(large);
    ASSERT_TRUE(loaded);
    // The longer side is brought down to 2800 and the other follows in proportion: 3000 × 2800 /
    // 4000 = 2100.
    EXPECT_EQ(loaded->size(), QSize(2100, 2800));
    EXPECT_FALSE(VeskTimelinePDF::loadImage(timelinetest::photoItem(std::nullopt, kBookImport)));
}

TEST_F(PhotoBook, PicturesGoInAtThreeHundredPixelsAnInchOfTheirPrintedSizeNeverMore)
{
    const struct
    {
        QString path;
        QSize laidOut;
        // The pixels that go into the file, as against the size used for the layout. A tall
        // picture printed 401.25 × 535 points needs 401.25 / 72 × 300 = 1671.9 by 2229.2 pixels,
        // rounded up to 1672 × 2230. Pictures with no more pixels than that, like the last two,
        // are kept as they are.
        QSize pixels;
    } cases[] = {
        {timelinetest::jpegFile("tall.jpg", QSize(3000, 4000)), QSize(2100, 2800), QSize(1672, 2230)},
        {timelinetest::jpegFile("sideways.jpg", QSize(2400, 1800), std::nullopt, 6), QSize(1800, 2400), QSize(1672, 2230)},
        {timelinetest::jpegFile("panorama.jpg", QSize(4000, 1000)), QSize(2800, 700), QSize(2150, 538)},
        {timelinetest::jpegFile("printed.jpg", QSize(2150, 1613)), QSize(2150, 1613), QSize(2150, 1613)},
        {bookPicture("small.png", QSize(100, 50)), QSize(100, 50), QSize(100, 50)},
    };
    for (const auto &c : cases) {
        const auto picture = VeskTimelinePDF::loadBookPicture(timelinetest::photoItem(c.path, kBookImport));
        ASSERT_TRUE(picture) << c.path.toStdString();
        EXPECT_EQ(picture->laidOut, c.laidOut) << c.path.toStdString();
        EXPECT_EQ(picture->image.size(), c.pixels) << c.path.toStdString();
    }
    EXPECT_FALSE(VeskTimelinePDF::loadBookPicture(timelinetest::photoItem(std::nullopt, kBookImport)));

    // The book holds the smaller picture, drawn where the whole one was.
    const QString destination = timelinetest::tempPath("Tall.pdf");
    VeskTimelinePDF::render({{timelinetest::photoItem(cases[0].path, kBookImport), {}}}, "Ada", destination, &cache);
    const QByteArray bytes = readTestFile(destination);
    // The dictionary of an image in a PDF states its size as plain text, so the bytes show which
    // version was embedded: the reduced one, not that of 2100 × 2800.
    EXPECT_TRUE(bytes.contains("/Width 1672") && bytes.contains("/Height 2230"));
    EXPECT_FALSE(bytes.contains("/Width 2100"));
    const QImage page = BookReadBack(destination).document.render(1, QSize(612, 792));
    auto isInk = [&](int x, int y) { return qAlpha(page.pixel(x, y)) > 200 && qGray(page.pixel(x, y)) < 200; };
    // The picture spans x 105.375 to 506.625 and y 165 to 700. The first two points lie just
    // inside opposite corners, the next two just outside its left and right edges.
    EXPECT_TRUE(isInk(107, 792 - 167) && isInk(504, 792 - 698));
    EXPECT_FALSE(isInk(103, 792 - 400) || isInk(509, 792 - 400));
}

TEST_F(PhotoBook, PagesKeepTheirPicturesInOrder)
{
    const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta, Qt::black};
    QVector<VeskTimelinePhoto> photos;
    // Nine pictures share seven colours, so the last two are red and green again, and the number
    // in the footer tells them from the first two.
    for (int k = 0; k < 9; ++k) {
        const QString name = QStringLiteral("colour-%1.png").arg(k);
        photos.append({timelinetest::photoItem(bookPicture(name, QSize(40, 30), colours[k % 7]), kBookImport), {}});
    }
    const QString destination = timelinetest::tempPath("Colours.pdf");
    VeskTimelinePDF::render(photos, "Ada", destination, &cache);
    BookReadBack book(destination);
    ASSERT_EQ(book.document.pageCount(), 10);
    for (int k = 0; k < 9; ++k) {
        const QImage page = book.document.render(k + 1, QSize(612, 792));
        // The centre of the picture area, (306, 432.5), which a centred picture covers whatever
        // its shape.
        const QColor shown = page.pixelColor(306, 792 - 432);
        const QColor drawn(colours[k % 7]);
        EXPECT_LT(qAbs(shown.red() - drawn.red()) + qAbs(shown.green() - drawn.green()) + qAbs(shown.blue() - drawn.blue()), 24)
            << k;
        EXPECT_TRUE(book.texts[k + 1].endsWith(QStringLiteral("\u2022 %1").arg(k + 1))) << k;
    }
}

TEST_F(PhotoBook, AnUnreadablePhotoFailsAndLeavesTheOldBookAsItWas)
{
    const QString destination = timelinetest::tempPath("Old.pdf");
    writeTestFile(destination, "old book bytes");
    const VeskItem good = timelinetest::photoItem(bookPicture("good.png", QSize(20, 20)), kBookImport, "Good");
    const VeskItem missing = timelinetest::photoItem(timelinetest::tempPath("gone.jpg"), kBookImport, "T");
    try {
        // The readable photograph comes first, so the failure is met with a good one already in
        // the book, and neither the old file nor the folder may show a trace of it.
        VeskTimelinePDF::render({{good, {}}, {missing, {}}}, "Ada", destination, &cache);
        FAIL() << "no failure";
    } catch (const VeskTimelinePDF::ExportFailure &failure) {
        EXPECT_EQ(failure.description(),
                  QStringLiteral("Could not render the photograph \u201CT\u201D. The photo book was not saved."));
    }
    EXPECT_EQ(readTestFile(destination), QByteArray("old book bytes"));
    EXPECT_EQ(bookFolderEntries().filter(".vesk-photo-book-").size(), 0);
}

TEST_F(PhotoBook, ABookReplacesTheOldOneInOneStepAndAFailedMoveKeepsIt)
{
    const VeskItem item = timelinetest::photoItem(bookPicture("one.png", QSize(30, 40)), kBookImport, "One");
    const QString destination = timelinetest::tempPath("Book.pdf");
    writeTestFile(destination, "previous");
    // The same photograph listed twice gets two pages, numbered by position: the cover and two
    // pages make three.
    VeskTimelinePDF::render({{item, {}}, {item, QUuid::createUuid()}}, "Bo", destination, &cache);
    BookReadBack book(destination);
    EXPECT_EQ(book.document.pageCount(), 3);
    EXPECT_TRUE(book.texts[2].endsWith(QStringLiteral("\u2022 2")));

    // A destination that is a non-empty folder cannot be replaced: it stays, and so does nothing else.
    const QString folder = timelinetest::tempPath("Taken.pdf");
    writeTestFile(folder + "/inside.txt", "keep");
    EXPECT_THROW(VeskTimelinePDF::render({{item, {}}}, "Bo", folder, &cache), FileSystemError);
    EXPECT_EQ(readTestFile(folder + "/inside.txt"), QByteArray("keep"));
    EXPECT_EQ(bookFolderEntries().filter(".vesk-photo-book-").size(), 0);

    // A folder that does not exist is reported as ExportFailure, whereas the failed replacement
    // above came out as FileSystemError, so a caller has to be ready for both.
    EXPECT_THROW(VeskTimelinePDF::render({{item, {}}}, "Bo", timelinetest::tempPath("no/such/folder/b.pdf"), &cache),
                 VeskTimelinePDF::ExportFailure);
}

TEST_F(PhotoBook, TheControllerAsksForADestinationAndReportsBack)
{
    const VeskPersonPoolSummary ada{QUuid::createUuid(), QStringLiteral("Ada")};
    // The timeline reads this vector through a reference, so assigning to it between exports
    // changes what the next one contains.
    QVector<VeskItem> photos;
    VeskPersonTimelineModel timeline(
        {[&] { return QVector<VeskPersonPoolSummary>{ada}; }, [&](const QUuid &) { return photos; }},
        &UserDefaults::standard(), &cache);
    QStringList asked;
    // What the destination question returns: no value stands for a cancelled dialog, a path for
    // the chosen file.
    std::optional<QString> answer;
    VeskTimelineExportController controller(
        timeline,
        [&](const QString &suggested) {
            asked << suggested;
            return answer;
        },
        nullptr, &cache);

    controller.exportPhotoBook(); // empty timeline: no question
    EXPECT_TRUE(asked.isEmpty());
    photos = {timelinetest::photoItem(bookPicture("c.png", QSize(10, 10)), kBookImport, "C")};
    controller.exportPhotoBook(); // cancelled
    // One entry after two calls shows that the empty timeline did not ask. The suggested name has
    // a plain hyphen where the title on the cover has a dash.
    EXPECT_EQ(asked, QStringList{"Ada - Through the Years.pdf"});
    EXPECT_FALSE(controller.exporting || controller.showingExportStatus);

    answer = timelinetest::tempPath("Ada - Through the Years.pdf");
    controller.exportPhotoBook();
    // The call returns with the export still under way, so the flags are checked before waiting
    // and the result after it.
    EXPECT_TRUE(controller.exporting && controller.showingExportStatus);
    ASSERT_TRUE(waitUntil([&] { return !controller.exporting; }));
    EXPECT_EQ(controller.completedExportURL, answer);
    EXPECT_TRUE(controller.showingExportStatus);
    EXPECT_TRUE(QFileInfo::exists(*answer));

    photos = {timelinetest::photoItem(timelinetest::tempPath("gone.png"), kBookImport, "Gone")};
    // The answer still names the book just written. This time the status is hidden and the error
    // set, while a successful export leaves the status showing.
    controller.exportPhotoBook();
    ASSERT_TRUE(waitUntil([&] { return !controller.exporting; }));
    EXPECT_FALSE(controller.showingExportStatus);
    EXPECT_EQ(controller.exportError,
              QStringLiteral("Could not render the photograph \u201CGone\u201D. The photo book was not saved."));
}

} // namespace
