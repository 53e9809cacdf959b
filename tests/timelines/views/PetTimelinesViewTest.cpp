/*
 * Runs the pet timeline window against a small library held by the fixture, and checks what it
 * shows together with what it writes to the standard defaults. The window reads the photos through
 * a callback, while pets are stored as JSON under one key, which tests either fill before opening
 * the window or read back after an action. A pet keeps a set of photo ids, so the stored set and
 * the photos shown can differ when an id has no photo in the library. The last test calls the
 * chooser's search directly, without opening it.
 */
#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "platform/UserDefaults.h"
#include "ui/PaletteWidgets.h"
#include "support/TestEnvironment.h"
#include "timelines/NolvarisPet.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/NolvarisPetTimelineView.h"
#include "timelines/views/PetPhotoChooser.h"
#include "timelines/views/TimelinePhotoGrid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

const QDateTime kPetBase(QDate(2021, 1, 1), QTime(12, 0));

// The path names a file that is never created, as only its presence counts here. It contains
// "missing-", which the search test uses to show that paths are not searched. A larger day means a
// newer photo.
VeskItem petLibraryPhoto(const QString &title, int day, const QString &note = QString())
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.note = note;
    item.kind = VeskKind::image;
    item.filePath = TestEnvironment::tempDir() + QStringLiteral("/missing-%1.jpg").arg(uuidText(item.id));
    item.createdAt = kPetBase.addDays(day);
    return item;
}

struct PetWindowFixture : ::testing::Test
{
    QVector<VeskItem> items;
    // The date reader finds nothing for any path, so the order of the photos rests on createdAt
    // alone.
    VeskTimelineMediaCache cache{[](const QString &) { return std::optional<QDateTime>(); }};

    std::unique_ptr<NolvarisPetTimelineView> open()
    {
        NolvarisPetTimelineView::Services services;
        services.items = [this] { return items; };
        services.defaults = &UserDefaults::standard();
        services.cache = &cache;
        auto view = std::make_unique<NolvarisPetTimelineView>(std::move(services));
        view->show();
        return view;
    }

    // Reads the defaults and not the window, so it shows what was really saved. A missing key and
    // data that does not decode both give an empty list; a test that must tell them apart checks
    // the key itself.
    static QVector<NolvarisPet> stored()
    {
        const std::optional<QByteArray> data = UserDefaults::standard().data(timelines::petsKey);
        return data ? timelines::decodePets(*data).value_or(QVector<NolvarisPet>()) : QVector<NolvarisPet>();
    }

    // Goes through the whole prompt as a user would. A failed ASSERT returns from this helper
    // only, and the calling test carries on.
    static void name(NolvarisPetTimelineView &view, const QString &typed, bool create)
    {
        view.addButton()->click();
        ASSERT_TRUE(view.namePrompt());
        auto *field = view.namePrompt()->findChild<QLineEdit *>(QStringLiteral("PetNameField"));
        ASSERT_TRUE(field);
        // Every opening starts blank, so a name typed and then cancelled must not come back.
        EXPECT_TRUE(field->text().isEmpty());
        field->setText(typed);
        view.namePrompt()->findChild<NolvarisButton *>(create ? QStringLiteral("CreateButton") : QStringLiteral("CancelButton"))->click();
        settleEvents();
    }
};

