/*
 * Checks how a received report looks before it is edited: the preview with its fields, attachment
 * rows and link to the editor, and the card drawn for it in a list. The preview tests store a
 * report, show a preview of fixed size and compare its texts and the paths it asks to open. The
 * card tests need no widget, since the card's texts, colours and geometry come from static
 * functions and it paints into an image. Pictures load in the background and rows are made by
 * scrolling, so those tests wait or settle events first.
 */
#include "FieldReportViewFixtures.h"
#include "ui/NolvarisButton.h"
#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "fieldreports/views/FieldReportThumbnail.h"
#include "fieldreports/views/NolvarisFieldReportEditor.h"
#include "fieldreports/views/NolvarisIncomingFieldReportCard.h"
#include "fieldreports/views/NolvarisIncomingFieldReportPreview.h"
#include "platform/UserDefaults.h"
#include "support/LinkOpenRecorder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>

using namespace FieldReportViewFixtures;

namespace {

// Waits for background work after a test, as thumbnails may still be loading when its preview is
// destroyed.
class IncomingPreview : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    void TearDown() override
    {
        TestEnvironment::waitForBackgroundWork();
        settleEvents();
    }
    std::unique_ptr<NolvarisIncomingFieldReportPreview> make(const NolvarisReceivedFieldReport &report)
    {
        // Opened and revealed paths go to the fixture's lists instead of the desktop. The size of
        // 360 by 800 is fixed because it decides how many attachment rows come into view.
        auto preview = std::make_unique<NolvarisIncomingFieldReportPreview>(report, 0, UserDefaults::standard());
        preview->setFileActions([this](const QString &path) { opened << path; },
                                [this](const QString &path) { revealed << path; });
        preview->resize(360, 800);
        preview->show();
        return preview;
    }
    // Gives only the names, in the order shown, so one comparison covers both which fields appear
    // and how they are ordered.
    static QStringList fieldNames(const NolvarisIncomingFieldReportPreview &preview)
    {
        QStringList names;
        for (const auto &field : preview.shownFields())
            names << field.first;
        return names;
    }
    static QStringList labelTexts(const QWidget &widget)
    {
        QStringList texts;
        for (const QLabel *label : widget.findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }

    QStringList opened;
    QStringList revealed;
};

TEST_F(IncomingPreview, FieldsShowOnlyWhenTheirTextIsNotEmpty)
{
    NolvarisReceivedFieldReport report = storedReport({});
    const struct
    {
        QString client, location, notes;
        QStringList shown;
    } cases[] = {
        {"", "", "", {"Report Date"}},
        {"Acme", "", "Line one\nLine two", {"Client / Project", "Report Date", "Notes"}},
        {" ", "\n", "", {"Client / Project", "Location", "Report Date"}},
    };
    for (const auto &c : cases) {
        report.clientProject = c.client;
        report.location = c.location;
        report.notes = c.notes;
        auto preview = make(report);
        EXPECT_EQ(fieldNames(*preview), c.shown);
        const QStringList labels = labelTexts(*preview);
        EXPECT_TRUE(labels.contains("REPORT DATE")) << "names in capitals";
        // Notes come last whenever they are present, and their line break is kept.
        if (!c.notes.isEmpty())
            EXPECT_EQ(preview->shownFields().last().second, "Line one\nLine two");
        EXPECT_EQ(preview->attachmentsHeading()->text(), "Attachments (0)");
        EXPECT_TRUE(preview->attachmentRows().isEmpty());
        EXPECT_TRUE(labels.contains("Original report and attachments are preserved. PDF preparation comes next."));
    }
}

TEST_F(IncomingPreview, AttachmentRowsOpenTheirOwnFilesAndOnlyPicturesShowAsPictures)
{
    NolvarisReceivedFieldReport report = storedReport({"photo.png", "memo.txt", "second.txt"});
    // Two attachments now share one original name while their stored files differ. Opening by the
    // shown name would give the same file twice; the test expects memo.txt and then second.txt.
    report.attachments[2].originalName = report.attachments[1].originalName;
    auto preview = make(report);
    EXPECT_EQ(preview->attachmentsHeading()->text(), "Attachments (3)");
    // A thumbnail that is still loading may not show its picture yet, so the kinds are compared
    // only after loading has ended for all of them.
    ASSERT_TRUE(waitUntil([&] {
        for (const FieldReportThumbnail *thumbnail : preview->thumbnails())
            if (thumbnail->isLoading())
                return false;
        return true;
    }));
    EXPECT_TRUE(preview->thumbnails()[0]->showsPicture());
    EXPECT_FALSE(preview->thumbnails()[1]->showsPicture());
    EXPECT_EQ(preview->attachmentRows()[1]->toolTip(), "Open original attachment");
    preview->attachmentRows()[1]->click();
    preview->attachmentRows()[2]->click();
    const QString attachments = QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments/";
    EXPECT_EQ(opened, QStringList({attachments + "memo.txt", attachments + "second.txt"}));
    preview->revealButton()->click();
    EXPECT_EQ(revealed, QStringList{QDir::cleanPath(report.folderURL.toLocalFile())});
    EXPECT_EQ(preview->revealButton()->text(), "Show Report in File Manager");
}

TEST_F(IncomingPreview, ADesktopEntryFromThePhoneIsShownNotRun)
{
    NolvarisReceivedFieldReport report = storedReport({"x.desktop", "site.png"});
    FieldReportFixtures::writeFile(QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments/x.desktop",
                                   "[Desktop Entry]\nType=Application\nExec=touch /tmp/ran\n");
    LinkOpenRecorder recorder({"file"});
    // This preview is built without make, because the recording actions would replace the built-in
    // way of opening files that is tested here.
    NolvarisIncomingFieldReportPreview preview(report, 0, UserDefaults::standard());
    const QString attachments = QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments";
    // A desktop entry could start a program if it were opened, so the folder around it is shown
    // instead. The picture beside it is opened as a file, which shows that the caution depends on
    // the kind of file.
    preview.openAttachment(report.attachments[0]);
    preview.openAttachment(report.attachments[1]);
    // Without a file manager on the session bus the folder that holds it opens instead.
    ASSERT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(attachments));
    EXPECT_EQ(recorder.opened[1], QUrl::fromLocalFile(attachments + "/site.png"));
}

