/*
 * Checks how past selections turn into a score, which memories are offered as related to a shown
 * one, and which stored files count as versions of another. The usage score feeds the related
 * items, whose answers are cached, so in those tests the order of asking, changing and clearing
 * matters. The version tests pin the rules for names, then the ranking built on them, and last
 * hold the index of names to the plain walk over the whole list.
 */
#include "SearchTestSupport.h"

#include "platform/UserDefaults.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskRelatedItems.h"
#include "search/VeskUsageSignals.h"
#include "search/VeskVersions.h"
#include "search/VersionIndex.h"
#include "capture/FileNameTitles.h"
#include "support/TestEnvironment.h"

#include <QRandomGenerator>

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The expected values fit 0.58 times a frequency part plus 0.42 times a recency part. Frequency
// fits log2(1 + count) / 5, capped at 1: one selection gives 0.2, eight give 0.634, 31 or more
// give 1. Recency is 1 at an hour, 0.72 at a day, 0.4 at seven days and 0.12 at thirty. Eight
// selections an hour ago thus give 0.58 * 0.634 + 0.42 = 0.7877.
TEST(UsageSignals, ScoreTable)
{
    const double now = 800000000.0;
    struct Case { qint64 count; double agoSeconds; double score; };
    // A last selection two hours ahead of now counts as fresh, and a count of zero still earns the
    // recency part, 0.42.
    const Case cases[] = {
        {1, 0, 0.536},        {1, 30 * 86400.0, 0.1664}, {8, 3600, 0.7877},  {9, 3600, 0.8053},
        {31, 0, 1.0},         {500, 0, 1.0},             {1, -7200, 0.536},   {1, 86400, 0.58 * 0.2 + 0.42 * 0.72},
        {1, 604800, 0.58 * 0.2 + 0.168},                 {0, 0, 0.42},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(VeskUsageSignals::usageScore({c.count, now - c.agoSeconds}, now), c.score, 5e-5)
            << c.count << " " << c.agoSeconds;
    EXPECT_EQ(VeskUsageSignals().usageScore(QUuid::createUuid(), QDateTime::currentDateTimeUtc()), 0.0);
}

TEST(UsageSignals, RecordSaveAndLoad)
{
    UserDefaults &defaults = UserDefaults::standard();
    const QUuid id = QUuid::createUuid();
    const QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(8, 30, 15, 250), Qt::UTC);
    VeskUsageSignals usage;
    usage.recordSelection(id, at);
    const VeskUsageSignal first = usage.entries().value(uuidText(id));
    EXPECT_EQ(first.selectionCount, 1);
    // The moment is held as Unix seconds less a fixed offset, and the 250 ms must survive as a
    // fraction.
    EXPECT_DOUBLE_EQ(first.lastSelectedAt, at.toMSecsSinceEpoch() / 1000.0 - 978307200.0);
    usage.recordSelection(id, at.addSecs(60));
    usage.save(defaults);

    const QByteArray stored = *defaults.data(VeskUsageSignals::defaultsKey());
    EXPECT_FALSE(stored.contains('\n'));
    const QJsonObject entry = QJsonDocument::fromJson(stored).object().value(uuidText(id)).toObject();
    EXPECT_EQ(entry.value("selectionCount").toInteger(), 2);
    EXPECT_DOUBLE_EQ(entry.value("lastSelectedAt").toDouble(), first.lastSelectedAt + 60);

    VeskUsageSignals loaded;
    loaded.load(defaults);
    EXPECT_EQ(loaded.entries(), usage.entries());
    // Two selections, the last a minute ago, give 0.58 * log2(3) / 5 + 0.42 = 0.604. One would
    // give 0.536, so the bound also shows that the count was loaded.
    EXPECT_GT(loaded.usageScore(id, at.addSecs(120)), 0.6);
}

