/*
 * Drives the people sheet as a user would, on a real store: it finds widgets by object name,
 * clicks their buttons and reads texts and positions back. A typical test seeds people and open
 * faces, calls openSheet(), acts, calls settle() and looks its widgets up again, since a change in
 * the store may replace the cards and cells found before. The sheet builds its cards over several
 * turns of the event loop and face crops arrive from background work, so nothing may be read
 * before those turns have run. The later tests cover layout, the building in steps and the scroll
 * position.
 */
#include "../PeopleTestSupport.h"
#include "people/views/VeskFaceClusterInspector.h"
#include "people/PeopleSummaries.h"
#include "store/PeopleCoordinator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <cmath>

namespace {

// A print at `similarity` to the axis print {1, 0, 0, 0}.
QVector<double> printAt(double similarity)
{
    // The vector has length 1, so its dot product with the axis print is the first component: 0.8
    // gives {0.8, 0.6, 0, 0}. Values beyond 1 would put a negative number under the root.
    return {similarity, std::sqrt(1 - similarity * similarity), 0, 0};
}

// Adds the sheet and ways to find its parts to the seeding fixture. The lookups go through object
// names and the dynamic properties "faceID" and "poolID", so renaming one of those in the sheet
// breaks the tests here.
class PeopleSheetViewTest : public PeopleStoreTest
{
protected:
    // The sheet holds on to the store and so goes first. This body runs before the base class
    // takes the store apart, which leaves time to wait for crops still being cut and to deliver
    // the events they posted.
    ~PeopleSheetViewTest() override
    {
        sheet.reset();
        if (store)
            store->people().waitForFaceImages();
        QCoreApplication::processEvents();
    }

    VeskFaceClusterInspector &openSheet()
    {
        open();
        sheet = std::make_unique<VeskFaceClusterInspector>(*store);
        sheet->show();
        settle();
        return *sheet;
    }
    // Until the sheet has made every card.
    void settle() const
    {
        // At least three turns let layouts and posted updates take effect even when no cards are
        // being built. The limit of 1000 turns makes a sheet that never finishes fail its test
        // instead of hanging it.
        for (int i = 0; i < 3 || (sheet && sheet->isBuildingCards() && i < 1000); ++i)
            QCoreApplication::processEvents();
    }

    // Shown widgets of that name, top to bottom.
    QList<QWidget *> shown(const QString &objectName, QWidget *within = nullptr) const
    {
        QList<QWidget *> found;
        // isVisibleTo() asks whether the widget would show if the sheet did, so cards scrolled out
        // of view are included and hidden ones are not.
        for (QWidget *widget : (within ? within : sheet.get())->findChildren<QWidget *>(objectName))
            if (widget->isVisibleTo(sheet.get()))
                found.append(widget);
        // findChildren() follows the object tree and not the screen. Positions are mapped to the
        // sheet because the widgets may have different parents, then ordered by row and, within a
        // row, from left to right.
        std::sort(found.begin(), found.end(), [this](QWidget *a, QWidget *b) {
            const QPoint pa = a->mapTo(sheet.get(), QPoint()), pb = b->mapTo(sheet.get(), QPoint());
            return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
        });
        return found;
    }
    static QString textOf(QWidget *within, const QString &objectName)
    {
        // A missing label reads as an empty string, so a comparison fails with a message instead
        // of crashing.
        auto *label = within->findChild<QLabel *>(objectName);
        return label ? label->text() : QString();
    }
    static QAbstractButton *buttonOf(QWidget *within, const QString &objectName)
    {
        // Gives nullptr when there is no such button; the merge tests use that to see that nothing
        // is offered.
        return within->findChild<QAbstractButton *>(objectName);
    }
    QStringList cardNames() const
    {
        QStringList names;
        for (QWidget *card : shown(QStringLiteral("PoolCard")))
            names << textOf(card, QStringLiteral("PoolName"));
        return names;
    }
    // Matches the stored spelling exactly and returns the topmost card of that name, or nullptr.
    // Look the card up again after a change.
    QWidget *card(const QString &name) const
    {
        for (QWidget *candidate : shown(QStringLiteral("PoolCard")))
            if (textOf(candidate, QStringLiteral("PoolName")) == name)
                return candidate;
        return nullptr;
    }
    // The first three values are the total, the confirmed and the unassigned faces, in that order;
    // the fourth reads 1 when there is a single person.
    QStringList counts() const
    {
        QStringList values;
        for (QWidget *tile : shown(QStringLiteral("CountTile")))
            values << textOf(tile, QStringLiteral("CountValue"));
        return values;
    }
    // Works only while a prompt is open, since openPrompt() is null otherwise; assert that first.
    QLineEdit *promptField() const { return sheet->openPrompt()->findChild<QLineEdit *>(QStringLiteral("PromptField")); }
    QAbstractButton *promptButton(const QString &objectName) const
    {
        return buttonOf(sheet->openPrompt(), objectName);
    }
    // Faces of their own memories confirmed for the pool, and open faces at the given similarities.
    void person(const QUuid &poolID, int faces, int memories)
    {
        // The faces are dealt out in turn: 5 faces over 2 memories gives 3 and 2. `memories` must
        // be at least 1 when there are faces, because it is the divisor, and no more than `faces`,
        // or the card would count fewer memories than asked for.
        QVector<QUuid> ms;
        for (int i = 0; i < memories; ++i)
            ms.append(memory());
        for (int i = 0; i < faces; ++i)
            face(ms.at(i % memories), poolID);
    }

