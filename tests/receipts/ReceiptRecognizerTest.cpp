/*
 * Checks VeskReceiptRecognizer in two layers. The static rules for amounts, labels, dates and
 * merchants get literal texts and boxes; then recognize gets real picture and PDF files written to
 * the temporary folder. For those files a ScriptedTextRecognizer hands out prepared lines, one
 * list per reading, and records the size of each image it is given, so its sizes show both the
 * scaling and how many readings took place. Boxes are tried first, and plain texts are the second
 * way when the boxed pass gives nothing. The last test swaps the script for Tesseract and needs
 * its English data.
 */
#include "ReceiptsTestSupport.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentMap>

using namespace ReceiptTesting;
using OCRLine = VeskReceiptRecognizer::OCRLine;

namespace {

// Positions are fractions of the page with y growing upwards, so later rows of a receipt have
// smaller y values: SUBTOTAL at 0.6 stands above TOTAL at 0.5. The default width ends a box at x +
// 0.2, which leaves room for an amount box further right on the same row.
OCRLine box(const char *text, double x, double y, double width = 0.2, double height = 0.02)
{
    return {QString::fromUtf8(text), QRectF(x, y, width, height)};
}

// Decoding as UTF-8 matters for names such as "Café Noir", which would not survive a Latin-1
// reading of the same bytes.
QStringList texts(std::initializer_list<const char *> lines)
{
    QStringList list;
    for (const char *text : lines)
        list << QString::fromUtf8(text);
    return list;
}

// Purchase dates are expected as midnight in the machine's own zone. QDateTime compares moments,
// so a UTC midnight would differ from the result wherever the zone is not UTC.
QDateTime localMidnight(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0), Qt::LocalTime);
}

QString temporaryPath(const QString &name)
{
    return QDir(TestEnvironment::tempDir()).filePath(name);
}

} // namespace

