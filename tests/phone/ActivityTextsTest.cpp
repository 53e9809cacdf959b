/*
 * Pins down the texts, sizes and pictures the phone functions derive from an activity, and the
 * rules for saving edits to it. The text and picture functions are called directly and compared
 * with written-out results, often through tables in which a row is one case. One fixture fixes the
 * time zone and default locale, which belong to the whole process, and puts both back afterwards.
 * The save rules run against an opened store instead, because they are judged by the change
 * signals it sends and the items it holds afterwards.
 */
#include "../store/StoreTestSupport.h"
#include "phone/ActivityMediaFiles.h"
#include "phone/ActivityTexts.h"
#include "support/QtPrinters.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <cstdlib>
#include <ctime>

namespace {

// Dates read in UTC and written in English (United States) for the length of a test.
class ActivityTextsLocale : public ::testing::Test
{
protected:
    // Both old values are read before they are overwritten, since TearDown has nothing else to
    // restore them from.
    void SetUp() override
    {
        m_zone = qgetenv("TZ");
        qputenv("TZ", "UTC");
        // The C library keeps the zone it has already read; without this call the new TZ might not
        // take effect.
        tzset();
        // A default-constructed QLocale takes on the current default, so this copy must come
        // before setDefault.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        // An unset variable was read as an empty array. Writing that back would leave TZ set to an
        // empty string, which the C library does not treat like an unset TZ.
        if (m_zone.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_zone);
        // Has to follow the change to the environment, or later tests would go on in UTC.
        tzset();
    }

private:
    QByteArray m_zone;
    QLocale m_locale;
};

// Id and time are the same for each event. An omitted path or text stays absent, which is a
// different case from a text of blanks; the row table uses both.
VeskActivityTimelineEvent activityTextsEvent(const QString &kind, std::optional<QString> path = std::nullopt,
                                             std::optional<QString> text = std::nullopt)
{
    return {QStringLiteral("e1"), kind, QStringLiteral("2026-05-01T14:07:00Z"), std::move(path), std::move(text)};
}

} // namespace

TEST(ActivityTextsTest, DurationTexts)
{
    // Seconds are rounded before they are split up, so 59.5 becomes 60 and carries over to "1:00".
    // Hours appear from 3600 on: 3725 is 1 * 3600 + 2 * 60 + 5. Negative input counts as zero.
    // 1e30 is held at the largest 64-bit integer, 9223372036854775807, which is 2562047788015215
    // hours and 1807 seconds, hence the 30:07.
    const std::pair<double, const char *> cases[] = {
        {0, "0:00"},         {59.4, "0:59"},      {59.5, "1:00"},       {65, "1:05"},   {65.4, "1:05"},
        {3599.4, "59:59"},   {3600, "1:00:00"},   {3725, "1:02:05"},    {-3, "0:00"},   {1e30, "2562047788015215:30:07"},
    };
    for (const auto &[seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(phone::durationText(seconds), QString::fromLatin1(text));
    }
}

TEST(ActivityTextsTest, CountTexts)
{
    // Zero takes the plural; the singular is for exactly one.
    EXPECT_EQ(phone::countText(0), QStringLiteral("0 items"));
    EXPECT_EQ(phone::countText(1), QStringLiteral("1 item"));
    EXPECT_EQ(phone::countText(12), QStringLiteral("12 items"));
}

// Qt's own ISO reader is laxer than the phone's format: only these two forms count.
TEST(ActivityTextsTest, InternetDateTimesAreReadStrictly)
{
    // The last argument is milliseconds. ".25" and ".250" must both give 250, so the digits are
    // read as a decimal fraction and not as a number of milliseconds.
    const QDateTime quarterPast = QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15, 250), Qt::UTC);
    const QDateTime even = QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15), Qt::UTC);
    // QDateTime compares instants, so an offset has to be subtracted: 11:30:15+02:00 and 09:30:15Z
    // are equal. Each refused text departs from the format in its own way, such as no seconds, no
    // zone, an impossible day, hour 24, an offset without a colon, a leading space or a point
    // without digits.
    const std::pair<const char *, std::optional<QDateTime>> cases[] = {
        {"2026-05-01T09:30:15.250Z", quarterPast},
        {"2026-05-01T09:30:15.25Z", quarterPast},
        {"2026-05-01T09:30:15Z", even},
        {"2026-05-01T11:30:15+02:00", even},
        {"2026-05-01T04:30:15.250-05:00", quarterPast},
        {"2026-05-01 09:30", std::nullopt},
        {"2026-05-01T09:30Z", std::nullopt},
        {"2026-05-01T09:30:15", std::nullopt},
        {"2026-05-01", std::nullopt},
        {"2026-02-30T09:30:15Z", std::nullopt},
        {"2026-05-01T24:00:00Z", std::nullopt},
        {"2026-05-01T09:30:15+0200", std::nullopt},
        {" 2026-05-01T09:30:15Z", std::nullopt},
        {"2026-05-01T09:30:15.Z", std::nullopt},
        {"Morning", std::nullopt},
    };
    for (const auto &[text, date] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(phone::parseActivityDate(QString::fromLatin1(text)), date);
    }
    // The flag demands a fraction when true and forbids one when false. Neither setting accepts
    // both forms, so parseActivityDate, which does, cannot rest on one strict call alone.
    EXPECT_FALSE(phone::parseInternetDateTime(QStringLiteral("2026-05-01T09:30:15Z"), true));
    EXPECT_FALSE(phone::parseInternetDateTime(QStringLiteral("2026-05-01T09:30:15.1Z"), false));
}