TEST(UsageSignals, UndecodableDataGivesNoSignals)
{
    for (const char *json : {"not json", "[]", R"({"A":{"selectionCount":1}})", R"({"A":{"selectionCount":1.5,"lastSelectedAt":3}})",
                             R"({"A":{"selectionCount":"1","lastSelectedAt":3}})"})
        EXPECT_FALSE(VeskUsageSignals::decode(json)) << json;
    const auto decoded = VeskUsageSignals::decode(R"({"A":{"selectionCount":2,"lastSelectedAt":3.5,"extra":true}})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->value("A"), (VeskUsageSignal{2, 3.5}));
    UserDefaults::standard().setData(VeskUsageSignals::defaultsKey(), "garbage");
    VeskUsageSignals usage;
    // Recorded before the load, to show that undecodable data empties the signals instead of
    // leaving the old ones in place.
    usage.recordSelection(QUuid::createUuid(), QDateTime::currentDateTimeUtc());
    usage.load(UserDefaults::standard());
    EXPECT_TRUE(usage.isEmpty());
}

namespace {
// The cache in related lives as long as the fixture, so a test clears it before an ask that has to
// score afresh.
struct RelatedFixture
{
    TestLibrary lib;
    QHash<QUuid, QVector<double>> vectors;
    VeskUsageSignals usage;
    VeskRelatedItems related;
    // Builds the vector table anew on each call, so changes to vectors reach the next scoring. The
    // shown item is looked up in lib.items and not in the index; an unknown id gives an empty
    // list.
    QVector<QUuid> ask(const QUuid &id, int limit = 3)
    {
        SentenceVectorTable table;
        for (auto it = vectors.cbegin(); it != vectors.cend(); ++it)
            table.set(it.key(), it.value());
        for (const VeskItem &item : lib.items)
            if (item.id == id)
                return related.relatedItems(lib.index, item, limit, table, usage, TestLibrary::now());
        return {};
    }
};
} // namespace

TEST(RelatedItems, SmallLibrariesAndTheCache)
{
    RelatedFixture f;
    const QUuid only = f.lib.add("Lisbon harbour").id;
    f.lib.rebuild();
    EXPECT_TRUE(f.ask(only).isEmpty());
    EXPECT_TRUE(f.related.isEmpty());

    const QUuid unrelated = f.lib.add("Budget spreadsheet", {}, {}, VeskKind::text, 400 * 86400 + 60).id;
    f.lib.rebuild();
    EXPECT_TRUE(f.ask(only).isEmpty());
    // An empty answer is cached too, once there is another memory to compare with. It takes
    // contains to see that, as value gives an empty list for a missing key as well.
    EXPECT_TRUE(f.related.cache().contains(only));
    EXPECT_TRUE(f.related.cache().value(only).isEmpty());
    Q_UNUSED(unrelated);
}

TEST(RelatedItems, AMemoryUsedLatelyGoesAheadOfItsEquals)
{
    RelatedFixture f;
    const QUuid shown = f.lib.add("Lisbon harbour trip", "tram ride").id;
    QVector<QUuid> others;
    for (int i = 0; i < 4; ++i)
        others.append(f.lib.add(QString("Lisbon harbour %1").arg(i), "tram", {}, VeskKind::text, 400 * 86400 + i).id);
    f.lib.rebuild();
    EXPECT_EQ(f.ask(shown, 2), (QVector<QUuid>{others[0], others[1]}));

    f.usage.recordSelection(others[3], TestLibrary::now().addSecs(-60));
    // Drops the answer cached by the first ask, so the next one scores again with the new
    // selection. That lifts others[3], the oldest, over its equals, while the rest keep their
    // order by date.
    f.related.clear();
    EXPECT_EQ(f.ask(shown, 2), (QVector<QUuid>{others[3], others[0]}));
}

TEST(RelatedItems, ScoresOrderAndCachedAnswers)
{
    RelatedFixture f;
    const QUuid shown = f.lib.add("Lisbon harbour trip", "tram ride").id;
    QVector<QUuid> others;
    for (int i = 0; i < 8; ++i)
        others.append(f.lib.add(QString("Lisbon harbour %1").arg(i), i % 2 ? "tram" : "", {}, VeskKind::text,
                                400 * 86400 + i).id);
    const QUuid vectorOnly = f.lib.add("Something else").id;
    const QUuid belowThreshold = f.lib.add("Another thing").id;
    f.vectors[shown] = {1, 0};
    // Vectors are held as float32, as the library stores them: the edge is met within one float step.
    const double c = 0.34 + 3e-8;
    // This vector and the shown {1, 0} both have length 1, so their similarity is just the first
    // component: a hair over 0.34 here, and 0.3399 for the one below.
    f.vectors[vectorOnly] = {c, std::sqrt(1 - c * c)};
    const double d = 0.3399;
    f.vectors[belowThreshold] = {d, std::sqrt(1 - d * d)};
    f.lib.rebuild();

    const QVector<QUuid> top = f.ask(shown, 3);
    ASSERT_EQ(top.size(), 3);
    // Odd ones share 'tram' too; among equals the newer comes first.
    EXPECT_EQ(top, (QVector<QUuid>{others[1], others[3], others[5]}));
    EXPECT_EQ(f.related.cache().value(shown).size(), 6);
    EXPECT_FALSE(top.contains(shown));

    // A wider request while the entry stands returns at most the cached six; a vanished memory is skipped.
    EXPECT_EQ(f.ask(shown, 10).size(), 6);
    f.lib.index.remove(others[1]);
    EXPECT_EQ(f.ask(shown, 3).first(), others[3]);

    // The cached answer would cap the list at six, and a memory missing from it would then prove
    // nothing about the threshold.
    f.related.clear();
    const QVector<QUuid> all = f.ask(shown, 20);
    EXPECT_TRUE(all.contains(vectorOnly));
    EXPECT_FALSE(all.contains(belowThreshold));
}

TEST(RelatedItems, TimeProximityBands)
{
    RelatedFixture f;
    const QUuid shown = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400).id;
    const QUuid day = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400 + 86400).id;
    const QUuid close = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400 + 86399).id;
    // The newest of the three, so it would lead if the date alone decided. It comes last because
    // exactly seven days earns no bonus.
    const QUuid week = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400 - 604800).id;
    f.lib.rebuild();
    // close +1.0 > day +0.35 > week (exactly seven days apart) +0.
    EXPECT_EQ(f.ask(shown, 3), (QVector<QUuid>{close, day, week}));
}

