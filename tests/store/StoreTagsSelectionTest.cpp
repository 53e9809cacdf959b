/*
 * Tests manual tags and selection as the store's callers see them. Tag calls pass a name through
 * one normalising rule, then change a map kept by memory ID, save it as JSON in the settings and
 * refresh the search. Selection tests follow two pieces of state that can differ: the set of
 * selected IDs, and the single selected ID that a range starts from. They also count the reported
 * selection steps, since not every way of selecting is recorded as use.
 */
#include "StoreTestSupport.h"
#include "store/SearchStages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

TEST(TagNameRule, Normalises)
{
    // The rule lower-cases the name and keeps letters, digits and other number signs, combining
    // marks, "-" and "_". So "a#b_c 😀 ½" loses "#", the spaces and the emoji and becomes "ab_c½".
    // The capital dotted İ lower-cases to two code points, and the dot survives as a combining
    // mark. A name with nothing left becomes empty.
    const struct
    {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("  #Work-Notes \n"), QStringLiteral("work-notes")},
        {QStringLiteral("work-notes"), QStringLiteral("work-notes")},
        {QStringLiteral("##WORK-NOTES##"), QStringLiteral("work-notes")},
        {QStringLiteral("my trip!"), QStringLiteral("mytrip")},
        {QStringLiteral("c#"), QStringLiteral("c")},
        {QStringLiteral("#"), QString()},
        {QStringLiteral("!!"), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("Café"), QStringLiteral("café")},
        {QStringLiteral("e\u0301t\u00E9"), QStringLiteral("e\u0301t\u00E9")}, // combining marks are kept
        {QStringLiteral("日本語"), QStringLiteral("日本語")},
        {QStringLiteral("a#b_c 😀 ½"), QStringLiteral("ab_c½")},
        {QStringLiteral("İstanbul"), QStringLiteral("i\u0307stanbul")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ManualTags::normalizedName(c.input), c.expected) << c.input.toStdString();
}

class StoreTagsTest : public StoreTest
{
protected:
    // Gives an empty object both when the setting is missing and when it holds "{}", so tests that
    // need to tell these apart look at the raw bytes.
    QJsonObject storedTags() const
    {
        return QJsonDocument::fromJson(defaults->data(ManualTags::defaultsKey).value_or(QByteArray())).object();
    }
};

