/*
 * Drives the pet list model through its public fields and checks both the pets in memory and the
 * bytes it leaves in the standard UserDefaults. A test fills newName, calls createPet, then
 * changes the selection or toggles photos; building a second model from the same fixture shows
 * what a reload makes of the stored JSON. The later tests put a value under the storage key before
 * the model loads, to fix which forms can be read and when an unreadable one is copied to the key
 * ending in ".unreadable". Items, cache and defaults are shared by the models of a test, so the
 * order of writes and loads matters.
 */
#include "TimelineTestSupport.h"
#include "platform/UserDefaults.h"
#include "timelines/NolvarisPetTimelineModel.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

const QDateTime kPetsBase(QDate(2021, 4, 4), QTime(8, 0));

struct PetsFixture : ::testing::Test
{
    // The model gets these through a callback that returns the current vector, so a test can
    // change the list after the model is built.
    QVector<VeskItem> items;
    VeskTimelineMediaCache cache;

    // Builds and loads a separate model, so a second call within a test acts like a restart of the
    // program. The callback holds the fixture's this and the model gets the address of cache, so a
    // model must not outlive the fixture.
    std::unique_ptr<NolvarisPetTimelineModel> model()
    {
        auto made = std::make_unique<NolvarisPetTimelineModel>([this] { return items; }, &UserDefaults::standard(),
                                                               &cache);
        made->loadPets();
        return made;
    }

    // Returns the raw bytes, which lets a test tell a key that was never written (no value) from
    // an emptied list, stored as [].
    static std::optional<QByteArray> stored()
    {
        return UserDefaults::standard().data(NolvarisPetTimelineModel::storageKey);
    }

    static QStringList names(const NolvarisPetTimelineModel &pets)
    {
        QStringList list;
        for (const NolvarisPet &pet : pets.pets)
            list.append(pet.name);
        return list;
    }
};

TEST_F(PetsFixture, ANameIsTrimmedAndStoredInTheExactForm)
{
    auto pets = model();
    EXPECT_FALSE(stored());
    pets->newName = QStringLiteral("  Rex ");
    pets->createPet();
    EXPECT_TRUE(pets->newName.isEmpty());
    // The text is compared without parsing, so the member order, the missing spaces and the id
    // spelling given by uuidText are all part of the stored form.
    const QString expected = QStringLiteral(R"([{"id":"%1","name":"Rex","photoIDs":[]}])").arg(uuidText(pets->pets[0].id));
    EXPECT_EQ(QString::fromUtf8(*stored()), expected);

    // A second Rex is another pet, last and selected; empty names create nothing.
    pets->newName = QStringLiteral("Rex");
    pets->createPet();
    pets->newName = QStringLiteral(" \n ");
    pets->createPet();
    EXPECT_EQ(names(*pets), (QStringList{"Rex", "Rex"}));
    EXPECT_NE(pets->pets[0].id, pets->pets[1].id);
    EXPECT_EQ(pets->selectedID, pets->pets[1].id);
    // The blank name made no pet, yet the field is cleared just as after a successful creation.
    EXPECT_TRUE(pets->newName.isEmpty());
}

TEST_F(PetsFixture, CreationOrderRemovalAndSelection)
{
    auto pets = model();
    for (const char *name : {"A", "B", "C"}) {
        pets->newName = QString::fromLatin1(name);
        pets->createPet();
    }
    // Creating C left it selected, so B is picked by hand. Once B is gone the selection must go to
    // A, not to C, which moved into B's place.
    pets->selectedID = pets->pets[1].id;
    pets->removeSelectedPet();
    EXPECT_EQ(names(*pets), (QStringList{"A", "C"}));
    EXPECT_EQ(pets->selectedID, pets->pets[0].id);
    auto reloaded = model();
    EXPECT_EQ(names(*reloaded), (QStringList{"A", "C"}));
    EXPECT_EQ(reloaded->selectedID, reloaded->pets[0].id);
    // The second call has something to remove only because the first, taking A away, moves the
    // selection on to C. Removing the last pet stores an empty list and leaves no selection.
    reloaded->removeSelectedPet();
    reloaded->removeSelectedPet();
    EXPECT_EQ(*stored(), QByteArray("[]"));
    EXPECT_FALSE(reloaded->selectedID);
}

