/*
 * Checks the edits a user can make to a person's timeline: copying, cutting, pasting, moving,
 * removing and restoring photos, and how these are saved. The fixture supplies two people through
 * callbacks and builds models that load their edits from the shared user settings, so a second
 * model sees what the first one saved. Most checks compare the shown list as a short string, with
 * a copy marked by a plus sign. The last test holds the encoder of the stored form to Qt's JSON
 * writer, byte for byte.
 */
#include "TimelineTestSupport.h"
#include "platform/UserDefaults.h"
#include "timelines/VeskPersonTimelineModel.h"
#include "timelines/VeskTimelineMediaCache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Ada's photos follow at one-second steps. They have no files and so no capture date, which leaves
// the import time to order them.
const QDateTime kEditsBase(QDate(2022, 2, 2), QTime(10, 0));

// Two people; Ada has photos a…e imported in that order (so chronological is a, b, c, d, e).
struct EditsFixture : ::testing::Test
{
    VeskPersonPoolSummary ada{QUuid::createUuid(), QStringLiteral("Ada")};
    VeskPersonPoolSummary bo{QUuid::createUuid(), QStringLiteral("Bo")};
    QMap<QString, VeskItem> items;
    QVector<VeskItem> adaPhotos;
    QVector<VeskItem> boPhotos;
    // The models get a pointer to this cache. They are locals of the tests, so they are gone
    // before the fixture destroys it.
    VeskTimelineMediaCache cache;

    void SetUp() override
    {
        for (int i = 0; i < 5; ++i) {
            const QString title(QChar('a' + i));
            // Listed newest first, as the store lists them.
            const VeskItem item = timelinetest::photoItem(std::nullopt, kEditsBase.addSecs(i), title);
            items.insert(title, item);
            // Prepending makes the supplied list e, d, c, b, a, so a shown "abcde" proves that the
            // model sorts.
            adaPhotos.prepend(item);
        }
        boPhotos.append(timelinetest::photoItem(std::nullopt, kEditsBase, QStringLiteral("z")));
    }

    VeskPersonTimelineModel::People people()
    {
        // Both callbacks read the fixture's members at each call, so a photo added to a list later
        // in a test reaches a model that already exists. An unknown id gets an empty list.
        return {[this] { return QVector<VeskPersonPoolSummary>{ada, bo}; },
                [this](const QUuid &id) { return id == ada.id ? adaPhotos : id == bo.id ? boPhotos : QVector<VeskItem>(); }};
    }

    // Calling this again in a test acts like a restart: the new model knows only what was saved.
    std::unique_ptr<VeskPersonTimelineModel> model()
    {
        auto made = std::make_unique<VeskPersonTimelineModel>(people(), &UserDefaults::standard(), &cache);
        made->loadEdits();
        return made;
    }

    // The shown list as titles; copies get a trailing "+".
    static QString shown(const VeskPersonTimelineModel &timeline)
    {
        QString text;
        for (const VeskTimelinePhoto &photo : timeline.shownPhotos())
            text += photo.item.title + (photo.occurrenceID ? QStringLiteral("+") : QString());
        return text;
    }

    QUuid id(const char *title) const { return items.value(QString::fromLatin1(title)).id; }
    VeskTimelinePhoto original(const char *title) const { return {items.value(QString::fromLatin1(title)), {}}; }
    // The index counts shown entries, copies included, and must lie within the list.
    static VeskTimelinePhoto occurrence(const VeskPersonTimelineModel &timeline, int index)
    {
        return timeline.shownPhotos().at(index);
    }
};

TEST_F(EditsFixture, UneditedIsChronologicalAndWritesNothing)
{
    auto timeline = model();
    // Nobody was chosen, so the selection falls to Ada, the first person supplied.
    EXPECT_EQ(timeline->selectedPool()->id, ada.id);
    EXPECT_EQ(shown(*timeline), "abcde");
    EXPECT_FALSE(UserDefaults::standard().contains(VeskPersonTimelineModel::editsKey));
    EXPECT_FALSE(timeline->canRestoreChronologicalOrder());
}