TEST_F(ActivityTextsLocale, DateFactsAndTimesOfDay)
{
    // Newer locale data puts a narrow space before AM.
    const auto plain = [](QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')); };
    // Seconds and fraction are read but not shown, so both forms end in the same text.
    EXPECT_EQ(plain(*phone::formattedActivityDate(QStringLiteral("2026-05-01T09:30:15.250Z"))),
              QStringLiteral("May 1, 2026 at 9:30 AM"));
    EXPECT_EQ(plain(*phone::formattedActivityDate(QStringLiteral("2026-05-01T09:30:15Z"))),
              QStringLiteral("May 1, 2026 at 9:30 AM"));
    // An absent or blank value gives no fact at all, while text that is no date is shown just as
    // it was written.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  \n"), std::nullopt},
        {QStringLiteral("2026-05-01 09:30"), QStringLiteral("2026-05-01 09:30")},
    };
    for (const auto &[value, shown] : cases)
        EXPECT_EQ(phone::formattedActivityDate(value), shown);
    EXPECT_EQ(phone::eventTimeText(QStringLiteral("2026-05-01T14:07:00.5Z")), phone::eventTimeText(QStringLiteral("2026-05-01T14:07:00Z")));
    EXPECT_EQ(plain(phone::eventTimeText(QStringLiteral("2026-05-01T14:07:00Z"))), QStringLiteral("2:07 PM"));
    // Unlike the date fact, the time column has no absent state: unreadable text comes back as it
    // is, and empty text stays empty.
    EXPECT_EQ(phone::eventTimeText(QStringLiteral("after lunch")), QStringLiteral("after lunch"));
    EXPECT_EQ(phone::eventTimeText(QString()), QString());
    // A locale whose short form writes the seconds still shows hours and minutes.
    QLocale::setDefault(QLocale::c());
    // The 9 seconds must not show up. TearDown puts the saved default back, so changing the locale
    // in mid-test does not reach other tests.
    EXPECT_EQ(phone::eventTimeText(QStringLiteral("2026-05-01T14:07:09Z")), QStringLiteral("14:07"));
    EXPECT_TRUE(phone::formattedActivityDate(QStringLiteral("2026-05-01T09:30:15Z"))->endsWith(QStringLiteral(" at 09:30")));
}