TEST_F(PetsFixture, TogglingAndTheShownPhotosInPetOrder)
{
    const VeskItem older = timelinetest::photoItem(timelinetest::jpegFile("Vesk-Photo-2019-01-01-000000.jpg"), kPetsBase, "older");
    // This date is 2020-04-04, a year before that of "older". Sorting by it would put "undated"
    // first, so the order expected below rules it out as the sort key.
    const VeskItem undated = timelinetest::photoItem(timelinetest::jpegFile("plain-pet.jpg"), kPetsBase.addYears(-1), "undated");
    VeskItem noFile = timelinetest::photoItem(std::nullopt, kPetsBase, "no file");
    VeskItem note = older;
    // Without an id of its own the copy would share that of "older", and toggling it would take
    // "older" out of the set again.
    note.id = QUuid::createUuid();
    note.kind = VeskKind::text;
    items = {older, undated, noFile, note};
    auto pets = model();
    pets->togglePhoto(older); // no pet selected: nothing
    EXPECT_FALSE(stored());
    pets->newName = QStringLiteral("Rex");
    pets->createPet();
    for (const VeskItem &item : items)
        pets->togglePhoto(item);
    // Out and in again: the set is back to four ids. It also holds the item without a file and the
    // text note, which are left out only when photos are shown, hence four ids but two titles.
    pets->togglePhoto(undated);
    pets->togglePhoto(undated);
    EXPECT_EQ(pets->pets[0].photoIDs.size(), 4);
    QStringList shown;
    for (const VeskItem &item : pets->selectedPetPhotos())
        shown.append(item.title);
    EXPECT_EQ(shown, (QStringList{"older", "undated"}));
    EXPECT_EQ(pets->libraryPhotos().size(), 2);

    // A deleted memory leaves the timeline but stays in the set.
    items.removeFirst();
    EXPECT_EQ(pets->selectedPetPhotos().size(), 1);
    EXPECT_EQ(model()->pets[0].photoIDs.size(), 4);
}

struct StoredPetsCase
{
    const char *label;
    const char *json;
    int pets;
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of the bytes
    // of the struct.
    friend void PrintTo(const StoredPetsCase &c, std::ostream *os) { *os << c.label; }
};

// PetsFixture already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class StoredPets : public PetsFixture, public ::testing::WithParamInterface<StoredPetsCase>
{
};

// One bad entry empties the whole list: in "no photoIDs" the second pet, Tom, is complete, yet no
// pets are loaded. Unknown members, lower-case ids and a photo listed twice are accepted.
TEST_P(StoredPets, ReadStrictlyAsAWhole)
{
    UserDefaults::standard().setData(NolvarisPetTimelineModel::storageKey, GetParam().json);
    EXPECT_EQ(model()->pets.size(), GetParam().pets) << GetParam().label;
}

// Tests are named by index because the labels contain spaces, which test names may not. A row put
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredPets,
    ::testing::Values(
        StoredPetsCase{"extra member", R"([{"id":"0A0A0A0A-0000-0000-0000-000000000001","name":"Rex","photoIDs":[],"age":3}])", 1},
        StoredPetsCase{"twice listed", R"([{"id":"0a0a0a0a-0000-0000-0000-000000000001","name":"Rex","photoIDs":["0A0A0A0A-0000-0000-0000-000000000002","0A0A0A0A-0000-0000-0000-000000000002"]}])", 1},
        StoredPetsCase{"no photoIDs", R"([{"id":"0A0A0A0A-0000-0000-0000-000000000001","name":"Rex"},{"id":"0A0A0A0A-0000-0000-0000-000000000003","name":"Tom","photoIDs":[]}])", 0},
        StoredPetsCase{"no name", R"([{"id":"0A0A0A0A-0000-0000-0000-000000000001","photoIDs":[]}])", 0},
        StoredPetsCase{"bad id", R"([{"id":"rex","name":"Rex","photoIDs":[]}])", 0},
        StoredPetsCase{"name not text", R"([{"id":"0A0A0A0A-0000-0000-0000-000000000001","name":7,"photoIDs":[]}])", 0},
        StoredPetsCase{"not an array", R"({"pets":[]})", 0}),
    [](const ::testing::TestParamInfo<StoredPetsCase> &info) { return std::to_string(info.index); });

