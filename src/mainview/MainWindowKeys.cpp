// The main window's keyboard: the shortcuts the key monitor hands to the window's actions, and
// the actions only the keyboard reaches.
#include "mainview/MainWindowActions.h"

#include "mainview/WindowCatalog.h"
#include "values/VeskIntakeNotice.h"
#include "mainview/QuickLook.h"
#include "cards/VeskCard.h"
#include "platform/Workspace.h"
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

// Only the characters are normalised; the modifiers are kept as they came. Shortcuts therefore
// compare lower-case letters and test Shift separately.
MainWindowKey MainWindowKey::from(const QKeyEvent &event)
{
    MainWindowKey key;
    key.key = event.key();
    key.modifiers = event.modifiers();
    // With Ctrl held the event's text is a control character; letters are read from the key.
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        key.characters = QString(QChar(u'a' + (event.key() - Qt::Key_A)));
    else
        key.characters = event.text().toLower();
    return key;
}

// The order of the checks decides who gets a key: the expanded preview, the Original window, the
// search field, a text editor, and last the window's own shortcuts.
bool MainWindowActions::handleKey(const MainWindowKey &key, bool editingText)
{
    const bool isReturn = key.key == Qt::Key_Return || key.key == Qt::Key_Enter;
    const bool ctrl = key.modifiers.testFlag(Qt::ControlModifier);
    const bool shift = key.modifiers.testFlag(Qt::ShiftModifier);

    // This stands before the search field and editor checks so that Escape collapses the preview
    // even while text is being typed. handleEscape() does not handle this layer.
    if (key.key == Qt::Key_Escape && m_state.isPreviewExpanded) {
        collapsePreview();
        return true;
    }

    // The Original window opens whatever has the keyboard, the search field and editors included.
    if (ctrl && shift && key.characters == QLatin1String("o")) {
        const std::optional<VeskItem> item = selectedItem();
        // Without a selected memory that has a file path the key is not consumed here but runs on
        // through the checks below.
        if (item && item->filePath && !item->filePath->isEmpty()) {
            Q_EMIT originalWindowRequested(*item->filePath);
            return true;
        }
    }

    // Only Return, Escape, Up and Down are taken from the field. Space, Backspace, Left, Right and
    // the rest return false, so they can still edit the text.
    if (m_state.searchFieldIsFocused) {
        if (isReturn && ctrl)
            openOrCopySelection();
        else if (isReturn)
            commitSelection();
        else if (key.key == Qt::Key_Escape)
            handleEscape();
        else if (key.key == Qt::Key_Up)
            moveSelection(-1);
        else if (key.key == Qt::Key_Down)
            moveSelection(+1);
        else
            return false;
        return true;
    }

    // Everything below must stay behind this check: otherwise a Space or Backspace typed in an
    // editor would start a preview or ask for a deletion.
    if (editingText)
        return false;

    if (ctrl) {
        // Shift is not tested, so Ctrl+Shift+F focuses the field as well.
        if (key.characters == QLatin1String("f")) {
            focusSearchField();
            return true;
        }
        if (key.characters == QLatin1String("n")) {
            Q_EMIT windowRequested(WindowIDs::newMemory);
            return true;
        }
        if (shift && key.characters == QLatin1String("p")) {
            togglePreviewExpanded();
            return true;
        } else if (isReturn) {
            // Ctrl+Return has to be caught before the switch, which ignores modifiers and would
            // treat it as a plain Return.
            openOrCopySelection();
            return true;
        }
    }

    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commitSelection();
        return true;
    case Qt::Key_Space:
        toggleQuickLook();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // With no selected ids the key is handed on, so no confirmation opens for zero memories.
        if (m_store.selectedIDs().isEmpty())
            return false;
        requestDeleteSelected();
        return true;
    case Qt::Key_Escape:
        handleEscape();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveSelection(+1);
        return true;
    default:
        if (ctrl && key.characters == QLatin1String("a")) {
            selectAllVisible();
            return true;
        }
        return false;
    }
}