TEST_F(EditsFixture, RemovingOriginalsAndCopiesAndRestoring)
{
    auto timeline = model();
    // The flag tells a cut (true) from a copy (false).
    timeline->putOnClipboard(original("b"), false);
    // Pastes in front of the given entry; without a target the copy goes to the end.
    timeline->paste(id("e"));
    EXPECT_EQ(shown(*timeline), "abcdb+e");
    ASSERT_TRUE(timeline->canPaste()); // a copy stays on the clipboard
    timeline->paste(std::nullopt);
    EXPECT_EQ(shown(*timeline), "abcdb+eb+");

    // Removing the original hides its copies too; restoring brings them back.
    timeline->removeFromTimeline(id("b"));
    EXPECT_EQ(shown(*timeline), "acde");
    EXPECT_EQ(timeline->removedPhotoCount(), 1);
    EXPECT_EQ(timeline->restoreRemovedPhotosTitle(), QStringLiteral("Restore Removed Photos (1)"));
    EXPECT_TRUE(timeline->canRestoreRemovedPhotos());
    timeline->restoreRemovedPhotos();
    // The saved order lost b: the named ones first, then b after them.
    EXPECT_EQ(shown(*timeline), "acdb+eb+b");

    // A removed copy is gone for good.
    const VeskTimelinePhoto copy = occurrence(*timeline, 3);
    // A copy is removed by its own id, which leaves the original and the other copy alone.
    timeline->removeFromTimeline(copy.id());
    EXPECT_FALSE(timeline->currentEdits().copies.contains(copy.id()));
    timeline->restoreRemovedPhotos();
    EXPECT_EQ(shown(*timeline), "acdeb+b");

    // Chronological again: originals in order, then the copies.
    timeline->restoreChronologicalOrder();
    // The remaining copy survives this; only the saved order is dropped.
    EXPECT_EQ(shown(*timeline), "abcdeb+");
    EXPECT_TRUE(timeline->currentEdits().order.isEmpty());
}

TEST_F(EditsFixture, CutPastesAndDropsMoveOccurrences)
{
    auto timeline = model();
    timeline->putOnClipboard(original("a"), true);
    timeline->paste(std::nullopt);
    EXPECT_EQ(shown(*timeline), "bcdea");
    // A cut can be pasted once, unlike a copy.
    EXPECT_FALSE(timeline->clipboard());
    EXPECT_FALSE(timeline->canPaste());

    // Paste Before on the cut occurrence itself: to the end.
    timeline->putOnClipboard(original("b"), true);
    // The target is the very photo being moved, so there is nothing to paste in front of and b
    // goes last: "bcdea" becomes "cdeab".
    timeline->paste(id("b"));
    EXPECT_EQ(shown(*timeline), "cdeab");

    // Dropping on itself changes nothing; without a target it goes to the end.
    timeline->move(id("c"), id("c"), ada.id);
    EXPECT_EQ(shown(*timeline), "cdeab");
    timeline->move(id("c"), std::nullopt, ada.id);
    EXPECT_EQ(shown(*timeline), "deabc");
    timeline->move(id("c"), id("d"), ada.id);
    EXPECT_EQ(shown(*timeline), "cdeab");
    // A drop meant for another person does nothing.
    timeline->move(id("c"), std::nullopt, bo.id);
    // Without the check of the person, c would have moved to the end and given "deabc".
    EXPECT_EQ(shown(*timeline), "cdeab");

    // A photo newly confirmed for Ada follows every named occurrence.
    const VeskItem newer = timelinetest::photoItem(std::nullopt, kEditsBase.addSecs(-100), QStringLiteral("n"));
    adaPhotos.append(newer);
    EXPECT_EQ(shown(*timeline), "cdeabn");
}

