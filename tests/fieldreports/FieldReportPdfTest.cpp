/*
 * Exports working drafts to PDF files, reads them back and checks page count, text and the place
 * of the pictures. Most tests change the draft from draftWith(), call write() and load the result
 * into ReadBack, which collects the text of each page and can find red pixels; redImage() makes
 * attachments of pure red so that they can be measured. Page 0 holds the details, notes may run on
 * over further pages, and each attachment has one page at the end, so tests count attachment pages
 * from the back or from a one-page details part. The suggested file name and the text layout are
 * tested directly, without a PDF.
 */
#include "FieldReportFixtures.h"
#include "capture/CaptureText.h"
#include "fieldreports/NolvarisFieldReportPDF.h"
#include "fieldreports/PdfTextLayout.h"
#include "platform/DomainError.h"

#include <QImage>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfWriter>

using namespace FieldReportFixtures;

namespace {

NolvarisReportWorkingDraft draftWith(const QString &notes)
{
    NolvarisReportWorkingDraft draft;
    draft.title = "Site A";
    draft.clientProject = "Acme";
    draft.location = "North yard";
    // The date is a Thursday, which the details test relies on. Noon UTC stays on the same day in
    // time zones less than twelve hours away.
    draft.reportDate = QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);
    draft.notes = notes;
    return draft;
}

QString longNotes(int paragraphs)
{
    QStringList lines;
    // The "end" after the number keeps markers apart: "Marker1end" is not part of "Marker10end",
    // so a text search finds exactly one paragraph.
    for (int i = 1; i <= paragraphs; ++i)
        lines << QString("Marker%1end begins here and runs on with several more words about the state of the "
                         "wall, the roof and the drains, so that it breaks over a few lines of the column.")
                     .arg(i);
    return lines.join("\n");
}

// A document read back, with each page's text.
struct ReadBack
{
    explicit ReadBack(const QString &path)
    {
        // An EXPECT is used because the fatal form returns from the function, which a constructor
        // does not allow. After a failed load there are no pages and texts stays empty.
        EXPECT_EQ(document.load(path), QPdfDocument::Error::None) << path.toStdString();
        for (int page = 0; page < document.pageCount(); ++page)
            texts << document.getAllText(page).text();
    }
    // The bounding box of the pure red pixels of a page rendered at one pixel per point.
    QRect redBox(int page)
    {
        // The page measures 612 by 792 points, so one pixel is one point and the box can be
        // compared with layout sizes directly. Its y runs down from the top edge.
        const QImage image = document.render(page, QSize(612, 792)).convertToFormat(QImage::Format_ARGB32);
        // A null rectangle united with a pixel gives that pixel, so no starting value is needed. A
        // page without red returns it null, with width 0.
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The margins take in slightly blended edge pixels. White paper fails on green and
                // blue, and unpainted pixels fail on alpha.
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60)
                    box |= QRect(x, y, 1, 1);
            }
        return box;
    }
    QPdfDocument document;
    QStringList texts;
};

QString redImage(const QString &path, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    // The path is handed back so that the call can stand inside an attachment's initialiser.
    return path;
}

class FieldReportPdf : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    // Both paths are taken when the fixture is built, before SetUp() runs, so they hold only while
    // resetFolders() keeps tempDir() at the same place.
    QString folder = TestEnvironment::tempDir();
    QString output = TestEnvironment::tempDir() + "/report.pdf";
};

} // namespace