// An amount needs exactly two cent digits, so both "12.5" and "12.345" give nothing, and a leading
// minus is dropped. The limit is that of a signed 64-bit count: 92233720368547758.07 is
// 9223372036854775807 cents and just fits. One cent more is passed over as if it were no amount,
// which leaves 1.00 further left as the rightmost usable one.
TEST(ReceiptAmounts, TheRightmostWellFormedAmountOfAText)
{
    const struct
    {
        const char *text;
        std::optional<qint64> cents;
    } cases[] = {
        {"12.34", 1234},
        {"$1,234.56", 123456},
        {"Total $ 7.00 $ 8.00", 800},
        {"a 1.00 b 2.00 c", 200},
        {"12.5", std::nullopt},
        {"12.345", std::nullopt},
        {"-5.00", 500},
        {"USD 7.25", 725},
        {"92233720368547758.07", std::numeric_limits<qint64>::max()},
        {"92233720368547758.08", std::nullopt},
        {"1.00 then 92233720368547758.08", 100},
        {"no amount here", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::amountCents(QString::fromUtf8(c.text)), c.cents) << c.text;

    // A currency mark or code may precede the number and blanks may surround it, but anything
    // after it, even "USD", makes the text more than an amount. The box rules depend on this to
    // tell an amount box from a box with words in it.
    const struct
    {
        const char *text;
        bool amountOnly;
    } shapes[] = {
        {"$10.80", true},     {"USD 10.80", true},   {"usd$10.80", true},   {"  1,234.56 ", true},
        {"10.80 USD", false}, {"Total 10.80", false}, {"$ 10.8", false},     {"1234.56", true},
    };
    for (const auto &s : shapes)
        EXPECT_EQ(VeskReceiptRecognizer::isAmountOnly(QString::fromUtf8(s.text)), s.amountOnly) << s.text;
}

// "Total" has to stand as a word of its own, so "Subtotals" and "Totally" fail while the hyphen in
// "Grand-Total:" does no harm. Words such as savings, tax and discount disqualify the line even
// though the word itself is there.
TEST(ReceiptTotals, TotalLabels)
{
    const struct
    {
        const char *text;
        bool label;
    } cases[] = {
        {"TOTAL", true},
        {"Total due 10.80", true},
        {"Grand-Total:", true},
        {"SUBTOTAL 10.00", false},
        {"Subtotals 12.00", false},
        {"Total savings 3.00", false},
        {"Tax Total 0.80", false},
        {"TOTAL DISCOUNT 5.00", false},
        {"Totally 4.00", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::isTotalLabel(QString::fromUtf8(c.text)), c.label) << c.text;
}

TEST(ReceiptTotals, FromBoxedLines)
{
    // Nearness on a row is measured by height: with the label at 0.5, the box at 0.503 is 0.003
    // away and beats the one at 0.508, although it is listed later and stands further right. The
    // fallback adds 1000 and 80 and accepts 1080 only because "10.80" is printed elsewhere, at
    // 0.3. It also needs a total label somewhere, as the case without one shows. Adding one cent
    // to the largest amount must give nothing instead of wrapping round.
    const struct
    {
        const char *name;
        std::vector<OCRLine> lines;
        // Compared as an optional, so a wrongly found amount and a wrongly missing one both fail.
        std::optional<qint64> cents;
    } cases[] = {
        {"only the last of subtotal, tax and total is a label",
         {box("SUBTOTAL 10.00", 0.1, 0.6), box("TAX 0.80", 0.1, 0.55), box("TOTAL 10.80", 0.1, 0.5)},
         1080},
        {"amount box on the label's row wins over one a line lower",
         {box("TOTAL", 0.1, 0.5), box("$10.80", 0.7, 0.5, 0.1), box("$11.00", 0.7, 0.47, 0.1)},
         1080},
        {"the nearer of two boxes on the row",
         {box("Total", 0.1, 0.5), box("5.00", 0.5, 0.508, 0.1), box("6.00", 0.7, 0.503, 0.1)},
         600},
        {"a box to the left is not beside the label",
         {box("9.99", 0.0, 0.5, 0.05), box("TOTAL", 0.1, 0.5)},
         std::nullopt},
        {"a row box that is more than an amount is passed over",
         {box("TOTAL", 0.1, 0.5), box("10.80 paid", 0.7, 0.5)},
         std::nullopt},
        {"grouped thousands after the word", {box("Total 1,234.56 USD", 0.1, 0.5, 0.6)}, 123456},
        {"two cent digits are required", {box("Total 12.5", 0.1, 0.5)}, std::nullopt},
        {"rightmost amount after the word", {box("Total $ 7.00 $ 8.00", 0.1, 0.5, 0.6)}, 800},
        {"no labels among savings, tax total and subtotals",
         {box("Total savings 3.00", 0.1, 0.6), box("Tax Total 0.80", 0.1, 0.55), box("Subtotals 12.00", 0.1, 0.5)},
         std::nullopt},
        {"subtotal and tax without any label give nothing",
         {box("Subtotal", 0.1, 0.6), box("10.00", 0.7, 0.6, 0.1), box("Tax", 0.1, 0.55), box("0.80", 0.7, 0.55, 0.1),
          box("10.80", 0.7, 0.3, 0.1)},
         std::nullopt},
        {"a label without an amount falls back to subtotal plus tax, printed as one amount",
         {box("Subtotal", 0.1, 0.6), box("10.00", 0.7, 0.6, 0.1), box("Sales tax", 0.1, 0.55),
          box("0.80", 0.7, 0.55, 0.1), box("TOTAL", 0.1, 0.5), box("10.80", 0.7, 0.3, 0.1)},
         1080},
        {"the sum must be printed",
         {box("Subtotal 10.00", 0.1, 0.6), box("Tax 0.80", 0.1, 0.55), box("TOTAL", 0.1, 0.5)},
         std::nullopt},
        {"a sum beyond 64 bits is no total",
         {box("Subtotal 92233720368547758.07", 0.1, 0.6, 0.5), box("Tax 0.01", 0.1, 0.55), box("TOTAL", 0.1, 0.5),
          box("1.00", 0.7, 0.3, 0.1)},
         std::nullopt},
        {"no lines", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::totalFromBoxes(c.lines), c.cents) << c.name;
}

// Unlike the search for a total, this lookup goes by list order. 4.00 at x 0.7 is listed before
// 3.00 at x 0.5, so it wins although the other stands closer to the keyword. A keyword that no
// line carries gives no amount.
TEST(ReceiptTotals, AmountBesideAKeywordTakesTheFirstBoxOfTheRow)
{
    const std::vector<OCRLine> lines = {box("Subtotal", 0.1, 0.6), box("4.00", 0.7, 0.6, 0.1),
                                        box("3.00", 0.5, 0.6, 0.1)};
    EXPECT_EQ(VeskReceiptRecognizer::amountBeside(QStringLiteral("subtotal"), lines), 400);
    EXPECT_EQ(VeskReceiptRecognizer::amountBeside(QStringLiteral("tax"), lines), std::nullopt);
}

// Without positions an amount can only belong to a label on the same line. The first label that
// has one decides, so 4.00 wins over the later 5.00. The fallback keeps the same two conditions as
// with boxes: a label must exist, and the sum must be printed, so 10.81 does not confirm 1000 +
// 80.
TEST(ReceiptTotals, FromTextLines)
{
    const struct
    {
        const char *name;
        QStringList lines;
        std::optional<qint64> cents;
    } cases[] = {
        {"the total line's own amount", texts({"SUBTOTAL 10.00", "TAX 0.80", "TOTAL 10.80"}), 1080},
        {"the first label with an amount", texts({"Total", "Total due 4.00", "TOTAL 5.00"}), 400},
        {"subtotal plus tax when printed alone", texts({"Total due", "Subtotal 10.00", "Tax 0.80", "$10.80"}), 1080},
        {"subtotal plus tax not printed", texts({"Total due", "Subtotal 10.00", "Tax 0.80", "10.81"}), std::nullopt},
        {"no label at all", texts({"Subtotal 10.00", "Tax 0.80", "10.80"}), std::nullopt},
        {"the extra exclusion", texts({"Total discount 5.00", "Total 20.00"}), 2000},
        {"savings are no total", texts({"Total savings 3.00"}), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::totalFromText(c.lines), c.cents) << c.name;
    // The first "Tax" line has no amount and the search goes on to the next match, which also
    // shows that the keyword is compared without regard to case.
    EXPECT_EQ(VeskReceiptRecognizer::amountOnLine(QStringLiteral("tax"), texts({"Tax", "Sales TAX 0.80"})), 80);
}

TEST(ReceiptDates, FirstAcceptedTokenInMonthFirstOrYearFirstForm)
{
    // A fixed noon keeps the one-week window independent of the day the test runs. Midnight of
    // 2/7/2026 is five and a half days ahead and accepted; midnight of 2/9/2026 is seven and a
    // half days ahead and refused, so the search moves on to 1/15/2026.
    const QDateTime now = localMidnight(2026, 2, 1).addSecs(12 * 3600);
    // A refused token does not end the search, but it is not reinterpreted either: 31/12 is never
    // swapped into day-first order. The year 45 fails in either century, as 2045 lies too far
    // ahead and 1945 before 1970. In "123/4/2024" the tail "3/4/2024" would be a valid date, so a
    // match must not begin in the middle of a number.
    const struct
    {
        const char *name;
        QStringList lines;
        std::optional<QDateTime> date;
    } cases[] = {
        {"two-digit year", texts({"Date 03/04/24 10:32"}), localMidnight(2024, 3, 4)},
        {"year first", texts({"2024-03-04"}), localMidnight(2024, 3, 4)},
        {"year first with slashes", texts({"2024/3/4"}), localMidnight(2024, 3, 4)},
        {"single digits, four-digit year", texts({"3/4/2024"}), localMidnight(2024, 3, 4)},
        {"dashes", texts({"12-31-2025"}), localMidnight(2025, 12, 31)},
        {"day first is not read", texts({"31/12/2024"}), std::nullopt},
        {"no such day", texts({"02/30/2024"}), std::nullopt},
        {"mixed separators", texts({"3/4-2024"}), std::nullopt},
        {"within a week ahead", texts({"2/7/2026"}), localMidnight(2026, 2, 7)},
        {"beyond a week ahead, the next token", texts({"2/9/2026 or 1/15/2026"}), localMidnight(2026, 1, 15)},
        {"before 1970", texts({"1/1/1969"}), std::nullopt},
        {"a two-digit year of the last century", texts({"1/2/99"}), localMidnight(1999, 1, 2)},
        {"a two-digit year in the future window", texts({"1/2/45"}), std::nullopt},
        {"lines in order", texts({"no date", "5/6/2023", "7/8/2023"}), localMidnight(2023, 5, 6)},
        {"a date inside a longer number", texts({"123/4/2024"}), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::purchaseDate(c.lines, now), c.date) << c.name;
}

// Skip phrases also match inside words, so "Taxi Co" is passed over. Of two fifteen-character
// lines, the one with eight digits is refused and the one with five is kept. The slogan is found
// although it is spread over two lines, and it yields a fixed shop name instead of any printed
// text. Only ten lines are examined, so a good name on the eleventh is not reached.
TEST(ReceiptMerchant, FirstPlausibleLineOrTheSlogan)
{
    const struct
    {
        const char *name;
        QStringList lines;
        std::optional<QString> merchant;
    } cases[] = {
        {"skip phrase and no letter first", texts({"RECEIPT", "12345", "Corner Market"}), QStringLiteral("Corner Market")},
        {"too many digits", texts({"AB 12345678 CDE", "Corner Market"}), QStringLiteral("Corner Market")},
        {"five digits in fifteen characters", texts({"AB 12345 CDEFGH"}), QStringLiteral("AB 12345 CDEFGH")},
        {"slogan in any case", texts({"How DOERS", "Get More Done", "Store 42"}), QStringLiteral("Home Depot")},
        {"name in the opening lines", texts({"Welcome", "THE HOME DEPOT #123"}), QStringLiteral("Home Depot")},
        {"a skip phrase inside a word", texts({"Wholesale Club", "Taxi Co", "Corner Market"}),
         QStringLiteral("Corner Market")},
        {"too short", texts({"AB", "Café Noir"}), QStringLiteral("Café Noir")},
        {"only the first ten lines", texts({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "Corner Market"}),
         std::nullopt},
        {"nothing plausible", texts({"Thank you", "VISA 1234"}), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VeskReceiptRecognizer::merchant(c.lines), c.merchant) << c.name;
    // Sixty characters is the longest name accepted; one more and the line is no merchant.
    EXPECT_EQ(VeskReceiptRecognizer::merchant({QString(61, QLatin1Char('a'))}), std::nullopt);
    EXPECT_EQ(VeskReceiptRecognizer::merchant({QString(60, QLatin1Char('a'))}), QString(60, QLatin1Char('a')));
}

class ReceiptRecognitionTest : public ::testing::Test
{
protected:
    // Tests reuse names such as receipt.png and scan.pdf, so each starts with empty folders and
    // cannot pick up another test's file.
    void SetUp() override { TestEnvironment::resetFolders(); }

    // The VeskReceiptRecognizer is new for each call while the text recognizer is shared, so the
    // sizes recorded by a ScriptedTextRecognizer add up over several calls.
    static VeskReceiptRecognizer::Result recognize(const std::shared_ptr<ScriptedTextRecognizer> &recognizer,
                                                   const QString &path)
    {
        return VeskReceiptRecognizer(recognizer).recognize(path);
    }
};

TEST_F(ReceiptRecognitionTest, UnreadableFilesGiveTheEmptyResult)
{
    auto recognizer = std::make_shared<ScriptedTextRecognizer>();
    QFile notes(temporaryPath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // The text holds a perfectly good total, so an empty result proves that the file was turned
    // down and not read as plain text.
    notes.write("TOTAL 10.80\n");
    // Closing flushes the buffered bytes; before that the recognizer could find an empty file.
    notes.close();
    QFile fakePdf(temporaryPath(QStringLiteral("broken.pdf")));
    ASSERT_TRUE(fakePdf.open(QIODevice::WriteOnly));
    fakePdf.write("not a pdf");
    fakePdf.close();

    for (const QString &path : {temporaryPath(QStringLiteral("missing.jpg")), notes.fileName(), fakePdf.fileName()})
        EXPECT_EQ(recognize(recognizer, path), VeskReceiptRecognizer::Result{}) << path.toStdString();
    // All three files fail before any image exists, so the text recognizer is not called even
    // once.
    EXPECT_TRUE(recognizer->sizes().empty());
}

TEST_F(ReceiptRecognitionTest, APictureIsReadWithBoxesAndAgainForTextsOnlyWhenThatFindsNothing)
{
    const QString path = temporaryPath(QStringLiteral("receipt.png"));
    QImage picture(300, 500, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(path));

    auto boxed = std::make_shared<ScriptedTextRecognizer>(std::vector<std::vector<RecognizedTextLine>>{
        {line("Corner Market", 0.1, 0.9), line("03/04/2024", 0.1, 0.85), line("TOTAL", 0.1, 0.5),
         line("$6.47", 0.7, 0.5, 0.1)}});
    const auto result = recognize(boxed, path);
    EXPECT_EQ(result.merchant, QStringLiteral("Corner Market"));
    EXPECT_EQ(result.purchaseDate, localMidnight(2024, 3, 4));
    EXPECT_EQ(result.totalCents, 647);
    // One entry means the boxed reading was enough and no second one followed. The size is
    // unchanged because 300 x 500 is below the scaling limit.
    EXPECT_EQ(boxed->sizes(), std::vector<QSize>{QSize(300, 500)});

    // Nothing with boxes: a second reading gives the texts, and only the text rules apply.
    auto second = std::make_shared<ScriptedTextRecognizer>(std::vector<std::vector<RecognizedTextLine>>{
        {}, {line("Corner Market", 0, 0), line("TOTAL", 0, 0), line("$6.47", 0, 0)}});
    const auto fromTexts = recognize(second, path);
    EXPECT_EQ(fromTexts.merchant, QStringLiteral("Corner Market"));
    // The label and the amount share a position here and would look like one row, but the text
    // rules want the amount on the label's own line, so the merchant is found and the total is
    // not.
    EXPECT_EQ(fromTexts.totalCents, std::nullopt);
    EXPECT_EQ(second->sizes().size(), 2u);
}

TEST_F(ReceiptRecognitionTest, LargePhotosAreReadAtTheSizeOfARenderedPage)
{
    // Portrait pictures are fitted into 1600 x 2200 and landscape ones into the same frame turned
    // round. For 3000 x 4000 the width is the tighter limit: 1600 / 3000 gives a height of 2133.
    // For 4400 x 2000 the long side is halved to 2200. A picture that exactly fills the frame
    // stays as it is, and a smaller one is not enlarged.
    const struct
    {
        QSize stored;
        QSize read;
    } cases[] = {
        {QSize(3000, 4000), QSize(1600, 2133)},
        {QSize(4400, 2000), QSize(2200, 1000)},
        {QSize(1600, 2200), QSize(1600, 2200)},
        {QSize(900, 1200), QSize(900, 1200)},
    };
    for (const auto &c : cases) {
        const QString path = temporaryPath(QStringLiteral("photo.jpg"));
        QImage picture(c.stored, QImage::Format_RGB32);
        picture.fill(Qt::white);
        ASSERT_TRUE(picture.save(path, "JPG"));
        auto recognizer = std::make_shared<ScriptedTextRecognizer>();
        // The boxed pass is called directly, because recognize would follow a reading without
        // lines with a second one and the list of sizes would have two entries.
        VeskReceiptRecognizer(recognizer).recognizedLines(path);
        EXPECT_EQ(recognizer->sizes(), std::vector<QSize>{c.read}) << c.stored.width() << "x" << c.stored.height();
    }
}

TEST_F(ReceiptRecognitionTest, HeicPhotosAreRead)
{
    const QString png = temporaryPath(QStringLiteral("receipt.png"));
    const QString heic = temporaryPath(QStringLiteral("receipt.heic"));
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(png));
    // The sample is made by an external tool. A tool that cannot be started also returns a
    // non-zero value, so a machine without it skips the test instead of failing.
    if (QProcess::execute(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("80"), png,
                                                       QStringLiteral("-o"), heic}) != 0)
        GTEST_SKIP() << "heif-enc (libheif-examples, from scripts/install-deps) cannot make a HEIC file";
    auto recognizer = std::make_shared<ScriptedTextRecognizer>();
    VeskReceiptRecognizer(recognizer).recognizedLines(heic);
    EXPECT_EQ(recognizer->sizes(), std::vector<QSize>{QSize(640, 480)});
}

TEST_F(ReceiptRecognitionTest, APdfWithATextLayerIsReadWithoutRecognitionUpToItsThirdPage)
{
    // The upper-case ending also checks that the file type is recognised whatever its case.
    const QString path = temporaryPath(QStringLiteral("Invoice.PDF"));
    writePdf(path, {texts({"Corner Market", "Date: 03/04/2024"}), texts({"Subtotal 10.00", "Tax 0.80"}),
                    texts({"Total 10.80"}), texts({"TOTAL 99.00"}), texts({"page five"})});
    auto recognizer = std::make_shared<ScriptedTextRecognizer>();
    const auto result = recognize(recognizer, path);
    EXPECT_EQ(result.merchant, QStringLiteral("Corner Market"));
    EXPECT_EQ(result.purchaseDate, localMidnight(2024, 3, 4));
    EXPECT_EQ(result.totalCents, 1080);
    EXPECT_TRUE(recognizer->sizes().empty());

    // In the first document page three already settles the total, so page four could be read
    // unnoticed. Here the only total stands on page four, and its absence from the result shows
    // where reading stops.
    const QString longer = temporaryPath(QStringLiteral("five.pdf"));
    writePdf(longer, {texts({"Corner Market"}), texts({"Thanks"}), texts({"Come again"}), texts({"TOTAL 99.00"}),
                      texts({"page five"})});
    EXPECT_EQ(recognize(recognizer, longer).totalCents, std::nullopt);
    EXPECT_EQ(VeskReceiptRecognizer(recognizer).textLines(longer),
              texts({"Corner Market", "Thanks", "Come again"}));
}

TEST_F(ReceiptRecognitionTest, AScanFollowedByATextPageIsReadByTheTextRulesOnly)
{
    const QString path = temporaryPath(QStringLiteral("mixed.pdf"));
    writePdf(path, {PdfPage{}, texts({"TOTAL 9.99"})});
    const std::vector<RecognizedTextLine> scan = {line("Corner Market", 0.1, 0.9), line("TOTAL", 0.1, 0.5),
                                                  line("$10.80", 0.7, 0.5, 0.1)};
    // The boxed pass reads page one, then gives up at page two; the text pass reads page one again.
    auto recognizer = std::make_shared<ScriptedTextRecognizer>(std::vector{scan, scan});
    const auto result = recognize(recognizer, path);
    EXPECT_EQ(result.merchant, QStringLiteral("Corner Market"));
    // The scan's boxes alone would pair TOTAL with $10.80 and give 1080. By the text rules its
    // bare TOTAL line has no amount, so the next label, "TOTAL 9.99" on the text page, supplies
    // 999.
    EXPECT_EQ(result.totalCents, 999);
    EXPECT_EQ(recognizer->sizes().size(), 2u);
}

TEST_F(ReceiptRecognitionTest, ScannedPagesFormOneListOfLinesAndAtMostThreeAreRendered)
{
    const QString path = temporaryPath(QStringLiteral("scan.pdf"));
    writePdf(path, {PdfPage{}, PdfPage{}, PdfPage{}, PdfPage{}});
    // A label on page one pairs with an amount at the same height on page two.
    auto recognizer = std::make_shared<ScriptedTextRecognizer>(std::vector<std::vector<RecognizedTextLine>>{
        {line("Corner Market", 0.1, 0.9), line("TOTAL", 0.1, 0.5)}, {line("$12.34", 0.7, 0.5, 0.1)}, {}, {}});
    const auto result = recognize(recognizer, path);
    EXPECT_EQ(result.merchant, QStringLiteral("Corner Market"));
    // Boxes keep the coordinates of their own page when the lists are joined, with no offset per
    // page, which is why a label and an amount on different pages can share a row.
    EXPECT_EQ(result.totalCents, 1234);
    // US Letter fitted into 1600 x 2200.
    EXPECT_EQ(recognizer->sizes(), (std::vector<QSize>{QSize(1600, 2070), QSize(1600, 2070), QSize(1600, 2070)}));
}

TEST_F(ReceiptRecognitionTest, RecognitionsRunSideBySideOnManyThreads)
{
    const QString picture = temporaryPath(QStringLiteral("receipt.png"));
    QImage image(200, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    ASSERT_TRUE(image.save(picture));
    const QString textPdf = temporaryPath(QStringLiteral("text.pdf"));
    // This file has a text layer and so bypasses the recognizer below, which gives it a different
    // expected result from the picture and the scan.
    writePdf(textPdf, {texts({"Harbor Books", "2024-03-04", "Subtotal 10.00", "Tax 0.80", "TOTAL 10.80"})});
    const QString scanPdf = temporaryPath(QStringLiteral("scan.pdf"));
    writePdf(scanPdf, {PdfPage{}, PdfPage{}});

    // Every picture reads the same: a shop, a date and a labelled total.
    class SameLines : public TextRecognizer
    {
    public:
        bool isAvailable() const override { return true; }
        // Several threads call this at once on one object. It keeps no state, whereas scripted
        // replies are handed out in the order of the calls and would get mixed up between files.
        std::vector<RecognizedTextLine> recognize(const QImage &) const override
        {
            return {line("Corner Market", 0.1, 0.9), line("5/6/2023", 0.1, 0.85), line("TOTAL $6.47", 0.1, 0.5)};
        }
    };
    const VeskReceiptRecognizer recognizer(std::make_shared<SameLines>());
    const VeskReceiptRecognizer::Result fromPicture{QStringLiteral("Corner Market"), localMidnight(2023, 5, 6), 647};
    const VeskReceiptRecognizer::Result fromText{QStringLiteral("Harbor Books"), localMidnight(2024, 3, 4), 1080};

    QStringList paths;
    // The three kinds alternate over 24 entries, so different paths through the code run at the
    // same time.
    for (int i = 0; i < 8; ++i)
        paths << picture << textPdf << scanPdf;
    // blockingMapped returns results in the order of its input whatever order the threads finish
    // in, so results[i] belongs to paths[i].
    const QList<VeskReceiptRecognizer::Result> results =
        QtConcurrent::blockingMapped(paths, [&](const QString &path) { return recognizer.recognize(path); });
    ASSERT_EQ(results.size(), paths.size());
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], paths[i] == textPdf ? fromText : fromPicture) << paths[i].toStdString();
}

TEST(ReceiptRecognitionWithTesseract, ARenderedReceiptPicture)
{
    auto tesseract = TesseractTextRecognizer::create();
    if (!tesseract)
        GTEST_SKIP() << "Tesseract's English data (tesseract-ocr-eng) is missing";
    // This test does not use the fixture, so it has to reset the folders itself, and it does so
    // only once it is sure to run.
    TestEnvironment::resetFolders();

    QImage picture(900, 1300, QImage::Format_RGB32);
    picture.fill(QColor(250, 248, 242));
    {
        // The inner block ends the painter before the picture is saved; an image should not be
        // used elsewhere while a painter is still active on it.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(QColor(25, 25, 25));
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels keeps the letters equally tall whatever resolution the machine reports.
        font.setPixelSize(34);
        painter.setFont(font);
        const struct
        {
            const char *label;
            const char *amount;
        } rows[] = {{"CORNER MARKET", ""}, {"12 Harbor Road", ""}, {"03/04/2024 10:32", ""}, {"Milk", "3.49"},
                    {"Bread", "2.50"},     {"SUBTOTAL", "5.99"},   {"TAX", "0.48"},            {"TOTAL", "6.47"}};
        // This is the text baseline, 120 pixels apart per row: the eight rows run from 120 to 960
        // and stay within the height of 1300.
        int y = 120;
        for (const auto &row : rows) {
            painter.drawText(QPointF(80, y), QString::fromLatin1(row.label));
            const QString amount = QString::fromLatin1(row.amount);
            // Subtracting the text's width aligns the amounts at x = 820, far from the labels at
            // 80, as on a printed receipt. The empty amounts of the heading rows draw nothing.
            painter.drawText(QPointF(820 - painter.fontMetrics().horizontalAdvance(amount), y), amount);
            y += 120;
        }
    }
    const QString path = QDir(TestEnvironment::tempDir()).filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(picture.save(path, "JPG", 92));

    const auto result = VeskReceiptRecognizer(tesseract).recognize(path);
    EXPECT_EQ(result.merchant, QStringLiteral("CORNER MARKET"));
    EXPECT_EQ(result.purchaseDate, localMidnight(2024, 3, 4));
    // 5.99 + 0.48 is also 6.47, so the fallback by subtotal and tax would confirm the same total
    // if the amount beside TOTAL were not paired with it.
    EXPECT_EQ(result.totalCents, 647);
}