void MainWindowActions::commitSelection()
{
    const MainViewState::VisibleRows visible = visibleRows();
    if (visible.count == 0)
        return;
    // Row 0 stays the target when nothing is selected or the selected memory is not among the
    // visible rows.
    qsizetype target = 0;
    if (const std::optional<QUuid> selected = m_store.selectedID()) {
        for (qsizetype at = 0; at < visible.count; ++at) {
            if (visibleItem(visible, at).id == *selected) {
                target = at;
                break;
            }
        }
    }
    selectSearchResult(visibleItem(visible, target));
    // The flag is lowered at once, so handleKey() sends the next key to the window's shortcuts
    // instead of the search field's.
    m_state.searchFieldIsFocused = false;
    Q_EMIT searchFieldFocusReleased();
    Q_EMIT keyboardReleased();
}

void MainWindowActions::openOrCopySelection()
{
    const std::optional<VeskItem> item = selectedItem();
    // With nothing selected this press only selects a visible memory; opening or copying it takes
    // another one.
    if (!item) {
        commitSelection();
        return;
    }
    // Such a memory is only selected: returning here keeps it from being opened or copied below.
    if (item->isLegacyProtected()) {
        m_store.select(item->id);
        return;
    }
    // A stored file wins over the kind: a text memory with a file path is opened, not copied.
    if (item->filePath && !item->filePath->isEmpty()) {
        // Programs, scripts and launchers are never run from here.
        Workspace::openFile(*item->filePath);
        return;
    }
    if (item->kind == VeskKind::text) {
        // Leaving early keeps the clipboard as it was and shows no notice when there is no text.
        if (!item->text || item->text->isEmpty())
            return;
        QGuiApplication::clipboard()->setText(*item->text);
        // The title is compared literally in MainWindowReactions::intakeNoticeChanged(), which
        // plays no welcome tone for it; change both together.
        m_store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured,
                                                       QStringLiteral("Copied from NOLVARIS"), item->title, item->id));
    } else if (item->kind == VeskKind::url && item->urlString) {
        // Only http, https and mailto links leave the application.
        Workspace::openLink(QUrl(*item->urlString));
    }
}

void MainWindowActions::handleEscape()
{
    if (m_quickLook && m_quickLook->isShowing()) {
        m_quickLook->close();
    } else if (!m_store.search().searchText().trimmed().isEmpty()) {
        clearSearchAndSelection();
        focusSearchField();
        // Once more after the cleared text has been drawn.
        QTimer::singleShot(0, this, &MainWindowActions::focusSearchField);
    } else if (!m_store.selectedIDs().isEmpty()) {
        deselectAll();
    } else {
        focusSearchField();
    }
}

void MainWindowActions::clearSearchAndSelection()
{
    m_store.search().setSearchText(QString());
    // Passing the current single selection back keeps it while the multi-selection empties;
    // deselectAll() passes nullopt and drops both.
    m_store.setSelection(m_store.selectedID(), {});
}

void MainWindowActions::deselectAll()
{
    m_store.setSelection(std::nullopt, {});
}

void MainWindowActions::focusSearchField()
{
    // Set before the signal, so handleKey() already treats the search field as focused when a slot
    // runs.
    m_state.searchFieldIsFocused = true;
    Q_EMIT searchFieldFocusRequested();
}

void MainWindowActions::collapsePreview()
{
    m_state.setPreviewExpanded(false);
}

void MainWindowActions::togglePreviewExpanded()
{
    m_state.setPreviewExpanded(!m_state.isPreviewExpanded);
}

void MainWindowActions::toggleQuickLook()
{
    const std::optional<VeskItem> item = selectedItem();
    if (!item) {
        // With no selection, moveSelection() starts from -1, so one step forward lands on the
        // first visible memory.
        moveSelection(+1);
        return;
    }
    // A memory with a file path is never re-selected here, even when there is no Quick Look to
    // show it; one without a path is only selected.
    if (item->filePath && !item->filePath->isEmpty()) {
        if (m_quickLook)
            m_quickLook->toggle(QUrl::fromLocalFile(*item->filePath));
    } else
        m_store.select(item->id);
}