// A library of several scoring ranges: equal scores keep the order of items across the ranges, and a better one
// in the last range still comes first.
TEST(RelatedItems, LargeLibraryKeepsTheOrderOfItemsAmongEquals)
{
    RelatedFixture f;
    const QUuid shown = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400).id;
    QVector<QUuid> equals;
    // All share one title and one date a hundred days from the shown memory, outside the bands, so
    // nothing but their order in the library separates them.
    for (int i = 0; i < 9000; ++i)
        equals.append(f.lib.add("Harbour", {}, {}, VeskKind::text, 300 * 86400).id);
    // Added after all the equals; being 60 seconds from the shown memory earns it the bonus that
    // puts it first.
    const QUuid sameDay = f.lib.add("Harbour", {}, {}, VeskKind::text, 400 * 86400 + 60).id;
    f.lib.rebuild();
    EXPECT_EQ(f.ask(shown, 4), (QVector<QUuid>{sameDay, equals[0], equals[1], equals[2]}));
}

TEST(Versions, NamesTable)
{
    using namespace VeskVersions;
    struct Case { const char *path; const char *stem; };
    // The stem drops case, extension, separators and version marks. Marks are cut inside words
    // too: Preview loses its rev and leaves piew. A name made of a mark alone leaves nothing.
    const Case stems[] = {{"/x/Budget_Final_v3 (2).XLSX", "budget"}, {"/x/Budget revision 2.xlsx", "budget"},
                          {"/x/Preview notes.txt", "piewnotes"},     {"/x/final.docx", ""},
                          {"/x/Budget - this is the one.xlsx", "budget"}};
    for (const Case &c : stems)
        EXPECT_EQ(versionStem(c.path), c.stem) << c.path;
    EXPECT_EQ(versionTokens("report_final.docx"), (QSet<QString>{"report", "final"}));
    EXPECT_EQ(versionTokens("Preview notes.txt"), (QSet<QString>{"preview", "notes"}));
    EXPECT_EQ(versionTokens("a.txt"), QSet<QString>{});
    // All 4 letters of trip match the start of the longer name, so the ratio is 4 / 4; measured by
    // the longer name it would be 4 / 9.
    EXPECT_DOUBLE_EQ(prefixRatio("trip", "tripnotes"), 1.0);
    EXPECT_DOUBLE_EQ(prefixRatio("", "x"), 0.0);
    EXPECT_EQ(pathExtension("/x/README"), "");
}