TEST(ActivityTextsTest, RowsByKind)
{
    // The test never creates this path; it only stands for a media file that was found.
    const QString file = QStringLiteral("/package/media/x");
    struct Case
    {
        VeskActivityTimelineEvent event;
        // The file found for the event's path, or nothing. Symbol and title are worked out without
        // it; only the content depends on it.
        std::optional<QString> resolved;
        const char *symbol;
        const char *title;
        phone::EventContent content;
    };
    using phone::EventContent;
    // Kinds match in any letter case but are not trimmed: "PHOTO" is a photo, while " photo" falls
    // to the circle for unknown kinds and shows no content even with a file. A blank note shows
    // nothing, yet a blank text on another kind still counts as text. A file event is titled by
    // its text, then by the last part of its path, then by "File", and its extension separates
    // audio from other files, again in any letter case.
    const Case cases[] = {
        {activityTextsEvent("photo", "media/a.jpg"), file, "photo", "Photo", EventContent::photo},
        {activityTextsEvent("PHOTO"), std::nullopt, "photo", "Photo", EventContent::none},
        {activityTextsEvent("note", std::nullopt, " \n "), std::nullopt, "note.text", "Note", EventContent::none},
        {activityTextsEvent("Note", std::nullopt, "Windy"), std::nullopt, "note.text", "Note", EventContent::noteText},
        {activityTextsEvent("location", std::nullopt, " \n "), std::nullopt, "circle.fill", "Location", EventContent::otherText},
        {activityTextsEvent("location"), std::nullopt, "circle.fill", "Location", EventContent::none},
        {activityTextsEvent("heart RATE peak"), std::nullopt, "circle.fill", "Heart Rate Peak", EventContent::none},
        {activityTextsEvent(" photo"), file, "circle.fill", " Photo", EventContent::none},
        {activityTextsEvent("file", "media/scan.pdf", "Receipt scan"), file + ".pdf", "doc", "Receipt scan", EventContent::file},
        {activityTextsEvent("file", "media/voice.M4A"), file + ".M4A", "doc", "voice.M4A", EventContent::audio},
        {activityTextsEvent("file", "media/report.pdf"), file + ".pdf", "doc", "report.pdf", EventContent::file},
        {activityTextsEvent("file"), std::nullopt, "doc", "File", EventContent::none},
        {activityTextsEvent("VIDEO", "media/clip.mov"), file + ".mov", "video", "Video", EventContent::video},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.event.kind.toStdString() + " " + c.event.relativePath.value_or(QString()).toStdString());
        EXPECT_EQ(phone::eventSymbolName(c.event), QString::fromLatin1(c.symbol));
        EXPECT_EQ(phone::eventTitleText(c.event), QString::fromLatin1(c.title));
        EXPECT_EQ(phone::eventContent(c.event, c.resolved), c.content);
    }
}

TEST(ActivityTextsTest, NotesFallBackToTheManifest)
{
    VeskActivityManifest manifest;
    // The activity's own notes win once they hold more than blanks. Otherwise summary and manifest
    // notes are trimmed singly and joined by a line break, and a blank part leaves no empty line
    // behind.
    manifest.summary = QStringLiteral(" Morning walk ");
    manifest.notes = QStringLiteral("Sunny\n");
    EXPECT_EQ(phone::activityNotes(QStringLiteral("  "), manifest), QStringLiteral("Morning walk\nSunny"));
    EXPECT_EQ(phone::activityNotes(QStringLiteral(" Mine "), manifest), QStringLiteral("Mine"));
    manifest.notes = QStringLiteral("  ");
    EXPECT_EQ(phone::activityNotes(QString(), manifest), QStringLiteral("Morning walk"));
    EXPECT_EQ(phone::activityNotes(QString(), std::nullopt), QString());
}