TEST_F(EditsFixture, PastingNeedsTheSamePersonAndAShownCut)
{
    auto timeline = model();
    timeline->putOnClipboard(original("c"), true);
    // The clipboard outlives the change of person, so the cut can be pasted again after returning
    // to Ada.
    timeline->selectedPersonID = bo.id;
    EXPECT_FALSE(timeline->canPaste());
    timeline->selectedPersonID = ada.id;
    EXPECT_TRUE(timeline->canPaste());
    timeline->removeFromTimeline(id("c"));
    EXPECT_FALSE(timeline->canPaste());
    // A paste that is not allowed must leave the list alone and must not bring c back.
    timeline->paste(std::nullopt);
    EXPECT_EQ(shown(*timeline), "abde");

    // A copy whose original is removed is saved but shown only once the original returns.
    timeline->putOnClipboard(original("a"), false);
    timeline->removeFromTimeline(id("a"));
    ASSERT_TRUE(timeline->canPaste());
    timeline->paste(std::nullopt);
    EXPECT_EQ(timeline->currentEdits().copies.size(), 1);
    EXPECT_EQ(shown(*timeline), "bde");
    timeline->restoreRemovedPhotos();
    // The saved order is b, d, e and the copy of a. The two restored originals are not in it and
    // follow by date, a before c.
    EXPECT_EQ(shown(*timeline), "bdea+ac");
}

TEST_F(EditsFixture, StoredFormRoundTripsWithUpperCaseIdsAndReadsBothCopyForms)
{
    {
        // The inner scope ends this model before the settings are read, so the checks below rest
        // on the saved form alone.
        auto timeline = model();
        timeline->putOnClipboard(original("d"), false);
        timeline->paste(id("a"));
        timeline->removeFromTimeline(id("e"));
    }
    const QByteArray stored = *UserDefaults::standard().data(VeskPersonTimelineModel::editsKey);
    EXPECT_FALSE(stored.contains('\n'));
    const QJsonObject root = QJsonDocument::fromJson(stored).object();
    ASSERT_TRUE(root.contains(uuidText(ada.id)));
    const QJsonObject record = root.value(uuidText(ada.id)).toObject();
    // QJsonObject keeps its keys sorted, which is why the list is alphabetical.
    EXPECT_EQ(record.keys(), (QStringList{"copies", "hidden", "order"}));
    EXPECT_EQ(record.value("hidden").toArray().first().toString(), uuidText(id("e")));
    EXPECT_EQ(uuidText(id("e")), uuidText(id("e")).toUpper());

    auto reloaded = model();
    // Pasting d in front of a made six entries, and removing e left five: the copy of d, then a,
    // b, c and d.
    EXPECT_EQ(reloaded->currentEdits().order.size(), 5);
    EXPECT_EQ(reloaded->currentEdits().hidden, QSet<QUuid>{id("e")});
    EXPECT_EQ(shown(*reloaded), "d+abcd");

    // "copies" as an array alternating copy and memory ids, and missing keys.
    const QUuid copyID = QUuid::createUuid();
    // Only the copy of b is in the order and "hidden" is missing, so the copy leads and all five
    // originals follow by date. Bo's empty record has to read as no edits at all.
    const QByteArray alternate = QStringLiteral(R"({"%1":{"copies":["%2","%3"],"order":["%2"]},"%4":{}})")
                                     .arg(uuidText(ada.id), uuidText(copyID), uuidText(id("b")), uuidText(bo.id))
                                     .toUtf8();
    UserDefaults::standard().setData(VeskPersonTimelineModel::editsKey, alternate);
    auto fromArray = model();
    EXPECT_EQ(fromArray->currentEdits().copies.value(copyID), id("b"));
    EXPECT_EQ(shown(*fromArray), "b+abcde");
    fromArray->selectedPersonID = bo.id;
    EXPECT_EQ(fromArray->currentEdits(), VeskTimelineEdits());
}