TEST(Versions, WhoQualifiesAndOrder)
{
    QVector<VeskItem> items;
    auto file = [&](const char *path, qint64 age) {
        VeskItem item;
        item.id = QUuid::createUuid();
        item.filePath = QString::fromUtf8(path);
        item.createdAt = TestLibrary::now().addSecs(-age);
        items.append(item);
        return item;
    };
    const VeskItem budget = file("/l/Budget.xlsx", 100);
    const VeskItem copy2 = file("/l/budget (2).XLSX", 300);
    const VeskItem revision = file("/l/Budget revision 2.xlsx", 200);
    file("/l/Budget.pdf", 50);
    const VeskItem preview = file("/l/Preview notes.txt", 10);
    const VeskItem previewShort = file("/l/Preview.txt", 20);
    const VeskItem trip = file("/l/trip-notes.txt", 30);
    file("/l/trip.txt", 40);
    const VeskItem fin = file("/l/final.docx", 1);
    file("/l/copy.docx", 2);
    const VeskItem a = file("/l/a.txt", 5);
    const VeskItem bigA = file("/l/A.txt", 6);
    file("/l/b.txt", 7);
    VeskItem note;
    note.id = QUuid::createUuid();

    auto ids = [](const QVector<VeskItem> &list) {
        QVector<QUuid> out;
        for (const VeskItem &i : list)
            out.append(i.id);
        return out;
    };
    // Newest first: revision is 200 seconds old and copy2 300. XLSX equals xlsx, Budget.pdf is out
    // by its extension, and the shown file is not listed.
    EXPECT_EQ(ids(VeskVersions::versions(budget, items, 6)), (QVector<QUuid>{revision.id, copy2.id}));
    EXPECT_EQ(ids(VeskVersions::versions(budget, items, 1)), QVector<QUuid>{revision.id});
    // A shared beginning is not enough: trip against tripnotes has a prefix ratio of 1.0, yet
    // trip.txt is no version of trip-notes.txt. The two Preview files are kept apart likewise.
    EXPECT_TRUE(VeskVersions::versions(preview, items, 6).isEmpty());
    EXPECT_TRUE(VeskVersions::versions(previewShort, items, 6).isEmpty());
    EXPECT_TRUE(VeskVersions::versions(trip, items, 6).isEmpty());
    // The stem of final.docx is empty, which must not tie it to another name such as copy.docx.
    EXPECT_TRUE(VeskVersions::versions(fin, items, 6).isEmpty());
    EXPECT_EQ(ids(VeskVersions::versions(a, items, 6)), QVector<QUuid>{bigA.id});
    EXPECT_TRUE(VeskVersions::versions(note, items, 6).isEmpty());
}

namespace {

QVector<QUuid> versionIDs(const QVector<VeskItem> &list)
{
    QVector<QUuid> out;
    for (const VeskItem &item : list)
        out.append(item.id);
    return out;
}

// Puts each file in a folder named after its own id, so equal names can occur with different
// paths. The age is in seconds.
VeskItem storedFile(const QString &name, qint64 age)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.filePath = QStringLiteral("/l/") + uuidText(item.id) + QLatin1Char('/') + name;
    item.createdAt = TestLibrary::now().addSecs(-age);
    return item;
}

} // namespace