TEST(ActivityTextsTest, DimensionsAndAreas)
{
    EXPECT_EQ(phone::dimensionsText(QSize(4032, 3024)), QStringLiteral("4032 \u00D7 3024"));
    // One side of zero is enough to give no text, the same result as an unknown size.
    EXPECT_EQ(phone::dimensionsText(QSize(0, 3024)), QString());
    EXPECT_EQ(phone::dimensionsText(std::nullopt), QString());
    // The product needs 64 bits: the largest int squared is about 4.6e18, which fits in qint64 but
    // is far beyond int.
    EXPECT_EQ(phone::pixelArea(QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max())),
              qint64(std::numeric_limits<int>::max()) * std::numeric_limits<int>::max());

    // A file with several pictures names the largest by area, the first of equal ones.
    const QString pages = TestEnvironment::tempDir() + QStringLiteral("/several.tiff");
    // The areas are 400, 600 and 600, so the widest picture loses and 20 by 30 wins as the first
    // of the equal two. Where the convert tool cannot be started, execute returns a non-zero code
    // and this check is skipped.
    if (QProcess::execute(QStringLiteral("convert"),
                          {QStringLiteral("-size"), QStringLiteral("40x10"), QStringLiteral("xc:red"), QStringLiteral("-size"),
                           QStringLiteral("20x30"), QStringLiteral("xc:green"), QStringLiteral("-size"),
                           QStringLiteral("30x20"), QStringLiteral("xc:blue"), pages})
        == 0)
        EXPECT_EQ(phone::largestImageSize(pages), QSize(20, 30));
    // The name promises a picture but the content decides, so no size is found.
    EXPECT_FALSE(phone::largestImageSize(writeTempFile(QStringLiteral("text.jpg"), "not a picture")));
}

TEST(ActivityTextsTest, RoundedFillCoversTheSizeFromThePicturesCentre)
{
    // A wide picture: red, green, blue thirds; a tall one: red above blue.
    QImage wide(300, 100, QImage::Format_RGB32);
    // The whole picture starts out green and the loop paints columns 0 to 99 and 200 to 299, which
    // leaves 100 to 199 green.
    wide.fill(Qt::green);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            wide.setPixelColor(x, y, Qt::red);
            wide.setPixelColor(x + 200, y, Qt::blue);
        }
    QImage tall(100, 200, QImage::Format_RGB32);
    tall.fill(Qt::red);
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 100; ++x)
            tall.setPixelColor(x, y, Qt::blue);
    struct Case
    {
        // Held by reference, so the pictures have to outlive the table.
        const QImage &picture;
        QSize pixels;
        double inset;
        QColor centre;
    };
    // The larger of the two side ratios sets the scale, so no part of the target stays uncovered.
    // For 300x100 into 40x40 that is 0.4: the picture becomes 120x40, and the 40 columns kept from
    // its middle are the green third. For 100x200 into 50x20 it is 0.5, giving 50x100, of which
    // the middle 20 rows remain.
    const Case cases[] = {
        {wide, QSize(40, 40), 0, Qt::green},   // cut to the middle third
        {wide, QSize(90, 30), 0.5, Qt::green}, // same proportions: all of it
        {tall, QSize(50, 20), 0, Qt::red},     // the band around the middle, red above it
        {tall, QSize(400, 300), 0, Qt::red},   // larger than the picture: enlarged to cover
    };
    for (const Case &c : cases) {
        const QImage ready = phone::roundedFill(c.picture, c.pixels, 6, c.inset);
        ASSERT_EQ(ready.size(), c.pixels);
        // With a radius of 6 the corner pixels lie outside the rounded shape and must be fully
        // transparent.
        EXPECT_EQ(ready.pixelColor(0, 0).alpha(), 0) << c.pixels.width();
        EXPECT_EQ(ready.pixelColor(c.pixels.width() - 1, c.pixels.height() - 1).alpha(), 0);
        // Sampled an eighth of the height above the middle, because the tall picture changes from
        // red to blue exactly there. In the 50x20 case this is row 8, or about row 96 of the
        // picture, still red.
        EXPECT_EQ(ready.pixelColor(c.pixels.width() / 2, c.pixels.height() / 2 - c.pixels.height() / 8), c.centre)
            << c.pixels.width();
    }
    // Both outer thirds still show at the edges of a fill of the same proportions.
    const QImage whole = phone::roundedFill(wide, QSize(90, 30), 6);
    // The scale is 0.3 here, so column 10 comes from about column 33 and column 80 from about 267.
    // Row 15 is clear of the rounded corners.
    EXPECT_EQ(whole.pixelColor(10, 15), QColor(Qt::red));
    EXPECT_EQ(whole.pixelColor(80, 15), QColor(Qt::blue));
    // A missing picture or a target without area gives a null image, which callers have to expect.
    EXPECT_TRUE(phone::roundedFill(QImage(), QSize(10, 10), 2).isNull());
    EXPECT_TRUE(phone::roundedFill(wide, QSize(0, 10), 2).isNull());
}