TEST_F(PetsFixture, AnUnreadableValueIsKeptAsideOnceAndLoadingNeverWrites)
{
    LogCapture log;
    const QByteArray unreadable(R"([{"id":"0A0A0A0A-0000-0000-0000-000000000001","name":"Rex"}])");
    UserDefaults::standard().setData(NolvarisPetTimelineModel::storageKey, unreadable);
    auto pets = model();
    EXPECT_TRUE(pets->pets.isEmpty());
    EXPECT_FALSE(UserDefaults::standard().contains(NolvarisPetTimelineModel::storageKey + ".unreadable"));
    EXPECT_TRUE(log.lines().isEmpty());
    pets->newName = QStringLiteral("Tom");
    pets->createPet();
    pets->newName = QStringLiteral("Kit");
    pets->createPet();
    // The first save sets the old bytes aside unchanged. By the second save the key holds a
    // readable list with Tom, so nothing more is copied and the log keeps its single line.
    EXPECT_EQ(*UserDefaults::standard().data(NolvarisPetTimelineModel::storageKey + ".unreadable"), unreadable);
    EXPECT_EQ(log.lines(), (QStringList{"Unreadable setting NOLVARIS.Pets.Confirmed.v1 kept as "
                                        "NOLVARIS.Pets.Confirmed.v1.unreadable"}));
    EXPECT_EQ(names(*model()), (QStringList{"Tom", "Kit"}));
}

// Only a value that is there and cannot be read is kept aside with its line: no setting, an empty one, or
// one already kept aside as it is by an earlier run saves without a line.
TEST_F(PetsFixture, OnlyAStoredValueThatCannotBeReadIsLogged)
{
    const QString key = NolvarisPetTimelineModel::storageKey;
    const QByteArray unreadable("[{\"name\":\"Rex\"}]");
    const struct
    {
        const char *name;
        // No value means the key is absent, which is a different case from a key that is present
        // with empty bytes.
        std::optional<QByteArray> stored;
        std::optional<QByteArray> keptBefore;
        bool logged;
    } cases[] = {
        {"no setting", std::nullopt, std::nullopt, false},
        {"an empty value", QByteArray(), std::nullopt, false},
        {"blanks", QByteArray("  \n"), std::nullopt, false},
        {"an unreadable value", unreadable, std::nullopt, true},
        {"the same value kept aside before", unreadable, unreadable, false},
        {"another value kept aside before", unreadable, QByteArray("{}"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults outlast a turn of the loop, so both keys are cleared first; otherwise a
        // copy set aside by one case would decide the next.
        UserDefaults::standard().remove(key);
        UserDefaults::standard().remove(key + ".unreadable");
        if (c.stored)
            UserDefaults::standard().setData(key, *c.stored);
        if (c.keptBefore)
            UserDefaults::standard().setData(key + ".unreadable", *c.keptBefore);
        LogCapture log;
        auto pets = model();
        pets->newName = QStringLiteral("Tom");
        pets->createPet();
        EXPECT_EQ(log.lines().size(), c.logged ? 1 : 0) << log.lines().join(QLatin1Char('\n')).toStdString();
        // A logged case must leave its own value set aside, even over an older one: in the last
        // row "{}" gives way to the unreadable bytes. In the other rows the copy stays as it was,
        // or absent.
        EXPECT_EQ(UserDefaults::standard().data(key + ".unreadable"), c.logged ? c.stored : c.keptBefore);
        EXPECT_EQ(names(*model()), QStringList{"Tom"});
    }
}

} // namespace