TEST_F(StoreTagsTest, AddAndRemoveKeepSortedListsAndTheStoredJSON)
{
    openStore();
    // Never seeded: the tag calls work on the ID and fields of the memory they are given, so it
    // need not be in the store's list.
    const VeskItem item = makeItem(QStringLiteral("m"), utc(2025, 1, 1));
    const QString key = uuidText(item.id);
    events.clear();

    EXPECT_TRUE(store->addManualTag(QStringLiteral("b"), item));
    EXPECT_TRUE(store->addManualTag(QStringLiteral("#A"), item));
    // Equal to "#A" after normalising, so it is a duplicate; "#" on the next line normalises to
    // nothing. Both answer false.
    EXPECT_FALSE(store->addManualTag(QStringLiteral("a"), item));
    EXPECT_FALSE(store->addManualTag(QStringLiteral("#"), item));
    EXPECT_EQ(store->parts().tags.byID().value(key), (QStringList{"a", "b"}));
    EXPECT_EQ(storedTags(), QJsonObject({{key, QJsonArray{"a", "b"}}}));
    // Four calls but two refreshes, because the refused ones leave the search alone.
    EXPECT_EQ(eventCount(QStringLiteral("refreshSearch")), 2);
    EXPECT_EQ(store->parts().tags.tags(item.id), (QSet<QString>{"a", "b"}));

    // A memory with an entry is saved and refreshed even when the tag is not there.
    store->removeManualTag(QStringLiteral("zzz"), item);
    EXPECT_EQ(eventCount(QStringLiteral("refreshSearch")), 3);
    store->removeManualTag(QStringLiteral("A"), item);
    store->removeManualTag(QStringLiteral("b"), item);
    // Removing the last tag removes the memory's entry as well, so no empty list stays behind in
    // the map or the JSON.
    EXPECT_FALSE(store->parts().tags.byID().contains(key));
    EXPECT_EQ(storedTags(), QJsonObject());
    EXPECT_EQ(defaults->data(ManualTags::defaultsKey), QByteArray("{}"));

    // A memory that never had manual tags: nothing written, no refresh.
    defaults->remove(ManualTags::defaultsKey);
    events.clear();
    store->removeManualTag(QStringLiteral("a"), makeItem(QStringLiteral("other"), utc(2025, 1, 1)));
    EXPECT_FALSE(defaults->contains(ManualTags::defaultsKey));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(StoreTagsTest, TagsSurviveARestart)
{
    const VeskItem item = makeItem(QStringLiteral("m"), utc(2025, 1, 1));
    openStore();
    store->addManualTag(QStringLiteral("Ideas"), item);
    // The store holds a plain pointer to the settings object, so it has to go before that object
    // is replaced.
    store.reset();
    // A new settings object on the same file, so that the tag has to come from what was stored and
    // not from the old store's map.
    defaults = std::make_unique<UserDefaults>(TestEnvironment::configHome() + QStringLiteral("/store-test.ini"));
    openStore();
    EXPECT_EQ(store->parts().tags.tags(item.id), QSet<QString>{"ideas"});
}

TEST_F(StoreTagsTest, AllTagsJoinHashtagsAndManualTags)
{
    openStore();
    VeskItem item = makeItem(QStringLiteral("m"), utc(2025, 1, 1));
    item.note = QStringLiteral("see #trip");
    store->addManualTag(QStringLiteral("beach"), item);
    // "trip" is read from the note and "beach" from the manual tags; the joined list is sorted.
    EXPECT_EQ(store->parts().tags.allTags(item), (QStringList{"beach", "trip"}));
    store->removeManualTag(QStringLiteral("beach"), item);
    // Now "trip" comes from both sources and must still be listed once.
    store->addManualTag(QStringLiteral("trip"), item);
    EXPECT_EQ(store->parts().tags.allTags(item), QStringList{"trip"});
}

TEST_F(StoreTagsTest, TagSearchSetsTheSearchText)
{
    openStore();
    store->searchTag(QStringLiteral("#Trip"));
    EXPECT_EQ(store->search().searchText(), QStringLiteral("#trip"));
    // Normalises to an empty name, so the earlier search text stays instead of turning into a bare
    // "#".
    store->searchTag(QStringLiteral("!!"));
    EXPECT_EQ(store->search().searchText(), QStringLiteral("#trip"));
    clock.advance(55);
    EXPECT_EQ(eventCount(QStringLiteral("performSearch:#trip")), 1);
}

class StoreSelectionTest : public StoreTest
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i)
            cards << makeItem(QStringLiteral("card%1").arg(i), utc(2025, 1, 10 - i));
        seed(cards);
        openStore();
        events.clear();
    }
    int selectionsCounted() const
    {
        int n = 0;
        for (const QString &event : events)
            n += event.startsWith(QStringLiteral("recordSelection:")) ? 1 : 0;
        return n;
    }
    QVector<VeskItem> cards;
};

TEST_F(StoreSelectionTest, SelectAndToggle)
{
    store->select(cards[0].id);
    store->select(cards[0].id);
    // Selecting the same card again is recorded again, although the selection does not change.
    EXPECT_EQ(selectionsCounted(), 2);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{cards[0].id});

    store->toggleSelection(cards[1].id);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{cards[0].id, cards[1].id}));
    EXPECT_EQ(store->selectedID(), cards[1].id);
    EXPECT_EQ(selectionsCounted(), 3);

    store->toggleSelection(cards[1].id);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{cards[0].id});
    // Toggling a card off takes it out of the set but leaves it as the single selected ID, and is
    // not recorded as a selection.
    EXPECT_EQ(store->selectedID(), cards[1].id);
    EXPECT_EQ(selectionsCounted(), 3);
}