TEST(ActivityTextsTest, ResourceDetails)
{
    const QString pdf = writeTempFile(QStringLiteral("report.pdf"), QByteArray(2500, 'x'));
    // Built with the same default locale as the text under test, so the check holds whatever
    // language the machine uses.
    const QString size = QLocale().formattedDataSize(2500, 1, QLocale::DataSizeSIFormat);
    // The content is only a run of x, so the label comes from the extension, in capitals. Without
    // an extension the separator goes too.
    EXPECT_EQ(phone::resourceDetailText(pdf, phone::ResourceKind::file), QStringLiteral("PDF \u00B7 ") + size);
    const QString bare = writeTempFile(QStringLiteral("README"), QByteArray(2500, 'x'));
    EXPECT_EQ(phone::resourceDetailText(bare, phone::ResourceKind::file), size);
    // A file that is gone yields an empty text, not a size of zero.
    EXPECT_EQ(phone::resourceDetailText(TestEnvironment::tempDir() + QStringLiteral("/gone"), phone::ResourceKind::video), QString());
    // Not a movie: no duration, the rest stands.
    const QString fake = writeTempFile(QStringLiteral("fake.mov"), QByteArray(2500, 'x'));
    EXPECT_EQ(phone::resourceDetailText(fake, phone::ResourceKind::video), QStringLiteral("MOV \u00B7 ") + size);
}

namespace {

class ActivityEditTest : public StoreTest
{
};

} // namespace

TEST_F(ActivityEditTest, SaveRules)
{
    VeskItem activity = makeItem(QStringLiteral("Walk"), utc(2026, 5, 1), VeskKind::activity);
    activity.note = QStringLiteral("Old note");
    activity.filePath = QStringLiteral("/library/Items/walk.veskactivity");
    const VeskItem text = makeItem(QStringLiteral("Text"), utc(2026, 5, 2));
    seed({activity, text});
    openStore();
    int changes = 0;
    // Connected after the store is opened, so signals sent while it loads are not counted.
    QObject::connect(store.get(), &VeskStore::itemsChanged, [&changes] { ++changes; });
    // Looks the item up afresh in the store's current list. An unknown id gives a default item, so
    // a lost memory shows as a failed comparison.
    const auto stored = [this](const QUuid &id) {
        for (const VeskItem &item : store->items())
            if (item.id == id)
                return item;
        return VeskItem();
    };

    struct Case
    {
        const char *name;
        QUuid id;
        QString title;
        QString note;
        // The expected return value. It is also true when there was nothing to save, so it does
        // not tell whether the store was changed; storeCalls does that.
        bool closes;
        int storeCalls;
    };
    // The rows share one store and run in order. The last one really renames the activity, so rows
    // that rely on the title "Walk" must stand before it.
    const Case cases[] = {
        {"unchanged after trimming", activity.id, QStringLiteral("  Walk \n"), QStringLiteral("Old note"), true, 0},
        {"blank name", activity.id, QStringLiteral(" \n "), QStringLiteral("New"), false, 0},
        {"not an activity", text.id, QStringLiteral("Renamed"), QString(), false, 0},
        {"gone", QUuid::createUuid(), QStringLiteral("Renamed"), QString(), false, 0},
        {"name trimmed, note as typed", activity.id, QStringLiteral("  Dawn walk "), QStringLiteral("Cold\n"), true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        changes = 0;
        EXPECT_EQ(phone::saveActivityEdits(*store, c.id, c.title, c.note), c.closes);
        EXPECT_EQ(changes, c.storeCalls);
    }
    // The title was trimmed but the note keeps its line break, and the fields the edit does not
    // carry are unchanged.
    const VeskItem saved = stored(activity.id);
    EXPECT_EQ(saved.title, QStringLiteral("Dawn walk"));
    EXPECT_EQ(saved.note, QStringLiteral("Cold\n"));
    EXPECT_EQ(saved.filePath, activity.filePath);
    EXPECT_EQ(saved.createdAt, activity.createdAt);
    EXPECT_EQ(stored(text.id).title, QStringLiteral("Text"));
    EXPECT_FALSE(phone::canSaveActivityEdits(QStringLiteral("\t")));
}