TEST_F(IncomingPreview, TheEditorChangesOnlyTheTitleThePreviewShows)
{
    const NolvarisReceivedFieldReport report = storedReport({"photo.png"});
    auto preview = make(report);
    EXPECT_EQ(preview->shownTitle(), "Site A");
    preview->editButton()->click();
    NolvarisFieldReportEditor *editor = preview->editor();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->statusLabel()->text(), "Changes are saved automatically");
    EXPECT_FALSE(QFileInfo::exists(NolvarisReportWorkingDraft::workingFileURL(report))) << "opening writes nothing";
    // Selecting everything first makes the typed text replace the old title instead of being added
    // to it.
    editor->titleField()->selectAll();
    typeInto(editor->titleField(), "Renamed in the sheet");
    editor->locationField()->selectAll();
    typeInto(editor->locationField(), "Elsewhere");
    editor->doneButton()->click();
    settleEvents();
    // The preview gives up its pointer to the editor once the sheet has closed, so the pointer
    // taken above must not be used from here on.
    EXPECT_FALSE(preview->editor());
    EXPECT_EQ(preview->shownTitle(), "Renamed in the sheet");
    // Index 1 is the location because the client field before it is not empty. It still reads
    // "North yard": the preview takes its title from the working copy and its fields from the
    // received report.
    EXPECT_EQ(preview->shownFields()[1], qMakePair(QString("Location"), QString("North yard")));
}

TEST(IncomingCard, CountTextsAndLooks)
{
    const struct
    {
        // Only a count of 1 takes the singular; zero is plural.
        qsizetype count;
        const char *text;
    } counts[] = {{0, "0 attachments"}, {1, "1 attachment"}, {2, "2 attachments"}, {12, "12 attachments"}};
    for (const auto &c : counts)
        EXPECT_EQ(NolvarisIncomingFieldReportCard::attachmentCountText(c.count), c.text);

    const auto selected = NolvarisIncomingFieldReportCard::look(true);
    const auto plain = NolvarisIncomingFieldReportCard::look(false);
    EXPECT_EQ(std::tuple(selected.fillOpacity, selected.outlineOpacity, selected.outlineWidth),
              std::tuple(0.17, 0.65, 1.5));
    EXPECT_EQ(std::tuple(plain.fillOpacity, plain.outlineOpacity, plain.outlineWidth), std::tuple(0.055, 0.18, 1.0));
}

