/*
 * Runs the image editor with a small picture and a save callback supplied by each test, and reads
 * the result from its settings, texts and named child widgets. Settings are changed through the
 * buttons or set directly. The edited size is worked out after the editor opens, so tests wait for
 * it before they read it. A save likewise ends only when the future returned by the callback has
 * finished.
 */
#include "editing/views/VeskImageEditor.h"
#include "EditedPictureItem.h"
#include "support/TestEnvironment.h"
#include "ui/SlimScrollBars.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QLabel>
#include <QMessageBox>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>


TEST(VeskImageEditor, OpensNeutralAndTurnsAsTheButtonsSay)
{
    VeskImageEditor editor(editedPictureItem(),
                           [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    EXPECT_GE(editor.minimumWidth(), 920);
    EXPECT_FALSE(editor.findChild<QAbstractButton *>(QStringLiteral("ResetCropButton"))->isEnabled());
    EXPECT_FALSE(editor.findChild<QAbstractButton *>(QStringLiteral("MarkupButton"))->isEnabled());
    QStringList values;
    // The labels come in the order of the child widgets, so the list also fixes the order of the
    // three adjustments: the neutral value is 0 for the first and 1 for the others.
    for (QLabel *label : editor.findChildren<QLabel *>(QStringLiteral("AdjustmentValue")))
        values.append(label->text());
    EXPECT_EQ(values, (QStringList{QStringLiteral("0.00"), QStringLiteral("1.00"), QStringLiteral("1.00")}));
    EXPECT_FALSE(editor.findChild<QAbstractButton *>(QStringLiteral("FlipToggle"))->icon().isNull());
    editor.waitForEditedSize();
    EXPECT_NE(editor.editedFileSizeText(), QString(QChar(0x2014)));

    editor.findChild<QAbstractButton *>(QStringLiteral("TurnRightButton"))->click();
    // Quarter turns count counterclockwise and wrap at four: one turn right from 0 gives 3, and
    // two turns left from there give 5, which is 1.
    EXPECT_EQ(editor.settings().quarterTurns, 3); // clockwise as seen
    editor.findChild<QAbstractButton *>(QStringLiteral("TurnLeftButton"))->click();
    editor.findChild<QAbstractButton *>(QStringLiteral("TurnLeftButton"))->click();
    EXPECT_EQ(editor.settings().quarterTurns, 1);
    editor.waitForEditedSize();
}

TEST(VeskImageEditor, AFailedSaveKeepsTheSheetAndItsEdits)
{
    QString extension;
    // The save answers later, as the store's does once the file is written.
    QPromise<bool> answer;
    VeskImageEditor editor(editedPictureItem(), [&](const QByteArray &, const QString &ext) {
        extension = ext;
        // The future is handed out without a result, which keeps the editor in its saving state
        // until the test answers.
        answer.start();
        return answer.future();
    });
    editing::ImageEditSettings settings;
    settings.cropTop = 0.25;
    editor.setSettings(settings);
    EXPECT_TRUE(editor.findChild<QAbstractButton *>(QStringLiteral("ResetCropButton"))->isEnabled());
    editor.saveEditedVersion();
    EXPECT_EQ(extension, QStringLiteral("png"));
    EXPECT_TRUE(editor.isSaving());
    EXPECT_FALSE(editor.findChild<QAbstractButton *>(QStringLiteral("SaveEditedVersionButton"))->isEnabled())
        << "one save at a time";
    answer.addResult(false);
    // The result alone does not finish the future. The editor may handle the end later, so the
    // test waits instead of checking at once.
    answer.finish();
    ASSERT_TRUE(waitUntil([&] { return !editor.isSaving(); }));
    EXPECT_EQ(editor.saveError(), QStringLiteral("NOLVARIS could not save the edited version."));
    EXPECT_EQ(editor.settings(), settings);
    EXPECT_FALSE(editor.isSaving());
    EXPECT_TRUE(editor.findChild<QAbstractButton *>(QStringLiteral("SaveEditedVersionButton"))->isEnabled());
    // Dismissing the alert is what clears the error. Until then it stays readable.
    editor.findChild<QMessageBox *>(QStringLiteral("SaveErrorAlert"))->accept();
    EXPECT_EQ(editor.saveError(), std::nullopt);
    editor.waitForEditedSize();
}

TEST(VeskImageEditor, AMemoryWithoutAFileCannotBeSaved)
{
    // No file path is set, so there is no source to measure or to encode, and both sizes show the
    // dash.
    VeskItem item;
    item.id = QUuid::createUuid();
    item.kind = VeskKind::image;
    VeskImageEditor editor(item, [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    EXPECT_FALSE(editor.findChild<QAbstractButton *>(QStringLiteral("SaveEditedVersionButton"))->isEnabled());
    EXPECT_EQ(editor.sourceFileSizeText(), QString(QChar(0x2014)));
    EXPECT_EQ(editor.editedFileSizeText(), QString(QChar(0x2014)));
    // Calls the save directly, past the disabled button. The callback would answer true, so the
    // error must arise before it is asked.
    editor.saveEditedVersion();
    EXPECT_EQ(editor.saveError(), QStringLiteral("NOLVARIS could not create the edited image file."));
}

// The sheet opens with the whole inspector in view where the screen is tall enough, never taller than the
// screen, and "—" for the edited size until it is worked out.
TEST(VeskImageEditor, OpensWithTheWholeInspectorInViewAndADashForTheEditedSize)
{
    VeskImageEditor editor(editedPictureItem(), [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    EXPECT_EQ(editor.findChild<QLabel *>(QStringLiteral("EditedSize"))->text(), QString(QChar(0x2014)));

    const QRect fullHD(0, 0, 1920, 1080 - 32); // less a desktop panel
    editor.resize(editor.openingSize(fullHD));
    editor.show();
    // Lets the pending show and layout events run, since the scroll range and widget positions
    // below depend on them.
    QCoreApplication::processEvents();
    auto *inspector = editor.findChild<QScrollArea *>(QStringLiteral("ImageEditorInspector"));
    ASSERT_TRUE(inspector);
    // A maximum of 0 means there is nothing to scroll.
    EXPECT_EQ(inspector->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(SlimScrollBars::isSlim(inspector->verticalScrollBar())) << "the program's slim bar, not a classic one";
    for (const char *name : {"ResetAllButton", "InspectorNote"}) {
        QWidget *widget = editor.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(widget) << name;
        // Maps the widget into the viewport's coordinates, so that contains() tests whether all of
        // it is visible.
        const QRect shown(widget->mapTo(inspector->viewport(), QPoint()), widget->size());
        EXPECT_TRUE(inspector->viewport()->rect().contains(shown)) << name;
    }
    // On low screens the height must fit the screen, yet it does not go below 620, nor the width
    // below 920. The inspector may scroll there.
    for (const QRect &small : {QRect(0, 0, 1366, 768), QRect(0, 0, 1280, 700)}) {
        const QSize opening = editor.openingSize(small);
        EXPECT_LE(opening.height(), small.height()) << small.height();
        EXPECT_GE(opening.height(), 620);
        EXPECT_GE(opening.width(), 920);
    }
    editor.waitForEditedSize();
    EXPECT_NE(editor.findChild<QLabel *>(QStringLiteral("EditedSize"))->text(), QString(QChar(0x2014)));
}

// Return in the sheet belongs to no button: it resets no adjustment.
TEST(VeskImageEditor, ReturnResetsNoAdjustment)
{
    VeskImageEditor editor(editedPictureItem(), [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    editing::ImageEditSettings settings;
    // A value away from neutral, so that a reset set off by the key would change the settings.
    settings.brightness = 0.3;
    editor.setSettings(settings);
    editor.show();
    QSlider *slider = editor.findChild<QSlider *>(QStringLiteral("AdjustmentSlider"));
    slider->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Qt passes a key press that the slider ignores on to its parents, so this also covers how the
    // sheet itself treats Return.
    QApplication::sendEvent(slider, &press);
    EXPECT_EQ(editor.settings(), settings);
    EXPECT_TRUE(editor.isVisible());
    editor.waitForEditedSize();
}

// Escape closes nothing: the edit stays until "Cancel" or a save.
TEST(VeskImageEditor, EscapeKeepsTheSheetAndItsEdit)
{
    VeskImageEditor editor(editedPictureItem(), [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    editor.show();
    editor.findChild<QAbstractButton *>(QStringLiteral("TurnRightButton"))->click();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Goes straight to the sheet, whatever has the focus. The turn made before it must survive as
    // well, so both visibility and settings are checked.
    QApplication::sendEvent(&editor, &press);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.settings().quarterTurns, 3);
    editor.waitForEditedSize();
}