    // People "Person 00" on with a face each, and twelve open faces suggested to every one of them.
    void peopleWithTwelveSuggestions(int count)
    {
        // The number is padded to two digits so that sorting by name gives the order of creation;
        // "Person 10" would otherwise come before "Person 2".
        for (int i = 0; i < count; ++i)
            person(pool(QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'))), 1, 1);
        // The confirmed faces all have the default axis print, so an open face at 0.8 is equally
        // close to each pool.
        for (int i = 0; i < 12; ++i)
            face(memory(), std::nullopt, printAt(0.8));
    }

    // Refers to the store, so reset it before the store is reset or replaced.
    std::unique_ptr<VeskFaceClusterInspector> sheet;
};

TEST_F(PeopleSheetViewTest, AnEmptyLibraryShowsZeroCountsAndBothEmptyTexts)
{
    VeskFaceClusterInspector &s = openSheet();
    EXPECT_GE(s.minimumWidth(), 820);
    EXPECT_GE(s.minimumHeight(), 700);
    EXPECT_EQ(counts(), (QStringList{"0", "0", "0", "0"}));
    EXPECT_EQ(shown(QStringLiteral("NoPeopleText")).size(), 1);
    EXPECT_EQ(shown(QStringLiteral("AllAssignedText")).size(), 1);
    EXPECT_EQ(textOf(&s, QStringLiteral("UnassignedCount")), QStringLiteral("0"));
    EXPECT_TRUE(shown(QStringLiteral("UnassignedFaceCell")).isEmpty());
    EXPECT_EQ(s.openPrompt(), nullptr);
}

TEST_F(PeopleSheetViewTest, EveryWayOutOfTheNamingPromptClearsItAndBlankNamesCannotBeAdded)
{
    const QUuid open1 = face(memory()), open2 = face(memory());
    VeskFaceClusterInspector &s = openSheet();
    ASSERT_EQ(shown(QStringLiteral("UnassignedFaceCell")).size(), 2);

    // Adding the person comes last because it uses up a face: the two exits before it must leave
    // both cells in place and no card behind.
    enum class Exit { cancel, escape, addPerson };
    for (const Exit exit : {Exit::cancel, Exit::escape, Exit::addPerson}) {
        SCOPED_TRACE(int(exit));
        QWidget *cell = shown(QStringLiteral("UnassignedFaceCell")).first();
        const QUuid faceID = cell->property("faceID").toUuid();
        buttonOf(cell, QStringLiteral("NameButton"))->click();
        ASSERT_NE(s.openPrompt(), nullptr);
        EXPECT_EQ(s.openPrompt()->objectName(), QStringLiteral("NamingPrompt"));
        EXPECT_EQ(s.namingFaceID(), faceID);
        EXPECT_EQ(promptField()->text(), QString()); // even after an abandoned naming
        // A null string, plain spaces and mixed white space all count as blank, so the button must
        // follow the trimmed text and not the length of what was typed.
        for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t ")}) {
            promptField()->setText(blank);
            EXPECT_FALSE(promptButton(QStringLiteral("PromptConfirmButton"))->isEnabled());
        }
        promptField()->setText(QStringLiteral("Ada"));
        EXPECT_EQ(s.newPersonName(), QStringLiteral("Ada"));
        EXPECT_TRUE(promptButton(QStringLiteral("PromptConfirmButton"))->isEnabled());
        switch (exit) {
        case Exit::cancel: promptButton(QStringLiteral("PromptCancelButton"))->click(); break;
        // reject() is what QDialog calls when Escape is pressed.
        case Exit::escape: s.openPrompt()->reject(); break;
        case Exit::addPerson: promptButton(QStringLiteral("PromptConfirmButton"))->click(); break;
        }
        settle();
        EXPECT_EQ(s.openPrompt(), nullptr);
        EXPECT_EQ(s.namingFaceID(), std::nullopt);
        EXPECT_EQ(s.newPersonName(), QString());
        EXPECT_EQ(cardNames(), exit == Exit::addPerson ? QStringList{"Ada"} : QStringList{});
    }
    // Three rounds typed "Ada" but only the last one confirmed it, so there is one row.
    EXPECT_EQ(rows("SELECT name FROM vesk_face_clusters;"), QStringList{"Ada"});
    EXPECT_TRUE(poolOf(open1) || poolOf(open2));
    EXPECT_EQ(textOf(card(QStringLiteral("Ada")), QStringLiteral("PoolCounts")),
              QStringLiteral("1 confirmed face across 1 memory"));
}

TEST_F(PeopleSheetViewTest, EveryWayOutOfTheRenamePromptClearsIt)
{
    const QUuid anna = pool(QStringLiteral("Anna"));
    person(anna, 1, 1);
    VeskFaceClusterInspector &s = openSheet();

    for (const bool escape : {false, true}) {
        buttonOf(card(QStringLiteral("Anna")), QStringLiteral("RenameButton"))->click();
        ASSERT_NE(s.openPrompt(), nullptr);
        EXPECT_EQ(s.openPrompt()->objectName(), QStringLiteral("RenamePrompt"));
        // The prompt starts from the stored name, unlike the naming prompt, which starts empty.
        EXPECT_EQ(s.renamingPoolID(), anna);
        EXPECT_EQ(promptField()->text(), QStringLiteral("Anna"));
        promptField()->setText(QStringLiteral(" \n"));
        EXPECT_FALSE(promptButton(QStringLiteral("PromptConfirmButton"))->isEnabled());
        s.applyRename(); // a blank name changes nothing even when the action runs
        promptField()->setText(QStringLiteral("Annie"));
        EXPECT_TRUE(promptButton(QStringLiteral("PromptConfirmButton"))->isEnabled());
        if (escape)
            s.openPrompt()->reject();
        else
            promptButton(QStringLiteral("PromptCancelButton"))->click();
        settle();
        EXPECT_EQ(s.openPrompt(), nullptr);
        EXPECT_EQ(s.renamingPoolID(), std::nullopt);
        EXPECT_EQ(s.renamePersonName(), QString());
    }
    // "Annie" was typed in both rounds and abandoned in both.
    EXPECT_EQ(cardNames(), QStringList{"Anna"});

    // A name with white space around it is applied without it.
    buttonOf(card(QStringLiteral("Anna")), QStringLiteral("RenameButton"))->click();
    promptField()->setText(QStringLiteral("  Annie\n"));
    promptButton(QStringLiteral("PromptConfirmButton"))->click();
    settle();
    EXPECT_EQ(s.renamingPoolID(), std::nullopt);
    EXPECT_EQ(cardNames(), QStringList{"Annie"});
}

TEST_F(PeopleSheetViewTest, NamingWithAnExistingNameJoinsThatPerson)
{
    const QUuid anna = pool(QStringLiteral("anna"));
    person(anna, 2, 1);
    const QUuid open = face(memory());
    VeskFaceClusterInspector &s = openSheet();

    // Opens the prompt directly, without going through the cell's button.
    s.beginNaming(open);
    promptField()->setText(QStringLiteral(" Anna "));
    promptButton(QStringLiteral("PromptConfirmButton"))->click();
    settle();
    // The person keeps the stored spelling "anna"; what was typed serves only to find the pool.
    EXPECT_EQ(cardNames(), QStringList{"anna"});
    EXPECT_EQ(poolOf(open), anna);
    EXPECT_EQ(textOf(card(QStringLiteral("anna")), QStringLiteral("PoolCounts")),
              QStringLiteral("3 confirmed faces across 2 memories"));
    // The two seeded faces and the newly named one make three, none is left to name, and there is
    // still one person.
    EXPECT_EQ(counts(), (QStringList{"3", "3", "0", "1"}));
}

TEST_F(PeopleSheetViewTest, RenamingIntoAnotherPersonOffersAMergeNamedAsStored)
{
    const QUuid anna = pool(QStringLiteral("Anna")), ben = pool(QStringLiteral("Ben"));
    person(anna, 2, 2);
    person(ben, 1, 1);
    VeskFaceClusterInspector &s = openSheet();

    // Cancelling goes first because it must leave both people as they were, which is what the
    // merging round starts from.
    for (const bool merge : {false, true}) {
        buttonOf(card(QStringLiteral("Ben")), QStringLiteral("RenameButton"))->click();
        promptField()->setText(QStringLiteral("ANNA"));
        promptButton(QStringLiteral("PromptConfirmButton"))->click();
        settle();
        auto *box = qobject_cast<QMessageBox *>(s.openPrompt());
        ASSERT_NE(box, nullptr);
        // The rename is over once the question appears: its state is cleared, and the pending
        // merge keeps the source and target ids in its place.
        EXPECT_EQ(s.renamingPoolID(), std::nullopt);
        EXPECT_EQ(s.renamePersonName(), QString());
        EXPECT_EQ(s.pendingRenameMergeSourceID(), ben);
        EXPECT_EQ(s.pendingRenameMergeTargetID(), anna);
        // The text uses the stored "Anna" and not the typed "ANNA".
        EXPECT_EQ(box->text(), QStringLiteral("Anna already exists"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("NOLVARIS already knows Anna. Merge these confirmed faces into that person\u2019s pool?"));
        QAbstractButton *mergeButton = buttonOf(box, QStringLiteral("MergeIntoButton"));
        ASSERT_NE(mergeButton, nullptr);
        EXPECT_EQ(mergeButton->text(), QStringLiteral("Merge into Anna"));
        EXPECT_EQ(cardNames(), (QStringList{"Anna", "Ben"})); // nothing renamed yet
        if (merge) {
            mergeButton->click();
        } else {
            // This button is found by its text among the box's buttons.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
        }
        settle();
        EXPECT_EQ(s.openPrompt(), nullptr);
        EXPECT_EQ(s.pendingRenameMergeSourceID(), std::nullopt);
        EXPECT_EQ(s.pendingRenameMergeTargetID(), std::nullopt);
        EXPECT_EQ(s.pendingRenameMergeName(), QString());
        if (!merge)
            EXPECT_EQ(cardNames(), (QStringList{"Anna", "Ben"}));
    }
    EXPECT_EQ(cardNames(), QStringList{"Anna"});
    // Anna's 2 faces and Ben's 1 come from three different memories, so both counts add up to 3.
    EXPECT_EQ(textOf(card(QStringLiteral("Anna")), QStringLiteral("PoolCounts")),
              QStringLiteral("3 confirmed faces across 3 memories"));
}

TEST_F(PeopleSheetViewTest, RenamingOnlyTheCaseOrAccentsOfItsOwnNameRenamesIt)
{
    const QUuid anna = pool(QStringLiteral("Anna"));
    person(anna, 1, 1);
    pool(QStringLiteral("Zed")); // no confirmed face: never a clash
    VeskFaceClusterInspector &s = openSheet();
    // The first round changes only case and accent of the person's own name. The second takes the
    // name of a pool that has no confirmed face and is therefore not a listed person, so it goes
    // through without a question.
    for (const QString &name : {QStringLiteral("ÄNNA"), QStringLiteral("zed")}) {
        // The card is taken by position because its name differs from one round to the next.
        buttonOf(shown(QStringLiteral("PoolCard")).first(), QStringLiteral("RenameButton"))->click();
        promptField()->setText(name);
        promptButton(QStringLiteral("PromptConfirmButton"))->click();
        settle();
        EXPECT_EQ(s.openPrompt(), nullptr);
        EXPECT_EQ(cardNames(), QStringList{name});
    }
}

TEST_F(PeopleSheetViewTest, MergeOffersGoFromTheSmallerPoolToTheLargerByFacesThenMemoriesThenOrder)
{
    struct Pool
    {
        const char *name;
        int faces, memories;
    };
    struct Case
    {
        QVector<Pool> pools;
        // What each card offers, in the order of the pools: the merge button's text or nothing.
        QStringList offers;
    };
    // In turn: 3 faces offer to 5; 5 against 5 offers nothing; of two pools with 5 faces, the one
    // with 4 memories beats the one with 2; and with equal memories too, the first pool is the
    // target.
    const Case cases[] = {
        {{{"Anna", 5, 5}, {"anna", 3, 3}}, {"", "Merge into Anna"}},
        {{{"Anna", 5, 5}, {"ANNA", 5, 5}}, {"", ""}},
        {{{"Anna", 5, 2}, {"Änna", 5, 4}, {"anna", 3, 1}}, {"", "", "Merge into Änna"}},
        {{{"Anna", 5, 2}, {"Änna", 5, 2}, {"anna", 3, 1}}, {"", "", "Merge into Anna"}},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.pools.size());
        // Each case needs a library of its own. The sheet goes before the store it uses, the store
        // before its folder is removed, and `seeded` is emptied so that the pools of the last case
        // are not written again.
        sheet.reset();
        store.reset();
        QDir(libraryFolder()).removeRecursively();
        seeded = {};
        QVector<QUuid> ids;
        for (const Pool &p : tc.pools) {
            ids.append(pool(QString::fromUtf8(p.name)));
            person(ids.last(), p.faces, p.memories);
        }
        openSheet();
        const QList<QWidget *> cards = shown(QStringLiteral("PoolCard"));
        ASSERT_EQ(cards.size(), tc.pools.size());
        for (QWidget *c : cards) {
            // Cards are sorted by name while the offers are listed in the order of the pools, so
            // each card is matched through its pool id.
            const qsizetype index = ids.indexOf(c->property("poolID").toUuid());
            QAbstractButton *merge = buttonOf(c, QStringLiteral("MergeButton"));
            EXPECT_EQ(merge ? merge->text() : QString(), tc.offers.at(index)) << index;
        }
    }
    // The offer merges at once.
    QWidget *smaller = nullptr;
    // The library of the last case is still open here: two pools with 5 faces and one with 3, of
    // which only the last has a merge button.
    for (QWidget *c : shown(QStringLiteral("PoolCard")))
        if (buttonOf(c, QStringLiteral("MergeButton")))
            smaller = c;
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(buttonOf(smaller, QStringLiteral("MergeButton"))->toolTip(),
              QStringLiteral("Combine this anna pool with the larger confirmed Anna pool"));
    buttonOf(smaller, QStringLiteral("MergeButton"))->click();
    settle();
    EXPECT_EQ(cardNames(), (QStringList{"Anna", "Änna"}));
}

TEST_F(PeopleSheetViewTest, SuggestionRowsShowTheirSimilarityAndTakeTheAnswer)
{
    const QUuid anna = pool(QStringLiteral("Anna"));
    const QUuid own = face(memory(), anna);
    // Kept off round numbers so that the three decimals in the row show rounding at work.
    const QUuid close = face(memory(), std::nullopt, printAt(0.72345));
    const QUuid closer = face(memory(), std::nullopt, printAt(0.9));
    // The rest of this print lies on the third axis, so it is 0.71 from Anna's own face and only
    // about 0.64 (0.71 × 0.9) from `closer`. Confirming `closer` therefore cannot turn it into a
    // suggestion, and the card can end up empty.
    face(memory(), std::nullopt, {0.71, 0, std::sqrt(1 - 0.71 * 0.71), 0}); // below the minimum to both
    VeskFaceClusterInspector &s = openSheet();

    QList<QWidget *> rowsShown = shown(QStringLiteral("SuggestionRow"));
    ASSERT_EQ(rowsShown.size(), 2);
    EXPECT_EQ(textOf(rowsShown.at(0), QStringLiteral("SimilarityText")), QStringLiteral("Similarity 0.900"));
    EXPECT_EQ(textOf(rowsShown.at(1), QStringLiteral("SimilarityText")), QStringLiteral("Similarity 0.723"));
    EXPECT_EQ(buttonOf(rowsShown.at(1), QStringLiteral("NotButton"))->text(), QStringLiteral("Not Anna"));
    // Both faces of a row: the pool's own and the suggested one.
    QList<QWidget *> faces = shown(QStringLiteral("FaceThumbnail"), rowsShown.at(0));
    ASSERT_EQ(faces.size(), 2);
    // Sorted by x alone, so that a slight difference in height cannot swap the pair.
    std::sort(faces.begin(), faces.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    EXPECT_EQ(faces.at(0)->property("faceID").toUuid(), own);
    EXPECT_EQ(faces.at(1)->property("faceID").toUuid(), closer);
    EXPECT_EQ(faces.at(0)->size(), QSize(52, 52));

    // The weaker suggestion is refused first; the stronger one then has to be the only row left,
    // found anew after the sheet has updated.
    buttonOf(rowsShown.at(1), QStringLiteral("NotButton"))->click();
    settle();
    EXPECT_TRUE(isRejected(close, anna));
    buttonOf(shown(QStringLiteral("SuggestionRow")).at(0), QStringLiteral("YesButton"))->click();
    settle();
    EXPECT_EQ(poolOf(closer), anna);
    EXPECT_TRUE(shown(QStringLiteral("SuggestionRow")).isEmpty());
    EXPECT_EQ(textOf(card(QStringLiteral("Anna")), QStringLiteral("NoSuggestionsText")),
              QStringLiteral("No strong unconfirmed suggestions right now."));
}

TEST_F(PeopleSheetViewTest, ConfirmAllConfirmsExactlyTheShownSuggestions)
{
    const QUuid anna = pool(QStringLiteral("Anna"));
    face(memory(), anna);
    QVector<QUuid> candidates;
    // The prints go down from 0.99 to 0.87 in steps of 0.01, so the order of the candidates is
    // also their order of similarity.
    for (int i = 0; i < 13; ++i)
        candidates.append(face(memory(), std::nullopt, printAt(0.99 - i * 0.01)));
    openSheet();
    ASSERT_EQ(shown(QStringLiteral("SuggestionRow")).size(), 12);
    QAbstractButton *confirmAll = buttonOf(card(QStringLiteral("Anna")), QStringLiteral("ConfirmAllButton"));
    EXPECT_EQ(confirmAll->text(), QStringLiteral("Confirm All as Anna"));
    EXPECT_EQ(confirmAll->toolTip(), QStringLiteral("Confirm all 12 visible suggestions as Anna"));
    confirmAll->click();
    settle();
    // The 13th candidate, at 0.87, was not shown and so must stay open, although it is a good
    // enough match to take the free place right afterwards.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(poolOf(candidates.at(i)), anna) << i;
    EXPECT_EQ(poolOf(candidates.at(12)), std::nullopt);
    ASSERT_EQ(shown(QStringLiteral("SuggestionRow")).size(), 1);
    EXPECT_EQ(buttonOf(card(QStringLiteral("Anna")), QStringLiteral("ConfirmAllButton"))->toolTip(),
              QStringLiteral("Confirm all 1 visible suggestions as Anna"));
}

TEST_F(PeopleSheetViewTest, TheGridShowsTheNewest48OfAllUnassignedFaces)
{
    QVector<QUuid> open;
    for (int i = 0; i < 130; ++i)
        open.append(face(memory()));
    VeskFaceClusterInspector &s = openSheet();

    // The heading counts all open faces, not just the 48 that get a cell.
    EXPECT_EQ(textOf(&s, QStringLiteral("UnassignedCount")), QStringLiteral("130"));
    EXPECT_EQ(counts(), (QStringList{"130", "0", "130", "0"}));
    QList<QWidget *> cells = shown(QStringLiteral("UnassignedFaceCell"));
    ASSERT_EQ(cells.size(), 48);
    EXPECT_EQ(cells.first()->property("faceID").toUuid(), open.last());
    for (QWidget *cell : cells) {
        EXPECT_GE(cell->width(), 120);
        EXPECT_LE(cell->width(), 150);
    }
    EXPECT_EQ(buttonOf(cells.first(), QStringLiteral("IgnoreButton"))->toolTip(),
              QStringLiteral("Remove this face from People suggestions"));
    buttonOf(cells.first(), QStringLiteral("IgnoreButton"))->click();
    settle();
    EXPECT_EQ(textOf(&s, QStringLiteral("UnassignedCount")), QStringLiteral("129"));
    cells = shown(QStringLiteral("UnassignedFaceCell"));
    ASSERT_EQ(cells.size(), 48);
    // With face 129 ignored the window moves down by one: it ran from 129 to 82 and now runs from
    // 128 to 81.
    EXPECT_EQ(cells.first()->property("faceID").toUuid(), open.at(128));
    EXPECT_EQ(cells.last()->property("faceID").toUuid(), open.at(81));
}

// A label's text sits in the middle of its height: the box its one line of text takes, in `within`'s coordinates.
QRect shownText(QLabel *label, QWidget *within)
{
    // A label 30 high with a line of 16 starts its text 7 below its own top; measuring the label
    // itself would hide space that the layout added around the text.
    const int textHeight = label->fontMetrics().height();
    return QRect(label->mapTo(within, QPoint(0, (label->height() - textHeight) / 2)), QSize(label->width(), textHeight));
}

TEST_F(PeopleSheetViewTest, TextsBesideTheFacesStandAsOneColumnCentredOnThem)
{
    const QUuid anna = pool(QStringLiteral("Anna"));
    face(memory(), anna);
    face(memory(), std::nullopt, printAt(0.9));
    openSheet();
    // value(0) gives nullptr for an empty list, so a missing row ends in the assertion below and
    // not in a crash.
    QWidget *poolRow = shown(QStringLiteral("PoolRow")).value(0);
    QWidget *suggestionRow = shown(QStringLiteral("SuggestionRow")).value(0);
    ASSERT_TRUE(poolRow && suggestionRow);
    const struct
    {
        QWidget *row;
        const char *upper;
        const char *lower;
        int spacing;
    } cases[] = {{poolRow, "PoolName", "PoolCounts", 3}, {suggestionRow, "SuggestionTitle", "SimilarityText", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.upper);
        auto *upper = c.row->findChild<QLabel *>(QString::fromLatin1(c.upper));
        auto *lower = c.row->findChild<QLabel *>(QString::fromLatin1(c.lower));
        QWidget *thumbnail = shown(QStringLiteral("FaceThumbnail"), c.row).value(0);
        ASSERT_TRUE(upper && lower && thumbnail);
        const QRect top = shownText(upper, c.row), bottom = shownText(lower, c.row);
        // QRect::bottom() is the last row of pixels inside the box, hence the extra 1: text on
        // rows 0 to 15 followed by text from row 19 leaves a gap of 3. One pixel either way is
        // allowed for rounding.
        EXPECT_LE(bottom.top() - top.bottom() - 1, c.spacing + 1);
        EXPECT_GE(bottom.top() - top.bottom() - 1, c.spacing - 1);
        const int centre = thumbnail->mapTo(c.row, thumbnail->rect().center()).y();
        // The column runs from the top of the upper text to the bottom of the lower one; its
        // middle may be up to two pixels off the middle of the face.
        EXPECT_NEAR((top.top() + bottom.bottom()) / 2.0, centre, 2.0);
    }
}

TEST_F(PeopleSheetViewTest, PoolRowsShowAThumbnailOnlyWithARepresentativeAndMergeOnlyWithOfferAndTarget)
{
    VeskFaceClusterInspector &s = openSheet();
    const VeskPersonPoolSummary larger{QUuid::createUuid(), QStringLiteral("Anna"), 5, 5, QUuid::createUuid()};
    struct Case
    {
        std::optional<QUuid> representative;
        bool offer;
        std::optional<VeskPersonPoolSummary> target;
        int thumbnails;
        QStringList buttons;
    };
    // Rows are built directly from made-up summaries, because some of these mixes, such as an
    // offer without a target, are not what mergeOffer() gives for real people. The merge button
    // needs both the offer and the target.
    const Case cases[] = {
        {std::nullopt, true, std::nullopt, 0, {"Rename\u2026"}},
        {QUuid::createUuid(), false, larger, 1, {"Rename\u2026"}},
        {QUuid::createUuid(), true, larger, 1, {"Rename\u2026", "Merge into Anna"}},
    };
    for (const Case &tc : cases) {
        // The row is made as a child of this widget and is deleted with it at the end of each
        // round.
        QWidget holder;
        const VeskPersonPoolSummary pool{QUuid::createUuid(), QStringLiteral("anna"), 2, 1, tc.representative};
        QWidget *row = s.poolRow(pool, tc.offer, tc.target, &holder);
        EXPECT_EQ(row->findChildren<QWidget *>(QStringLiteral("FaceThumbnail")).size(), tc.thumbnails);
        QStringList buttons;
        for (QAbstractButton *button : row->findChildren<QAbstractButton *>())
            buttons << button->text();
        EXPECT_EQ(buttons, tc.buttons);
        EXPECT_EQ(buttonOf(row, QStringLiteral("RenameButton"))->toolTip(), QStringLiteral("Rename anna"));
        EXPECT_EQ(textOf(row, QStringLiteral("PoolCounts")), QStringLiteral("2 confirmed faces across 1 memory"));
    }
}

TEST_F(PeopleSheetViewTest, ManyPeopleAreMadeTopFirstOverSeveralTurnsOfTheEventLoop)
{
    peopleWithTwelveSuggestions(40);
    open();
    QStringList everyone;
    // The expected order comes from the same summaries the other tests check, so this test is only
    // about the order in which cards are made.
    for (const VeskPersonPoolSummary &person : PeopleSummaries::personPoolSummaries(store->parts().faces.contents()))
        everyone << person.name;
    ASSERT_EQ(everyone.size(), 40);
    // openSheet() is not used here, as it would settle the sheet and every card would be there
    // before the first look.
    sheet = std::make_unique<VeskFaceClusterInspector>(*store);
    sheet->show();
    // The cards made so far, in their order on the sheet.
    const auto made = [this] {
        QStringList names;
        QWidget *first = sheet->findChild<QWidget *>(QStringLiteral("PoolCard"));
        // Reads the layout that holds the cards instead of their positions, which may not be
        // worked out yet while cards are still being added.
        QLayout *cards = first ? first->parentWidget()->layout() : nullptr;
        for (int i = 0; cards && i < cards->count(); ++i)
            if (QWidget *card = cards->itemAt(i)->widget())
                names << textOf(card, QStringLiteral("PoolName"));
        return names;
    };

    // Far more than one turn's work: the sheet answers before every card is made.
    EXPECT_TRUE(sheet->isBuildingCards());
    for (int turn = 0; turn < 1000; ++turn) {
        const QStringList sofar = made();
        ASSERT_FALSE(sofar.isEmpty());
        // What exists must be the beginning of the full list after each turn: no card may be
        // skipped, come early or be put in above another.
        ASSERT_EQ(sofar, everyone.mid(0, sofar.size())) << "after turn " << turn;
        if (!sheet->isBuildingCards())
            break;
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(sheet->isBuildingCards());
    settle();
    EXPECT_EQ(cardNames(), everyone);
    // The last card must be complete with its 12 rows, not just present.
    EXPECT_EQ(shown(QStringLiteral("SuggestionRow"), card(QStringLiteral("Person 39"))).size(), 12);
}

TEST_F(PeopleSheetViewTest, CardsAlreadyMadeStayWhereTheyAreWhileLaterOnesAreMade)
{
    peopleWithTwelveSuggestions(16);
    open();
    sheet = std::make_unique<VeskFaceClusterInspector>(*store);
    sheet->show();
    QScrollBar *bar = sheet->findChild<QScrollArea *>(QStringLiteral("PeopleScrollArea"))->verticalScrollBar();

    // Once the scroll bar shows and a card has all its rows and its full height, each later turn
    // finds it as it was.
    QHash<QWidget *, QRect> complete;
    // Counts the comparisons made, so that the test cannot pass merely because no card was ever
    // complete while others were still being built.
    int checked = 0;
    for (int turn = 0; turn < 1000 && sheet->isBuildingCards(); ++turn) {
        QCoreApplication::processEvents();
        for (auto it = complete.cbegin(); it != complete.cend(); ++it, ++checked)
            ASSERT_EQ(it.key()->geometry(), it.value()) << "after turn " << turn;
        // Until there is something to scroll, the bar takes no room; when it appears the cards get
        // narrower, so geometries noted earlier would not hold.
        if (bar->maximum() == 0)
            continue;
        // A card is noted only when its 12 rows are there and its height has reached the size
        // hint; before that it may still grow.
        for (QWidget *card : sheet->findChildren<QWidget *>(QStringLiteral("PoolCard")))
            if (!complete.contains(card) && shown(QStringLiteral("SuggestionRow"), card).size() == 12
                && card->height() == card->sizeHint().height())
                complete.insert(card, card->geometry());
    }
    EXPECT_FALSE(sheet->isBuildingCards());
    EXPECT_GT(checked, 0);
    // Each card is exactly as tall as it asks to be, 12 apart.
    settle();
    const QList<QWidget *> cards = shown(QStringLiteral("PoolCard"));
    ASSERT_EQ(cards.size(), 16);
    for (qsizetype i = 0; i < cards.size(); ++i) {
        EXPECT_EQ(cards.at(i)->height(), cards.at(i)->sizeHint().height()) << i;
        // bottom() is one less than the edge, so a card at y 0 with height 100 has bottom 99, and
        // the next must start at 112.
        if (i > 0)
            EXPECT_EQ(cards.at(i)->y(), cards.at(i - 1)->geometry().bottom() + 1 + 12) << i;
    }
}

TEST_F(PeopleSheetViewTest, CropsArriveInPlaceOfThePlaceholderAndChangesKeepTheScrollPosition)
{
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/group.png");
    ASSERT_TRUE(picture.save(path, "PNG"));
    const QUuid withPicture = face(memory(path), std::nullopt, {}); // suggested to no one
    QVector<QUuid> pools;
    for (int i = 0; i < 12; ++i) {
        pools.append(pool(QStringLiteral("Person %1").arg(i, 2, 10, QLatin1Char('0'))));
        person(pools.last(), 1, 1);
        face(memory(), std::nullopt, printAt(0.8)); // a suggestion for every pool
    }
    open();
    sheet = std::make_unique<VeskFaceClusterInspector>(*store);
    VeskFaceClusterInspector &s = *sheet;
    // Checked between building and showing the sheet: asking for a crop must not cut it on the
    // spot.
    EXPECT_FALSE(store->parts().faces.previews().contains(withPicture)); // never cut on the GUI thread
    s.show();
    settle();

    QWidget *cell = nullptr;
    for (QWidget *candidate : shown(QStringLiteral("UnassignedFaceCell")))
        if (candidate->property("faceID").toUuid() == withPicture)
            cell = candidate;
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->findChild<QWidget *>(QStringLiteral("FaceThumbnail"))->size(), QSize(92, 92));
    // Waiting finishes the background work; the turns after it let the sheet take in the result.
    store->people().waitForFaceImages();
    settle();
    EXPECT_TRUE(store->parts().faces.previews().contains(withPicture));
    EXPECT_EQ(s.scaledCrop(withPicture, 92).size(), QSize(92, 92));
    // A face without a crop gives a null image, which is what leaves the placeholder in place.
    EXPECT_TRUE(s.scaledCrop(QUuid::createUuid(), 92).isNull());

    QScrollBar *bar = s.findChild<QScrollArea *>(QStringLiteral("PeopleScrollArea"))->verticalScrollBar();
    // There must be room to scroll past 200, or the check of the position below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 200);
    bar->setValue(200);
    // The pointer is kept to see whether the very same widget survives the change; comparing names
    // would not notice a rebuilt card.
    QWidget *lastCard = card(QStringLiteral("Person 11"));
    // A change made elsewhere: the counts follow, untouched cards stay, and the view stays where it was.
    store->people().confirmFace(withPicture, pools.first());
    settle();
    EXPECT_EQ(bar->value(), 200);
    EXPECT_EQ(card(QStringLiteral("Person 11")), lastCard);
    EXPECT_EQ(textOf(card(QStringLiteral("Person 00")), QStringLiteral("PoolCounts")),
              QStringLiteral("2 confirmed faces across 2 memories"));
    // Twelve people with one confirmed face each, plus the face just confirmed.
    EXPECT_EQ(counts().at(1), QStringLiteral("13"));
}

} // namespace