TEST(FieldReportFileName, FollowsTheTitleWithSeparatorsReplaced)
{
    const QString hundredAndFifty = QString(150, 'x');
    // The blank is the hundredth character. It stays in the expected name because blanks are
    // trimmed before the cut and not after it.
    const QString spaceAtHundred = QString(99, 'y') + " " + "tail";
    // Each figure is one visible character made of several code points. Keeping 100 of the 120
    // whole shows that the cut counts visible characters and splits none.
    const QString emoji = QString("👷🏽‍♀️").repeated(120);
    // Each colon, slash and backslash becomes one hyphen, blanks at the ends go, and a title with
    // nothing left gets the fixed name.
    const struct
    {
        QString title;
        QString expected;
    } cases[] = {
        {"Site: A/B\\C", "Site- A-B-C"},
        {"  Roof survey \n", "Roof survey"},
        {"   ", "Field Report"},
        {"", "Field Report"},
        {hundredAndFifty, QString(100, 'x')},
        {spaceAtHundred, QString(99, 'y') + " "},
        {emoji, QString("👷🏽‍♀️").repeated(100)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NolvarisFieldReportPDF::suggestedFileName(c.title), c.expected) << c.title.toStdString();
}

TEST(PdfTextLayoutTest, FitsFromAnOffsetAndPartitionsTheText)
{
    QImage device(10, 10, QImage::Format_RGB32);
    device.setDotsPerMeterX(2835); // 72 dots per inch: one point is one pixel
    device.setDotsPerMeterY(2835);
    FieldReports::TextStyle style;
    style.font.setPointSizeF(11.5);
    // Without wrapping, 30 paragraphs would make 30 lines, so a count above 30 shows that the
    // width breaks them.
    const QString text = longNotes(30);
    const FieldReports::PdfTextLayout layout(text, style, 516, &device);
    ASSERT_GT(layout.lineCount(), 30);
    EXPECT_GT(layout.suggestedHeight(), 30 * 11.5);

    int position = 0;
    int pieces = 0;
    // Walks the text as the pages do: each piece starts where the last one ended and takes what
    // fits 200 points.
    while (position < layout.length()) {
        const auto fit = layout.fit(position, 200);
        // A count of 0 would leave the position where it is and the loop would never end, so this
        // check is fatal.
        ASSERT_GT(fit.characterCount, 0);
        EXPECT_LE(fit.height, 200.01);
        position += fit.characterCount;
        ++pieces;
    }
    // The pieces add up to the whole length, so no character is dropped or repeated at a break,
    // line ends included.
    EXPECT_EQ(position, text.size());
    EXPECT_GT(pieces, 2);
    EXPECT_EQ(layout.fit(0, 3).characterCount, 0) << "no line fits 3 points";

    FieldReports::TextStyle spaced = style;
    spaced.lineSpacing = 3;
    const FieldReports::PdfTextLayout withSpacing(text, spaced, 516, &device);
    // Spacing goes between lines and not after the last one: 61 lines would add 60 gaps of 3
    // points, 180 in all.
    EXPECT_NEAR(withSpacing.suggestedHeight() - layout.suggestedHeight(), 3 * (layout.lineCount() - 1), 0.01);
}

TEST_F(FieldReportPdf, LongNotesRunOnOverLabelledPagesThenOnePagePerAttachment)
{
    const QString image = redImage(folder + "/wide.png", QSize(300, 100));
    writeFile(folder + "/notes.txt", "not a picture");
    // The first attachment is a picture with a caption. The second is no picture and its caption
    // is blank, so its page is expected to show the file name.
    const QVector<NolvarisFieldReportPDF::Attachment> attachments{
        {"wide.png", "East wall", QUrl::fromLocalFile(image)},
        {"notes.txt", "  ", QUrl::fromLocalFile(folder + "/notes.txt")},
    };
    NolvarisFieldReportPDF::write(draftWith(longNotes(60)), attachments, output);

    ReadBack pdf(output);
    const int pages = pdf.document.pageCount();
    ASSERT_GE(pages, 4) << "details, at least one continuation, two attachments";
    for (int page = 0; page < pages; ++page) {
        EXPECT_EQ(pdf.document.pagePointSize(page), QSizeF(612, 792));
        EXPECT_TRUE(pdf.texts[page].contains(QString("Page %1").arg(page + 1))) << pdf.texts[page].toStdString();
        EXPECT_TRUE(pdf.texts[page].contains("FIELD REPORT"));
    }
    EXPECT_TRUE(pdf.texts[0].contains("Site A"));
    EXPECT_TRUE(pdf.texts[0].contains("CLIENT / PROJECT"));
    EXPECT_TRUE(pdf.texts[0].contains("OBSERVATIONS & NOTES"));
    EXPECT_TRUE(pdf.texts[0].contains("Marker1end"));
    // The last two pages belong to the attachments and are left out, so the final marker has to be
    // found on a page of notes.
    const QString notesText = pdf.texts.mid(0, pages - 2).join(" ");
    EXPECT_TRUE(notesText.contains("Marker60end")) << "the notes are drawn to their end";
    // The second page goes on from the first instead of starting the notes again.
    EXPECT_FALSE(pdf.texts[1].contains("Marker1end"));

    EXPECT_TRUE(pdf.texts[pages - 2].contains("ATTACHMENT 1 OF 2"));
    EXPECT_TRUE(pdf.texts[pages - 2].contains("East wall"));
    EXPECT_TRUE(pdf.texts[pages - 1].contains("ATTACHMENT 2 OF 2"));
    EXPECT_TRUE(pdf.texts[pages - 1].contains("DOCUMENT ATTACHMENT"));
    EXPECT_TRUE(pdf.texts[pages - 1].contains("notes.txt"));
}

TEST_F(FieldReportPdf, PicturesFitTheColumnBoxCentred)
{
    // The box is 516 by 475 points and the scale is the smaller of the two ratios. For 300 by 100
    // that is min(1.72, 4.75), giving 516 by 172; for 10 by 10 it is 47.5, so small pictures are
    // enlarged.
    const struct
    {
        QSize pixels;
        QSizeF drawn;
    } cases[] = {
        {QSize(300, 100), QSizeF(516, 172)},
        {QSize(100, 300), QSizeF(475.0 / 3, 475)},
        {QSize(10, 10), QSizeF(475, 475)},
        {QSize(2400, 1800), QSizeF(516, 387)},
    };
    QVector<NolvarisFieldReportPDF::Attachment> attachments;
    for (const auto &c : cases) {
        // The name comes from the size, such as "300x100.png", so the cases must differ in size to
        // get files of their own.
        const QString name = QString("%1x%2.png").arg(c.pixels.width()).arg(c.pixels.height());
        attachments.append({name, "", QUrl::fromLocalFile(redImage(folder + "/" + name, c.pixels))});
    }
    NolvarisFieldReportPDF::write(draftWith(""), attachments, output);

    ReadBack pdf(output);
    ASSERT_EQ(pdf.document.pageCount(), 5);
    EXPECT_TRUE(pdf.texts[0].contains("No observations entered."));
    for (int i = 0; i < 4; ++i) {
        // Page 0 holds the details, so the picture of case i is on page i + 1.
        const QRect box = pdf.redBox(i + 1);
        const QSizeF drawn = cases[i].drawn;
        EXPECT_NEAR(box.width(), drawn.width(), 2) << i;
        EXPECT_NEAR(box.height(), drawn.height(), 2) << i;
        // The centre of a QRect is a whole pixel, rounded down for an even width; the half makes
        // up for it. 306 is half the page width.
        EXPECT_NEAR(box.center().x() + 0.5, 306, 1.5) << "centred in the column";
        // Heights here count from the bottom of the page and the box from its top: 792 - 710 = 82,
        // so the picture must begin between 82 and 127.
        EXPECT_GT(box.top(), 792 - 710) << "below the heading";
        EXPECT_LT(box.top(), 792 - 710 + 45);
    }
}

TEST_F(FieldReportPdf, DetailsPageLeavesOutBlankFieldsAndNamesAnUntitledReport)
{
    // Notes, title, client and location are all empty or only white space, each in a different
    // way.
    NolvarisReportWorkingDraft draft = draftWith("  \n ");
    draft.title = "";
    draft.clientProject = "  ";
    draft.location = "\n";
    NolvarisFieldReportPDF::write(draft, {}, output);

    ReadBack pdf(output);
    ASSERT_EQ(pdf.document.pageCount(), 1);
    const QString text = pdf.texts[0];
    EXPECT_TRUE(text.contains("Untitled Field Report"));
    // The label has to go along with its blank value, so the label text is what is searched for.
    EXPECT_FALSE(text.contains("CLIENT / PROJECT"));
    EXPECT_FALSE(text.contains("LOCATION"));
    EXPECT_TRUE(text.contains("REPORT DATE"));
    // The long date as the preview shows it, without the weekday.
    EXPECT_TRUE(text.contains(CaptureText::longDate(draft.reportDate)));
    // Day 4 is Thursday, the weekday of the draft's date.
    EXPECT_FALSE(text.contains(QLocale().dayName(4)));
    EXPECT_TRUE(text.contains("No observations entered."));
}

TEST_F(FieldReportPdf, TallFieldValueIsCutAtItsBlock)
{
    NolvarisReportWorkingDraft draft = draftWith("Notes");
    QStringList lines;
    for (int i = 1; i <= 12; ++i)
        lines << QString("Line%1").arg(i);
    draft.location = lines.join("\n");
    NolvarisFieldReportPDF::write(draft, {}, output);

    // value(0) gives an empty text if the file could not be read, where an index would go out of
    // range.
    const QString text = ReadBack(output).texts.value(0);
    EXPECT_TRUE(text.contains("Line1"));
    EXPECT_TRUE(text.contains("Line3"));
    EXPECT_FALSE(text.contains("Line6")) << "only the lines that fit 70 points";
}

TEST_F(FieldReportPdf, FailureLeavesTheEarlierFileAndReportsTheFixedError)
{
    writeFile(output, "earlier export");
    {
        // The export is larger than 4096 bytes, so writing fails part of the way. The inner block
        // lifts the limit before the files are checked.
        const FileSizeLimit limit(4096);
        // Caught by hand, since the domain, code and text are checked and not only the type.
        try {
            NolvarisFieldReportPDF::write(draftWith(longNotes(80)), {}, output);
            ADD_FAILURE() << "the write went through";
        } catch (const DomainError &error) {
            EXPECT_EQ(error.domain(), "NolvarisFieldReportPDF");
            EXPECT_EQ(error.code(), 1);
            EXPECT_EQ(error.description(), "Unable to create the PDF file.");
        }
    }
    EXPECT_EQ(readFile(output), QByteArray("earlier export"));
    // Hidden files are listed too, so a leftover temporary file would show up beside the report.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});

    // A missing target folder is an error as well; it is not created on the way.
    EXPECT_THROW(NolvarisFieldReportPDF::write(draftWith(""), {}, folder + "/missing/report.pdf"), DomainError);
    EXPECT_FALSE(QFileInfo::exists(folder + "/missing/report.pdf"));
}