// Names a camera or phone made up lose their serial number to the stem ("IMG_5410" and "IMG_5102" both give
// "img"); two such names are never versions of each other. A person's copy of one still is, and so are two
// names that keep words of a person's once the machine's parts are cut.
TEST(Versions, NamesAMachineMadeUpAreNotVersionsOfEachOther)
{
    QVector<VeskItem> items;
    const auto add = [&](const char *name) {
        items.append(storedFile(QString::fromUtf8(name), 100 * (items.size() + 1)));
        return items.last();
    };
    const VeskItem img5410 = add("IMG_5410.png");
    const VeskItem img5102 = add("IMG_5102.png");
    const VeskItem copy5410 = add("IMG_5410 (2).png");
    const VeskItem pixelA = add("PXL_20240501_101500123.jpg");
    const VeskItem pixelB = add("PXL_20240501_111500456.jpg");
    const VeskItem dscA = add("DSC_0001.jpg");
    const VeskItem dscB = add("DSC_0002.jpg");
    const VeskItem notesMay = add("Trip_Notes_20240501.txt");
    const VeskItem notesJune = add("Trip_Notes_20240607.txt");
    const VeskItem holiday = add("Holiday.png");
    const VeskItem holiday2 = add("Holiday (2).png");
    // Handed to versions as an optional test of names. It holds for IMG_5410.png but not for
    // IMG_5410 (2).png, so the copy and its original still pair up.
    const VeskVersions::NameTest machine = &FileNameTitles::hasNoReadableName;
    struct Case
    {
        VeskItem shown;
        QVector<QUuid> versions;
    };
    const Case cases[] = {
        {img5410, {copy5410.id}},
        {img5102, {}},
        {copy5410, {img5410.id}},
        {pixelA, {}},
        {pixelB, {}},
        {dscA, {}},
        {notesMay, {notesJune.id}},
        {holiday, {holiday2.id}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(versionIDs(VeskVersions::versions(c.shown, items, 6, machine)), c.versions)
            << c.shown.filePath->toStdString();
    // Without the name test every phone picture was a version of every other.
    EXPECT_EQ(versionIDs(VeskVersions::versions(img5102, items, 6)), (QVector<QUuid>{img5410.id}));
    EXPECT_EQ(versionIDs(VeskVersions::versions(dscB, items, 6)), (QVector<QUuid>{dscA.id}));
    EXPECT_TRUE(FileNameTitles::hasNoReadableName("IMG_5410.png"));
    EXPECT_FALSE(FileNameTitles::hasNoReadableName("IMG_5410 (2).png"));
    EXPECT_FALSE(FileNameTitles::hasNoReadableName("Trip_Notes_20240501.txt"));
}

// The index of names answers as the walk over every stored file does, for names of every kind, as memories are
// added at the front, given other files and deleted after it is built.
TEST(Versions, TheIndexOfNamesAnswersAsTheWholeListDoes)
{
    QRandomGenerator random(82);
    const QStringList words{"budget", "report", "trip", "notes", "plan", "invoice", "a", "b", "photo", "scan", "IMG"};
    const QStringList marks{"", " final", " (2)", "_v3", " copy", " revision 2", " draft1", "-4", " 2024", "_123456"};
    const QStringList extensions{"xlsx", "txt", "pdf", "png", "PNG", ""};
    const auto randomName = [&] {
        // About one name in three gets a second word. A bare IMG gets one of twenty serial
        // numbers, so the same name can turn up again.
        QString name = words.at(int(random.bounded(int(words.size()))));
        if (random.bounded(3) == 0)
            name += QLatin1Char(' ') + words.at(int(random.bounded(int(words.size()))));
        if (name == QLatin1String("IMG"))
            name += QStringLiteral("_%1").arg(1000 + random.bounded(20));
        name += marks.at(int(random.bounded(int(marks.size()))));
        const QString extension = extensions.at(int(random.bounded(int(extensions.size()))));
        return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
    };
    QVector<VeskItem> items;
    for (int i = 0; i < 400; ++i) {
        // Ages are whole minutes below 50, so many of the 400 files share a date and both ways of
        // answering must break ties alike.
        VeskItem item = storedFile(randomName(), qint64(random.bounded(50)) * 60); // equal dates too
        if (i % 17 == 0)
            item.filePath.reset(); // notes and links
        items.append(item);
    }
    const VeskVersions::NameTest machine = &FileNameTitles::hasNoReadableName;
    VersionIndex index(items, machine);
    bool ready = false;
    QObject context;
    index.whenReady(&context, [&] { ready = true; });
    ASSERT_TRUE(waitUntil([&] { return ready; }, 30000));

    // Asks both for every item, notes included, with the same limit and name test, and compares
    // the ids in order. A failed ASSERT leaves just this lambda, and the trace names the stage.
    const auto compare = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const VeskItem &shown : std::as_const(items))
            ASSERT_EQ(index.versions(shown, 6), versionIDs(VeskVersions::versions(shown, items, 6, machine)))
                << (shown.filePath ? shown.filePath->toStdString() : "a note");
    };
    compare("built");

    for (int i = 0; i < 30; ++i) {
        // At age 0 these are as new as any stored file, and they go to the front of the list.
        VeskItem added = storedFile(randomName(), 0);
        items.prepend(added);
        index.note(added);
    }
    for (int i = 0; i < 20; ++i) {
        // The item keeps its id, date and place and changes its path alone, so note has to replace
        // the old name in the index, not add a second one.
        VeskItem &changed = items[qsizetype(random.bounded(int(items.size())))];
        if (!changed.filePath)
            continue;
        changed.filePath = QStringLiteral("/l/x/") + randomName();
        index.note(changed);
    }
    QSet<QUuid> gone;
    for (int i = 0; i < 40; ++i)
        gone.insert(items.at(qsizetype(random.bounded(int(items.size())))).id);
    items.removeIf([&](const VeskItem &item) { return gone.contains(item.id); });
    index.forget(gone);
    compare("changed");
}