TEST_F(EditsFixture, AnUnreadableValueIsKeptAsideOnceBeforeTheFirstSave)
{
    // Made before the model, so that messages written while loading are caught as well.
    LogCapture log;
    const QByteArray broken("{\"not json");
    UserDefaults::standard().setData(VeskPersonTimelineModel::editsKey, broken);
    auto timeline = model();
    EXPECT_EQ(shown(*timeline), "abcde");
    // Loading never writes.
    EXPECT_FALSE(UserDefaults::standard().contains(VeskPersonTimelineModel::editsKey + ".unreadable"));

    timeline->removeFromTimeline(id("a"));
    // The second save must not set the value aside again: by then the key holds good data, which
    // would overwrite the broken text, and a second log line would appear.
    timeline->removeFromTimeline(id("b"));
    EXPECT_EQ(*UserDefaults::standard().data(VeskPersonTimelineModel::editsKey + ".unreadable"), broken);
    EXPECT_EQ(log.lines(), (QStringList{"Unreadable setting Vesk.PersonTimeline.Edits.v1 kept as "
                                        "Vesk.PersonTimeline.Edits.v1.unreadable"}));
    // A fresh model reads the new value, which shows that the saves replaced the unreadable one.
    EXPECT_EQ(shown(*model()), "cde");
}

// The stored form as the JSON writer makes it, to hold the direct writer to.
QByteArray editsThroughJsonWriter(const QMap<QString, VeskTimelineEdits> &editsByPerson)
{
    // Generic because the order is a vector and the hidden ids are a set. A set has no fixed
    // order, so both writers must walk it the same way for the bytes to match.
    const auto ids = [](const auto &list) {
        QJsonArray array;
        for (const QUuid &id : list)
            array.append(uuidText(id));
        return array;
    };
    QJsonObject root;
    for (auto entry = editsByPerson.begin(); entry != editsByPerson.end(); ++entry) {
        QJsonObject copies;
        for (auto copy = entry->copies.begin(); copy != entry->copies.end(); ++copy)
            copies.insert(uuidText(copy.key()), uuidText(copy.value()));
        // The object sorts its keys, so the text holds copies, hidden, order, whatever the
        // sequence here. The direct writer has to put them out in that order, and the copies
        // sorted by id text.
        root.insert(entry.key(), QJsonObject{{"order", ids(entry->order)}, {"hidden", ids(entry->hidden)},
                                             {"copies", copies}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

TEST(TimelineEditsEncoding, TheBytesAreTheJsonWritersAndReadBack)
{
    const auto some = [](int count) {
        QVector<QUuid> ids;
        for (int i = 0; i < count; ++i)
            ids.append(QUuid::createUuid());
        return ids;
    };
    const QVector<QUuid> order = some(40);
    // Reads FFFFFFFF-FFFF-0000-00FF-0AB00110FEEF: full and empty groups and bytes with a leading
    // zero, where a hand-written hex writer could drop or swap digits.
    const QUuid edge(0xffffffff, 0xffff, 0x0000, 0x00, 0xff, 0x0a, 0xb0, 0x01, 0x10, 0xfe, 0xef);
    QHash<QUuid, QUuid> copies;
    // The map's size before each insertion picks the photo, so the seven copies belong to the
    // first seven ids of the order.
    for (const QUuid &copy : some(7))
        copies.insert(copy, order[copies.size()]);
    copies.insert(edge, edge);
    // From no person at all, through a person without edits, to full records. The odd keys need
    // escaping or lie outside ASCII, and one is empty.
    const QVector<QMap<QString, VeskTimelineEdits>> cases{
        {},
        {{uuidText(QUuid::createUuid()), VeskTimelineEdits()}},
        {{uuidText(QUuid::createUuid()), VeskTimelineEdits{order, {order[3], order[9], edge}, copies}},
         {uuidText(QUuid::createUuid()), VeskTimelineEdits{{edge}, {}, {}}}},
        // Keys read from a stored value may be any text.
        {{QStringLiteral("quote\"back\\slash"), VeskTimelineEdits{{edge}, {}, {}}},
         {QStringLiteral("tab\tnew\nline"), VeskTimelineEdits()},
         {QStringLiteral("Zoë ☃"), VeskTimelineEdits()},
         {QString(), VeskTimelineEdits()}},
    };
    for (const auto &edits : cases) {
        const QByteArray encoded = timelines::encodeTimelineEdits(edits);
        EXPECT_EQ(encoded, editsThroughJsonWriter(edits));
        // Equal bytes alone would not show that the reader undoes the escaping, so the value is
        // compared as well.
        EXPECT_EQ(timelines::decodeTimelineEdits(encoded), edits);
    }
}

} // namespace