TEST_F(StoreSelectionTest, ExtendSelection)
{
    // Nothing selected: a plain click.
    store->extendSelection(cards[3].id, cards);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{cards[3].id});
    EXPECT_EQ(store->selectedID(), cards[3].id);

    // From the fifth card to the second, keeping what was selected.
    store->select(cards[0].id);
    // The toggle makes the fifth card the start of the range while the first stays selected.
    // Extending to the second card adds positions 4 down to 1, which gives all five.
    store->toggleSelection(cards[4].id);
    events.clear();
    store->extendSelection(cards[1].id, cards);
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{cards[0].id, cards[1].id, cards[2].id, cards[3].id, cards[4].id}));
    EXPECT_EQ(store->selectedID(), cards[1].id);
    // One step for the card clicked, and none for those picked up in between.
    EXPECT_EQ(events, QStringList{"recordSelection:" + uuidText(cards[1].id)});

    // An anchor outside the visible list: a plain click.
    const QVector<VeskItem> visible{cards[1], cards[2]};
    store->select(cards[5].id);
    store->extendSelection(cards[2].id, visible);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{cards[2].id});

    // A target outside the list or an empty list: nothing.
    store->extendSelection(cards[4].id, visible);
    store->extendSelection(cards[4].id, {});
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{cards[2].id});
}

TEST_F(StoreSelectionTest, SelectAll)
{
    store->selectAll({cards[2], cards[3]});
    EXPECT_EQ(store->selectedIDs(), (QSet<QUuid>{cards[2].id, cards[3].id}));
    EXPECT_EQ(store->selectedID(), cards[2].id);
    store->selectAll({cards[4]});
    // The single ID is filled in when there is none, but otherwise kept, even though this card is
    // not in the list just passed.
    EXPECT_EQ(store->selectedID(), cards[2].id);
    store->selectAll({});
    EXPECT_TRUE(store->selectedIDs().isEmpty());
    EXPECT_EQ(store->selectedID(), cards[2].id);
    EXPECT_EQ(selectionsCounted(), 0);
}

TEST_F(StoreSelectionTest, OpeningABroughtBackMemoryClearsItsMark)
{
    // References into the store's own state: assigning to them sets up the case, and reading them
    // later shows what the store did.
    auto &marks = VeskStoreTestAccess::broughtBackIDs(*store);
    auto &shown = VeskStoreTestAccess::filteredItems(*store);
    // Brought-back memories are listed first.
    marks = {cards[3].id, cards[4].id};
    // Differs from the order of cards, so a rebuilt list can be told from an untouched one.
    const QVector<VeskItem> broughtBackFirst{cards[3], cards[4], cards[0], cards[1], cards[2], cards[5]};
    shown = broughtBackFirst;

    // Toggle and extend never clear a mark.
    store->toggleSelection(cards[3].id);
    store->extendSelection(cards[4].id, cards);
    EXPECT_EQ(marks.size(), 2);

    // With a search under way the mark goes but the shown list stays.
    store->search().setSearchText(QStringLiteral("beach"));
    store->select(cards[3].id);
    EXPECT_EQ(marks, QSet<QUuid>{cards[4].id});
    EXPECT_EQ(shown, broughtBackFirst);

    // A memory without a mark changes nothing, even with a blank search.
    store->search().setSearchText(QStringLiteral("  \n"));
    store->select(cards[0].id);
    EXPECT_EQ(shown, broughtBackFirst);

    // A marked one with a blank search: everything newest first again.
    store->select(cards[4].id);
    EXPECT_TRUE(marks.isEmpty());
    EXPECT_EQ(shown, cards);
}

TEST_F(StoreSelectionTest, LookUps)
{
    // Means that no rich text is stored, which differs from stored rich text with no bytes.
    EXPECT_FALSE(store->richText(cards[0].id));
    EXPECT_FALSE(store->search().retrievalHints().contains(cards[0].id));
    VeskStoreTestAccess::retrievalHints(*store).insert(cards[0].id, QStringLiteral("matched in note"));
    EXPECT_EQ(store->search().retrievalHints().value(cards[0].id), QStringLiteral("matched in note"));
    store->updateRichText(QByteArray("{\\rtf1 x}"), cards[0].id);
    EXPECT_EQ(store->richText(cards[0].id), QByteArray("{\\rtf1 x}"));
}

} // namespace