TEST(IncomingCard, TheTileIs176HighAndTintedByItsSelection)
{
    // This test has no fixture, so it clears the folders itself before storedReport writes into
    // them.
    TestEnvironment::resetFolders();
    const NolvarisReceivedFieldReport report = storedReport({"a.txt"});
    const NolvarisTheme theme = NolvarisTheme::forScheme(true);
    // The cell is 188 high and the tile 176, which leaves 12 to share: 6 above, where the tile
    // starts, and 6 below.
    const QRectF cell(0, 0, 200, 188);
    EXPECT_EQ(NolvarisIncomingFieldReportCard::tileRect(cell), QRectF(0, 6, 200, 176));
    // Paints one card on a transparent image, so the alpha read back comes from the card alone.
    // Row 2 lies above the tile's top at 6 and must stay clear, while (100, 80) lies inside the
    // tile. The painter is ended before the pixels are read.
    const auto fillAlpha = [&](bool selected) {
        QImage image(200, 188, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        NolvarisIncomingFieldReportCard::paint(painter, cell, report, selected, theme, 1.0);
        painter.end();
        EXPECT_EQ(qAlpha(image.pixel(100, 2)), 0) << "nothing above the tile";
        return qAlpha(image.pixel(100, 80)) / 255.0;
    };
    // Alpha is stored in 8 bits, so the opacity comes back rounded: 0.17 * 255 is about 43, and 43
    // / 255 is 0.169. The margin of 0.01 allows for that.
    EXPECT_NEAR(fillAlpha(true), 0.17, 0.01);
    EXPECT_NEAR(fillAlpha(false), 0.055, 0.01);
}

} // namespace

namespace {

// A null entry stands for an attachment whose row is not made at present, so the list's size is
// the number of attachments and this count is the number of widgets.
int madeRows(const QVector<QAbstractButton *> &rows)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const QAbstractButton *row) { return row != nullptr; }));
}

} // namespace

// A report of many attachments makes a row only as it comes into view and lets go of rows far from it: the
// preview of a report of thousands costs what a screenful does.
TEST_F(IncomingPreview, AttachmentRowsAreMadeAsTheyComeIntoView)
{
    QStringList names;
    for (int i = 0; i < 400; ++i)
        names << QStringLiteral("note-%1.txt").arg(i);
    NolvarisReceivedFieldReport report = storedReport(names);
    auto preview = make(report);
    settleEvents();
    EXPECT_EQ(preview->attachmentsHeading()->text(), "Attachments (400)");
    ASSERT_EQ(preview->attachmentRows().size(), 400);
    ASSERT_EQ(preview->thumbnails().size(), 400);
    ASSERT_TRUE(preview->attachmentRows().first());
    EXPECT_LT(madeRows(preview->attachmentRows()), 80) << "a screenful and a little more";
    EXPECT_FALSE(preview->attachmentRows().last());
    // The first row's top is noted now, because the row is gone after the scroll and could no
    // longer be asked.
    const int top = preview->attachmentRows().first()->geometry().top();

    // Scrolled to the end: the last rows are made where a row of the column would stand, the first let go of.
    preview->verticalScrollBar()->setValue(preview->verticalScrollBar()->maximum());
    settleEvents();
    QAbstractButton *last = preview->attachmentRows().last();
    ASSERT_TRUE(last);
    EXPECT_FALSE(preview->attachmentRows().first());
    EXPECT_LT(madeRows(preview->attachmentRows()), 160);
    // A row's place must not depend on which rows are made. With rows 85 high the pitch would be
    // 100, and the last row would start 399 * 100 = 39900 below the first. A gap left out for the
    // unmade rows would shift it.
    const int pitch = last->height() + 15;
    EXPECT_EQ(last->geometry().top(), top + 399 * pitch);
    EXPECT_TRUE(last->isVisible());
    last->click();
    EXPECT_EQ(opened, QStringList{QDir::cleanPath(report.folderURL.toLocalFile()) + "/Attachments/note-399.txt"});
    EXPECT_EQ(last->accessibleName(), "Original note-399.txt");
    // The closing line still follows the last row.
    EXPECT_GT(preview->revealButton()->mapTo(preview->widget(), QPoint()).y(),
              last->mapTo(preview->widget(), QPoint(0, last->height())).y());
}
