/*
 * Drives a markup editor window with synthetic mouse, key and shortcut input, then checks the
 * elements, button states and callbacks that result. The helpers send events straight to a widget,
 * and the fixture opens an editor over a plain picture and records what its two callbacks receive.
 * Positions in the tests are fractions of the picture, turned into canvas pixels just before each
 * event is sent. One test goes through the surrounding image editor instead, and the last one
 * reads back rendered pixels.
 */
#include "EditedPictureItem.h"
#include "ui/NolvarisButton.h"
#include "editing/views/MarkupCanvas.h"
#include "editing/views/VeskImageEditor.h"
#include "editing/views/VeskMarkupEditor.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QShortcut>
#include <QSlider>
#include <gtest/gtest.h>

namespace {

// Follows Qt's convention for mouse events: a move names no causing button but reports the left
// one as held, while a release names the left button and reports none held. sendEvent delivers
// synchronously, so a test can check the effect on the next line.
void markupMouse(QWidget *widget, QEvent::Type type, QPoint at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void markupClick(QWidget *widget, QPoint at)
{
    markupMouse(widget, QEvent::MouseButtonPress, at);
    markupMouse(widget, QEvent::MouseButtonRelease, at);
}

// The event goes directly to the widget, so it does not matter where the focus is. It also
// bypasses shortcut matching, which is why shortcuts have a helper of their own.
void markupKey(QWidget *widget, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

// For ASCII letters the uppercase code is also the Qt key code: 'i' is sent as key 0x49,
// Qt::Key_I, with the text "i". Other characters may not map to a key this way.
void markupType(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        markupKey(widget, c.toUpper().unicode(), QString(c));
}

// Presses the editor's shortcut for these keys.
void markupShortcut(QWidget *editor, const QKeySequence &keys)
{
    // Emitting the signal skips key matching and the shortcut's enabled state, so only the
    // connected slots decide what happens. The loop does not stop at the first match: two
    // shortcuts with the same keys would both fire.
    bool found = false;
    for (QShortcut *shortcut : editor->findChildren<QShortcut *>())
        if (shortcut->key() == keys) {
            found = true;
            Q_EMIT shortcut->activated();
        }
    EXPECT_TRUE(found) << keys.toString().toStdString();
}

// Dark cyan has no red in it, so the pixel checks for reddish strokes cannot mistake the bare
// picture for markup.
QImage markupTestPicture()
{
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return picture;
}

struct ShownMarkupEditor
{
    // The first callback counts cancellations, the second stores each list of elements handed
    // over, so a test can tell "applied nothing" from "never applied".
    ShownMarkupEditor()
        : editor(markupTestPicture(), [this] { ++cancels; },
                 [this](const QList<VeskMarkupElement> &elements) { done.append(elements); })
    {
        editor.show();
        editor.activateWindow();
        // Keyboard focus needs an active window, and activation may arrive later through the event
        // loop. The wait ends after 50 rounds even if the window never becomes active.
        for (int i = 0; i < 50 && !editor.isActiveWindow(); ++i)
            QApplication::processEvents();
    }

    // Gives null when no button has that name, and the tests use the result without checking, so
    // these names must match the object names set by the editor.
    QAbstractButton *button(const char *name) { return editor.findChild<QAbstractButton *>(QLatin1String(name)); }
    // Maps a fraction of the shown picture to a canvas pixel. With the picture at (10, 20) and 400
    // by 200 in size, {0.5, 0.6} gives (210, 140).
    QPoint at(QPointF unit) const
    {
        const QRectF rect = editor.canvas()->imageRect();
        return QPointF(rect.x() + unit.x() * rect.width(), rect.y() + unit.y() * rect.height()).toPoint();
    }
    // Sends two moves, the first to the midpoint, so the canvas sees a drag in progress before it
    // reaches the end. From {0.2, 0.2} to {0.5, 0.6} the midpoint is {0.35, 0.4}.
    void drag(QPointF from, QPointF to)
    {
        MarkupCanvas *canvas = editor.canvas();
        markupMouse(canvas, QEvent::MouseButtonPress, at(from));
        markupMouse(canvas, QEvent::MouseMove, at((from + to) / 2));
        markupMouse(canvas, QEvent::MouseMove, at(to));
        markupMouse(canvas, QEvent::MouseButtonRelease, at(to));
    }

    // Both records are declared before the editor, so they exist before it is built and outlive
    // it. The callbacks given to the editor write to them through this.
    int cancels = 0;
    QList<QList<VeskMarkupElement>> done;
    VeskMarkupEditor editor;
};

} // namespace

TEST(VeskMarkupEditor, OpensWithTheDefaultsAndFollowsTheHistory)
{
    ShownMarkupEditor shown;
    EXPECT_GE(shown.editor.minimumWidth(), 980);
    EXPECT_GE(shown.editor.minimumHeight(), 680);
    // The lookup returns the base button type, while the tint belongs to NolvarisButton. The cast
    // is unchecked, so the tool buttons have to be of that class.
    EXPECT_TRUE(static_cast<NolvarisButton *>(shown.button("MarkupTool_arrow"))->isTinted());
    EXPECT_FALSE(static_cast<NolvarisButton *>(shown.button("MarkupTool_text"))->isTinted());
    auto *width = shown.editor.findChild<QLabel *>(QStringLiteral("MarkupWidthText"));
    EXPECT_EQ(width->text(), QStringLiteral("5 pt"));
    for (const char *name : {"MarkupUndoButton", "MarkupRedoButton", "MarkupDeleteButton", "MarkupClearButton"})
        EXPECT_FALSE(shown.button(name)->isEnabled()) << name;
    EXPECT_TRUE(shown.button("ApplyMarkupButton")->isEnabled());
    auto *slider = shown.editor.findChild<QSlider *>(QStringLiteral("MarkupWidthSlider"));
    slider->setValue(16);
    EXPECT_EQ(width->text(), QStringLiteral("16 pt"));
    // The slider is left at 2 on purpose: the rectangle drawn next must take this width, not the 5
    // it opened with.
    slider->setValue(2);
    EXPECT_EQ(width->text(), QStringLiteral("2 pt"));

    shown.button("MarkupTool_rectangle")->click();
    shown.drag({0.2, 0.2}, {0.5, 0.6});
    ASSERT_EQ(shown.editor.controller().elements().size(), 1);
    EXPECT_EQ(shown.editor.controller().elements().first().lineWidth, 2);
    EXPECT_TRUE(shown.button("MarkupUndoButton")->isEnabled());
    EXPECT_TRUE(shown.button("MarkupClearButton")->isEnabled());

    markupShortcut(&shown.editor, QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(shown.editor.controller().elements().isEmpty());
    EXPECT_TRUE(shown.button("MarkupRedoButton")->isEnabled());
    markupShortcut(&shown.editor, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    ASSERT_EQ(shown.editor.controller().elements().size(), 1);

    // A press on the rectangle selects it; Backspace deletes it.
    markupClick(shown.editor.canvas(), shown.at({0.35, 0.4}));
    // The click landed on {0.35, 0.4}, the centre of the rectangle dragged from {0.2, 0.2} to
    // {0.5, 0.6}. Delete is enabled by that selection; it was disabled when the editor opened.
    EXPECT_TRUE(shown.button("MarkupDeleteButton")->isEnabled());
    markupShortcut(&shown.editor, QKeySequence(Qt::Key_Backspace));
    EXPECT_TRUE(shown.editor.controller().elements().isEmpty());
    // The deletion must leave one entry on the redo stack, not clear it.
    EXPECT_EQ(shown.editor.controller().redoStack().size(), 1);
}

TEST(VeskMarkupEditor, TypingKeepsItsKeysAndApplyKeepsTheTypedWord)
{
    ShownMarkupEditor shown;
    shown.drag({0.1, 0.1}, {0.3, 0.3}); // an arrow
    shown.button("MarkupTool_text")->click();
    markupClick(shown.editor.canvas(), shown.at({0.6, 0.7}));
    MarkupInlineField *field = shown.editor.canvas()->inlineField();
    ASSERT_TRUE(field->isVisible());
    // Lets pending focus changes arrive before the field is asked whether it has the keyboard.
    QApplication::processEvents();
    EXPECT_TRUE(field->hasFocus());
    markupType(field, QStringLiteral("Hix"));
    markupKey(field, Qt::Key_Backspace);
    // The controller's draft follows the field key by key: "Hix" less one Backspace is "Hi". It is
    // not an element yet.
    EXPECT_EQ(shown.editor.controller().textDraft(), QStringLiteral("Hi"));

    // A press on the arrow selects it and leaves the field open; while the field has the keyboard,
    // Delete and Backspace are the field's own.
    markupClick(shown.editor.canvas(), shown.at({0.2, 0.2}));
    ASSERT_TRUE(shown.editor.controller().selectedElementID().has_value());
    EXPECT_TRUE(field->isVisible());
    shown.editor.canvas()->setFocus(Qt::MouseFocusReason); // what a real press on the canvas does
    QApplication::processEvents();
    // Focus given to the canvas has to return to the open field once events have run; otherwise
    // the next Delete would go to the selected arrow.
    EXPECT_TRUE(field->hasFocus());
    markupShortcut(&shown.editor, QKeySequence(Qt::Key_Delete));
    // The single element is the arrow. It is selected, yet the shortcut leaves it alone because
    // the field has the focus.
    EXPECT_EQ(shown.editor.controller().elements().size(), 1);

    shown.button("ApplyMarkupButton")->click();
    ASSERT_EQ(shown.done.size(), 1);
    // Applying commits the open draft first, so the list holds two elements in drawing order: the
    // arrow, then the text "Hi".
    ASSERT_EQ(shown.done.first().size(), 2);
    EXPECT_EQ(shown.done.first().last().text, QStringLiteral("Hi"));
    EXPECT_EQ(shown.done.first().first().kind, VeskMarkupTool::arrow);
    EXPECT_EQ(shown.cancels, 0);
}

TEST(VeskMarkupEditor, EscapeInTheFieldAddsNothingAndCancelHandsNothingBack)
{
    ShownMarkupEditor shown;
    shown.button("MarkupTool_text")->click();
    markupClick(shown.editor.canvas(), shown.at({0.5, 0.5}));
    MarkupInlineField *field = shown.editor.canvas()->inlineField();
    markupType(field, QStringLiteral("gone"));
    markupKey(field, Qt::Key_Escape);
    // Escape closes the field and discards "gone" without creating an element, and the sheet
    // itself stays open.
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(shown.editor.controller().elements().isEmpty());
    EXPECT_TRUE(shown.editor.isVisible());

    shown.button("MarkupCancelButton")->click();
    EXPECT_EQ(shown.cancels, 1);
    EXPECT_TRUE(shown.done.isEmpty());
    EXPECT_FALSE(shown.editor.isVisible());
}

// Escape is the inline field's alone: a second Escape, or one on the canvas or the sheet, drops nothing.
TEST(VeskMarkupEditor, EscapeOutsideTheFieldKeepsTheSheetAndItsWork)
{
    ShownMarkupEditor shown;
    shown.button("MarkupTool_rectangle")->click();
    shown.drag({0.2, 0.2}, {0.5, 0.6});
    shown.button("MarkupTool_text")->click();
    markupClick(shown.editor.canvas(), shown.at({0.7, 0.7}));
    MarkupInlineField *field = shown.editor.canvas()->inlineField();
    markupType(field, QStringLiteral("draft"));
    markupKey(field, Qt::Key_Escape);
    ASSERT_FALSE(field->isVisible());
    // The casts give both entries one type, which the braced list needs for its element type to be
    // deduced.
    for (QWidget *target : {static_cast<QWidget *>(shown.editor.canvas()), static_cast<QWidget *>(&shown.editor)})
        markupKey(target, Qt::Key_Escape);
    EXPECT_TRUE(shown.editor.isVisible());
    EXPECT_EQ(shown.cancels, 0);
    EXPECT_TRUE(shown.done.isEmpty());
    // The one element left is the rectangle; the discarded draft did not become a second.
    EXPECT_EQ(shown.editor.controller().elements().size(), 1);
}

TEST(VeskMarkupEditor, HandlesTakeThePressBeforeTheCanvas)
{
    ShownMarkupEditor shown;
    shown.button("MarkupTool_rectangle")->click();
    shown.drag({0.2, 0.2}, {0.4, 0.6});
    markupClick(shown.editor.canvas(), shown.at({0.3, 0.4}));
    // The rectangle has to be selected before the next drag, which starts exactly on its corner at
    // {0.4, 0.6}.
    ASSERT_TRUE(shown.editor.controller().selectedElementID().has_value());
    // Drag the bottom-right handle: the rectangle grows, nothing new is drawn.
    shown.drag({0.4, 0.6}, {0.7, 0.9});
    // The rectangle tool was the last one chosen, so a press that missed the handle could begin a
    // second rectangle. The count rules that out.
    ASSERT_EQ(shown.editor.controller().elements().size(), 1);
    const VeskMarkupElement grown = shown.editor.controller().elements().first();
    // Only the dragged corner moves; the start stays at 0.2. The tolerance of 0.01 absorbs the
    // rounding of fractions to whole pixels.
    EXPECT_NEAR(grown.end->x(), 0.7, 0.01);
    EXPECT_NEAR(grown.end->y(), 0.9, 0.01);
    EXPECT_NEAR(grown.start->x(), 0.2, 0.01);
}


TEST(VeskMarkupEditor, ImageEditorAppliesReplacesAndKeepsOnCancel)
{
    VeskImageEditor editor(editedPictureItem(), [](const QByteArray &, const QString &) { return QtFuture::makeReadyFuture(true); });
    // The markup button is expected to be enabled only after this wait, so it must come before the
    // check.
    editor.waitForPicture();
    auto *markupButton = editor.findChild<QAbstractButton *>(QStringLiteral("MarkupButton"));
    ASSERT_TRUE(markupButton->isEnabled());

    // Opens a fresh sheet, expects it to be empty even if markup was applied before, and draws
    // through the controller instead of mouse events. Line i starts 10 right and 30 * i + 10 down
    // from the picture's corner and runs 40 to the right, so the third starts 70 down.
    const auto openAndDraw = [&](int lines) {
        markupButton->click();
        editor.waitForMarkup();
        auto *sheet = qobject_cast<VeskMarkupEditor *>(editor.markupSheet());
        EXPECT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->controller().elements().isEmpty());
        const QRectF rect = sheet->canvas()->imageRect();
        for (int i = 0; i < lines; ++i) {
            const QPointF from = rect.topLeft() + QPointF(10, 30.0 * i + 10);
            sheet->controller().canvasDragChanged(from, {}, rect);
            sheet->controller().canvasDragEnded(from + QPointF(40, 0), {40, 0}, rect);
        }
        return sheet;
    };
    openAndDraw(2)->findChild<QAbstractButton *>(QStringLiteral("ApplyMarkupButton"))->click();
    EXPECT_EQ(editor.currentEdit().appliedMarkup.size(), 2);
    QApplication::processEvents();
    openAndDraw(1)->findChild<QAbstractButton *>(QStringLiteral("ApplyMarkupButton"))->click();
    // The second sheet replaces the applied markup and does not add to it: one element, not three.
    EXPECT_EQ(editor.currentEdit().appliedMarkup.size(), 1);
    QApplication::processEvents();
    openAndDraw(3)->findChild<QAbstractButton *>(QStringLiteral("MarkupCancelButton"))->click();
    // Three lines were drawn and then cancelled, so the one applied earlier is still there.
    EXPECT_EQ(editor.currentEdit().appliedMarkup.size(), 1);
    editor.waitForEditedSize();
}

TEST(VeskMarkupEditor, TheCanvasShowsEveryChangeOfTheMarkup)
{
    ShownMarkupEditor shown;
    MarkupCanvas *canvas = shown.editor.canvas();
    // The grabbed image is in device pixels while the position is in widget points, hence the
    // scaling: at a ratio of 2, point (100, 50) is read at pixel (200, 100).
    const auto colourAt = [&](QPointF unit) {
        return canvas->grab().toImage().pixelColor(shown.at(unit) * canvas->devicePixelRatioF());
    };
    const auto reddish = [](const QColor &c) { return c.red() > 200 && c.green() < 120 && c.blue() < 120; };
    shown.button("MarkupTool_line")->click();
    shown.drag({0.1, 0.5}, {0.4, 0.5});
    // Halfway along the line from 0.1 to 0.4, well away from its ends.
    EXPECT_TRUE(reddish(colourAt({0.25, 0.5})));
    // Dragging the line down: the old place empties, the new one shows it, during and after the drag.
    markupMouse(canvas, QEvent::MouseButtonPress, shown.at({0.25, 0.5}));
    markupMouse(canvas, QEvent::MouseMove, shown.at({0.25, 0.7}));
    // Checked before the release, so a canvas that moved the line only when the drag ended would
    // fail here.
    EXPECT_FALSE(reddish(colourAt({0.25, 0.5})));
    EXPECT_TRUE(reddish(colourAt({0.25, 0.7})));
    markupMouse(canvas, QEvent::MouseButtonRelease, shown.at({0.25, 0.7}));
    EXPECT_TRUE(reddish(colourAt({0.25, 0.7})));
    shown.button("MarkupUndoButton")->click();
    // A single undo must clear the moved line from its new place.
    EXPECT_FALSE(reddish(colourAt({0.25, 0.7})));

    // A stroke being drawn shows as it grows.
    shown.button("MarkupTool_freehand")->click();
    markupMouse(canvas, QEvent::MouseButtonPress, shown.at({0.6, 0.2}));
    markupMouse(canvas, QEvent::MouseMove, shown.at({0.7, 0.2}));
    // Each sample lies halfway along a leg of the stroke: 0.65 between 0.6 and 0.7 across, then
    // 0.3 between 0.2 and 0.4 down. The second is read again after the release, when the stroke is
    // finished.
    EXPECT_TRUE(reddish(colourAt({0.65, 0.2})));
    markupMouse(canvas, QEvent::MouseMove, shown.at({0.7, 0.4}));
    EXPECT_TRUE(reddish(colourAt({0.7, 0.3})));
    markupMouse(canvas, QEvent::MouseButtonRelease, shown.at({0.7, 0.4}));
    EXPECT_TRUE(reddish(colourAt({0.7, 0.3})));
}
