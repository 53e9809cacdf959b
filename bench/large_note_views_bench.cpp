// A large note in the windows that write and show it: a generated plain-text note of about 1 MB
// (every fifth line a checklist item with a bare domain, some lines with an address), pasted into
// the New Memory window, typed into, remembered and shown in the preview pane, then selected again.
// Each figure is the GUI thread's time until the window has drawn. Goals: a keystroke 16 ms, the
// paste 500 ms, Remember It to the drawn preview 500 ms, selecting the memory again 50 ms.
#include "mainwindow/BrowserView.h"
#include "mainwindow/CardGridView.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainwindow/PreviewContainer.h"
#include "platform/UserDefaults.h"
#include "preview/views/PreviewSheets.h"
#include "preview/views/VeskPreview.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/NolvarisNewMemoryWindow.h"
#include "richtext/views/VeskRichTextEditor.h"
#include "richtext/views/VeskRichTextReadView.h"
#include "store/VeskStore.h"
#include "BenchSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

QTemporaryDir *scratch = nullptr;

// About `characters` characters of plain text in lines of 60 to 80 characters.
QString largeNote(int characters)
{
    QString text;
    text.reserve(characters + 100);
    for (int line = 0; text.size() < characters; ++line) {
        if (line > 0)
            text += u'\n';
        switch (line % 5) {
        case 0:
            text += QStringLiteral("\u2610 call the garage about item %1, then book.example.com/slots/%1").arg(line);
            break;
        case 2:
            text += QStringLiteral("We met at the caf\u00e9; the receipt is at https://example.org/trip/%1 later.").arg(line);
            break;
        default:
            text += QStringLiteral("Plain notes about nothing in particular, line %1 of the long list.").arg(line);
            break;
        }
    }
    return text;
}

const QString &benchNote()
{
    static const QString note = largeNote(1000 * 1000);
    return note;
}

// What the event loop does between two events, deleting what was let go as well.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void pasteNote(NolvarisNewMemoryWindow &window)
{
    auto *data = new QMimeData;
    data->setText(benchNote());
    QGuiApplication::clipboard()->setMimeData(data);
    window.editor()->textView()->paste();
}

// A New Memory window at its opening size, shown.
std::unique_ptr<NolvarisNewMemoryWindow> newMemoryWindow(VeskStore &store)
{
    auto window = std::make_unique<NolvarisNewMemoryWindow>(store);
    window->resize(860, 620);
    window->show();
    settle();
    return window;
}

// The rest of the text laid out, as it is in the background a moment after a paste.
void finishLayout(NolvarisNewMemoryWindow &window)
{
    settle();
    benchmark::DoNotOptimize(window.editor()->textView()->document()->size());
    settle();
}

std::unique_ptr<VeskStore> openStore(const QString &name)
{
    VeskStoreServices services;
    services.libraryFolder = scratch->path() + QStringLiteral("/") + name;
    services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
    services.makeInboxWatcher = [](InboxWatcher::Handler) { return nullptr; };
    services.makeCloudInboxWatcher = [](CloudInboxWatcher::Handler) { return nullptr; };
    services.makeFieldReportReceiver = [](NolvarisFieldReportReceiver::Handler) { return nullptr; };
    auto store = std::make_unique<VeskStore>(services);
    QCoreApplication::processEvents();
    return store;
}

// The main window's browser (grid and preview column) over a store, shown.
struct Browser
{
    explicit Browser(VeskStore &store) : view(UserDefaults::standard()), actions(store, view), browser(store, view, actions)
    {
        PreviewContainer::setMemoryPreviewFactory([&store](const VeskItem &item, bool pending, QWidget *parent) {
            return new VeskPreview(store, item, pending, {}, parent);
        });
        browser.grid()->setThumbnailLoader(
            [](const VeskItem &) { return QtFuture::makeReadyFuture(std::optional<QImage>()); });
        browser.resize(1400, 900);
        browser.show();
        settle();
    }
    // Draws now, as the next frame would.
    void draw()
    {
        settle();
        browser.repaint();
    }
    MainViewState view;
    MainWindowActions actions;
    BrowserView browser;
};

void LargeNotePaste(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("paste"));
    for (auto _ : state) {
        state.PauseTiming();
        auto window = newMemoryWindow(*store);
        state.ResumeTiming();
        pasteNote(*window);
        settle();
        window->repaint();
        state.PauseTiming();
        window.reset();
        settle();
        state.ResumeTiming();
    }
    state.counters["characters"] = double(benchNote().size());
}

// One letter typed in the middle of the note, then taken back with Backspace; each key is timed.
void LargeNoteKeystroke(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("keystroke"));
    auto window = newMemoryWindow(*store);
    pasteNote(*window);
    finishLayout(*window);
    QTextEdit *textView = window->editor()->textView();
    QTextCursor middle(textView->document());
    middle.setPosition(textView->document()->characterCount() / 2);
    middle.movePosition(QTextCursor::EndOfWord);
    textView->setTextCursor(middle);
    textView->ensureCursorVisible();
    settle();
    bool insert = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, insert ? Qt::Key_X : Qt::Key_Backspace, Qt::NoModifier,
                        insert ? QStringLiteral("x") : QString());
        QApplication::sendEvent(textView, &press);
        settle();
        window->repaint();
        insert = !insert;
    }
}

// Remember It in a New Memory window holding the note, until the preview pane has drawn the new memory.
void LargeNoteRememberIt(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("remember"));
    Browser browser(*store);
    for (auto _ : state) {
        state.PauseTiming();
        auto window = newMemoryWindow(*store);
        pasteNote(*window);
        finishLayout(*window);
        state.ResumeTiming();
        window->save();
        window->hide();
        browser.draw();
        state.PauseTiming();
        if (!browser.browser.findChild<VeskRichTextReadView *>())
            state.SkipWithError("the preview shows no note");
        window.reset();
        settle();
        state.ResumeTiming();
    }
}

// The note selected again after another memory: its preview is drawn again.
void LargeNoteSelectAgain(benchmark::State &state)
{
    auto store = openStore(QStringLiteral("select"));
    Browser browser(*store);
    store->addText(QStringLiteral("a short note to select in between"));
    {
        auto window = newMemoryWindow(*store);
        pasteNote(*window);
        settle();
        window->save();
    }
    settle();
    QUuid note, other;
    for (const VeskItem &item : store->items())
        (item.text && item.text->size() > 1000 ? note : other) = item.id;
    store->select(note);
    browser.draw();
    for (auto _ : state) {
        state.PauseTiming();
        store->select(other);
        browser.draw();
        state.ResumeTiming();
        store->select(note);
        browser.draw();
    }
}

} // namespace

BENCHMARK(LargeNoteKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(LargeNotePaste)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LargeNoteRememberIt)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LargeNoteSelectAgain)->Unit(benchmark::kMillisecond)->Iterations(40);

int main(int argc, char **argv)
{
    benchsupport::preferOffscreen();
    return benchsupport::runInScratchHome<QApplication>(argc, argv, scratch);
}
