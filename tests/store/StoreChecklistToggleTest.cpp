/*
 * Checks that ticking a box in a note changes its rich text, plain text and searchable text
 * together, or none of them. Each test seeds a two-line checklist, opens the store and passes new
 * RTF with a toggle to saveChecklistToggle. The results are read from the store and, for a
 * successful save, also from the database row.
 */
#include "StoreTestSupport.h"
#include "richtext/ChecklistToggle.h"

namespace {

class StoreChecklistToggle : public StoreTest
{
protected:
    VeskItem seedNote()
    {
        VeskItem note = makeItem(QStringLiteral("List"), utc(2026, 1, 2, 3, 4));
        note.text = QStringLiteral("\u2610 milk\n\u2610 tea");
        note.searchableText = *note.text;
        seed({note});
        return note;
    }

    const VeskItem &stored(const QUuid &id)
    {
        for (const VeskItem &item : store->items())
            if (item.id == id)
                return item;
        // An unknown id yields an empty item with static lifetime, so the returned reference stays
        // valid and the comparison simply fails.
        static VeskItem none;
        return none;
    }
};

TEST_F(StoreChecklistToggle, TurnsTheSameMarkerInTextAndSearchableTextWithTheRtf)
{
    const VeskItem note = seedNote();
    openStore();
    // Markers are counted from 0, so 1 means the box before "tea", which turns from U+2610 to
    // U+2611.
    store->saveChecklistToggle(note.id, QByteArray("{\\rtf1 new}"), ChecklistToggle{1, 0x2610, 0x2611});

    EXPECT_EQ(store->richText(note.id), QByteArray("{\\rtf1 new}"));
    EXPECT_EQ(stored(note.id).text, QStringLiteral("\u2610 milk\n\u2611 tea"));
    EXPECT_EQ(stored(note.id).searchableText, QStringLiteral("\u2610 milk\n\u2611 tea"));
    const QString id = uuidText(note.id);
    EXPECT_EQ(rows("SELECT text_content, searchable_text FROM vesks WHERE id = '" + id + "'"),
              QStringList{QStringLiteral("\u2610 milk\n\u2611 tea|\u2610 milk\n\u2611 tea")});
}

TEST_F(StoreChecklistToggle, RtfThatCannotBeStoredLeavesTheTextAsItWas)
{
    const VeskItem note = seedNote();
    openStore();
    // Writes are broken only after the store has opened, so the toggle's save is what fails.
    breakWrites();
    store->saveChecklistToggle(note.id, QByteArray("{\\rtf1 new}"), ChecklistToggle{0, 0x2610, 0x2611});

    EXPECT_EQ(logCount(QStringLiteral("Vesk rich-text update error: ")), 1);
    EXPECT_FALSE(store->richText(note.id).has_value());
    // Marker 0 is the box before "milk"; it stays unticked because the text may not run ahead of
    // the RTF.
    EXPECT_EQ(stored(note.id).text, QStringLiteral("\u2610 milk\n\u2610 tea"));
}

} // namespace