TEST_F(PetWindowFixture, CreatingRemovingAndTheSelection)
{
    auto view = open();
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Pet Timelines"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("Create a pet to get started."));
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Your Pets"));
    EXPECT_FALSE(view->chooseButton()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->removeButton()->isVisibleTo(view.get()));

    name(*view, QStringLiteral("  "), true);
    name(*view, QStringLiteral("Ghost"), false);
    // Neither a name of spaces nor a cancelled one may write, so the key does not even exist yet.
    EXPECT_FALSE(UserDefaults::standard().contains(timelines::petsKey));

    name(*view, QStringLiteral("  Rex "), true);
    // Parsed as plain JSON and not through decodePets(), which pins the stored format itself: a
    // change made to both encoder and decoder would still be noticed.
    const QJsonArray written = QJsonDocument::fromJson(*UserDefaults::standard().data(timelines::petsKey)).array();
    ASSERT_EQ(written.size(), 1);
    const QJsonObject rex = written.at(0).toObject();
    // QJsonObject returns its keys sorted, so this order says nothing about the order of writing.
    EXPECT_EQ(rex.keys(), (QStringList{"id", "name", "photoIDs"}));
    EXPECT_EQ(rex.value("name").toString(), QStringLiteral("Rex"));
    EXPECT_EQ(rex.value("photoIDs").toArray().size(), 0);
    // Parsing the id and writing it again must give the same text, so the stored form is the one
    // uuidText() produces.
    EXPECT_EQ(uuidText(*parseUuid(rex.value("id").toString())), rex.value("id").toString());
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Rex"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 confirmed photos \u00b7 Oldest to newest"));
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("No Photos Yet"));
    EXPECT_TRUE(view->chooseButton()->isVisibleTo(view.get()));

    name(*view, QStringLiteral("Mia"), true);
    // A name may be used twice; the pets are told apart by id. Each new pet goes to the end and is
    // selected, here row 2.
    name(*view, QStringLiteral("Rex"), true);
    ASSERT_EQ(view->sidebar()->count(), 3);
    EXPECT_TRUE(view->sidebar()->item(2)->isSelected());

    // Cancelling the confirmation keeps the pet; confirming removes it and selects the first.
    view->sidebar()->item(1)->setSelected(true);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Mia"));
    EXPECT_TRUE(view->removeButton()->isDestructive()) << "reads in red";
    view->removeButton()->click();
    ASSERT_TRUE(view->removalConfirmation());
    EXPECT_EQ(view->removalConfirmation()->informativeText(), QStringLiteral("The pet\u2019s photos remain safely in NOLVARIS."));
    // Found by their text, because the order of a message box's buttons depends on the platform.
    for (QAbstractButton *button : view->removalConfirmation()->buttons())
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    settleEvents();
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Mia"));
    view->removeButton()->click();
    for (QAbstractButton *button : view->removalConfirmation()->buttons())
        if (button->text() == QStringLiteral("Remove Timeline")) {
            EXPECT_EQ(button->palette().color(QPalette::ButtonText), NolvarisTheme::of(button).destructive);
            button->click();
        }
    settleEvents();
    const QVector<NolvarisPet> left = stored();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].name, QStringLiteral("Rex"));
    EXPECT_EQ(left[1].name, QStringLiteral("Rex"));
    // With Mia gone both names are equal, so only the ids prove that two separate pets are left.
    EXPECT_NE(left[0].id, left[1].id);
    EXPECT_TRUE(view->sidebar()->item(0)->isSelected());

    // Reopened: the first pet again.
    view.reset();
    view = open();
    EXPECT_EQ(view->pets().selectedID, left[0].id);
}

TEST_F(PetWindowFixture, TheSidebarCountsTheSetAndTheHeaderTheShownPhotos)
{
    for (int i = 0; i < 3; ++i)
        items.append(petLibraryPhoto(QStringLiteral("Photo %1").arg(i), 3 - i));
    NolvarisPet pet{QUuid::createUuid(), QStringLiteral("Rex"), {}};
    for (const VeskItem &item : items)
        pet.photoIDs.insert(item.id);
    // These two ids match no item. The sidebar counts the whole set, 3 + 2 = 5, while the header
    // and the grid count the 3 photos that can be shown.
    pet.photoIDs.insert(QUuid::createUuid()); // deleted from the library
    pet.photoIDs.insert(QUuid::createUuid());
    // Stored before the window opens, as the window takes its pets from the defaults.
    UserDefaults::standard().setData(timelines::petsKey, timelines::encodePets({pet}));

    auto view = open();
    EXPECT_EQ(view->sidebar()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("5"));
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("3 confirmed photos \u00b7 Oldest to newest"));
    EXPECT_EQ(view->grid()->count(), 3);
    // Oldest first.
    EXPECT_EQ(view->shownPhotos().first().title, QStringLiteral("Photo 2"));

    // A cell's "Remove from Timeline" takes it off; elsewhere in the cell a click does nothing.
    view->resize(1000, 700);
    settleEvents();
    const QRectF cell = view->grid()->cellRect(0);
    Q_EMIT view->grid()->cellClicked(0, QPointF(20, 20));
    EXPECT_EQ(view->grid()->count(), 3);
    // The click position is relative to the cell, as is the button's rectangle, which is computed
    // from the cell's size alone.
    Q_EMIT view->grid()->cellClicked(0, NolvarisPetTimelineView::removeButtonRect(cell.size()).center());
    EXPECT_EQ(view->grid()->count(), 2);
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("2 confirmed photos \u00b7 Oldest to newest"));
    // Only the clicked photo's id leaves the set: 5 becomes 4 and 3 becomes 2, and the two ids
    // without a photo stay stored.
    EXPECT_EQ(view->sidebar()->item(0)->data(Qt::UserRole + 1).toString(), QStringLiteral("4"));
}

TEST_F(PetWindowFixture, TheChooserTogglesAndSavesEveryClick)
{
    items = {petLibraryPhoto(QStringLiteral("Beach"), 2), petLibraryPhoto(QStringLiteral("Park"), 1)};
    auto view = open();
    name(*view, QStringLiteral("Rex"), true);
    view->chooseButton()->click();
    timelines::PetPhotoChooser *chooser = view->photoChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->titleLabel()->text(), QStringLiteral("Photos of Rex"));
    EXPECT_EQ(chooser->size(), QSize(850, 660));
    ASSERT_EQ(chooser->candidates().size(), 2);

    const QUuid beach = items[0].id;
    // Position 0 is Beach, the first item of the library and also the newer of the two.
    chooser->toggle(0);
    // Read from the defaults before Done is pressed, so the click itself has saved and closing the
    // chooser is not what commits it.
    EXPECT_EQ(stored().first().photoIDs, QSet<QUuid>{beach});
    EXPECT_EQ(view->grid()->count(), 1); // the timeline behind follows
    chooser->toggle(0);
    EXPECT_TRUE(stored().first().photoIDs.isEmpty());
    EXPECT_EQ(view->subtitleLabel()->text(), QStringLiteral("0 confirmed photos \u00b7 Oldest to newest"));

    // The search stays with the window from one opening to the next.
    chooser->searchField()->setText(QStringLiteral("park"));
    EXPECT_EQ(chooser->candidates().size(), 1);
    chooser->doneButton()->click();
    settleEvents();
    EXPECT_FALSE(view->photoChooser());
    view->chooseButton()->click();
    // Closing ended the first chooser, so the window is asked for the new one and the old pointer
    // is not used again.
    ASSERT_TRUE(view->photoChooser());
    EXPECT_EQ(view->photoChooser()->searchField()->text(), QStringLiteral("park"));
    EXPECT_EQ(view->photoChooser()->candidates().size(), 1);
}

// The five items differ in one respect each. Two can never be offered, one being no image and the
// other having no file; of the other three, one matches by title, one by note, and one only in
// fields that the search must skip.
TEST_F(PetWindowFixture, TheChooserSearchesTitlesAndNotesOnly)
{
    VeskItem title = petLibraryPhoto(QStringLiteral("Café Rex"), 1);
    VeskItem note = petLibraryPhoto(QStringLiteral("Afternoon"), 2, QStringLiteral("Rex at the CAFE"));
    VeskItem recognised = petLibraryPhoto(QStringLiteral("Scan"), 3);
    // The word is in these two fields only, so finding "Scan" would mean that they are searched.
    recognised.searchableText = QStringLiteral("cafe");
    recognised.text = QStringLiteral("cafe");
    VeskItem notAnImage = petLibraryPhoto(QStringLiteral("cafe notes"), 4);
    notAnImage.kind = VeskKind::text;
    VeskItem noFile = petLibraryPhoto(QStringLiteral("cafe without file"), 5);
    noFile.filePath.reset();
    items = {noFile, notAnImage, recognised, note, title};

    auto view = open();
    struct Case
    {
        QString search;
        QStringList titles;
    };
    // The empty search lists all three eligible photos. Space around the words is dropped, and
    // case and accents are ignored in both directions: "cafe" finds "Café Rex", and "CAFÉ" finds
    // the note "Rex at the CAFE".
    const Case cases[] = {
        {QStringLiteral(""), {"Scan", "Afternoon", "Café Rex"}},
        {QStringLiteral("  cafe \n"), {"Afternoon", "Café Rex"}},
        {QStringLiteral("CAFÉ"), {"Afternoon", "Café Rex"}},
        {QStringLiteral("rex"), {"Afternoon", "Café Rex"}},
        {QStringLiteral("missing-"), {}},
    };
    const QVector<VeskItem> library = view->pets().items();
    for (const Case &c : cases) {
        QStringList found;
        // The results are positions in the list passed in, so they have to be looked up in that
        // same list.
        for (const qsizetype position : NolvarisPetTimelineModel::chooserCandidatePositions(library, c.search))
            found << library.at(position).title;
        EXPECT_EQ(found, c.titles) << c.search.toStdString();
    }
}

} // namespace
