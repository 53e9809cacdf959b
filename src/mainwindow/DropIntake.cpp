/*
 * Sorts the contents of a drop into items and hands their data to the store. Mime data becomes
 * DropProvider values, kindOf picks one kind for each, and performDrop calls the matching receive
 * method, which queues the work through Async::onMain. In a compact workspace performDrop also
 * leaves a token in the shared MainViewState, and a timer clears it. accepts runs the same sorting
 * without capturing.
 */
#include "mainwindow/DropIntake.h"

#include "mainview/MainViewState.h"
#include "platform/Async.h"
#include "store/VeskStore.h"
#include "store/ImportQueue.h"

#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QUuid>

namespace {

// A URL read from its encoded form; none when the bytes hold no URL.
std::optional<QUrl> droppedURL(const std::optional<QByteArray> &data)
{
    if (!data || data->isEmpty())
        return std::nullopt;
    const QUrl url = QUrl::fromEncoded(*data, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

DropIntake::DropIntake(VeskStore &store, MainViewState &state, QObject *parent)
    : QObject(parent), m_store(store), m_state(state)
{
}

QVector<DropProvider> DropIntake::providers(const QMimeData &mime)
{
    QVector<DropProvider> items;
    if (mime.hasUrls()) {
        for (const QUrl &url : mime.urls()) {
            DropProvider item;
            if (url.isLocalFile())
                item.fileURLData = url.toEncoded();
            else
                item.urlData = url.toEncoded();
            items.append(item);
        }
    }
    const bool hasHTML = mime.hasHtml();
    const bool hasText = mime.hasText();
    if (items.isEmpty() && (hasHTML || hasText))
        items.append(DropProvider());
    // Only the first item gets the HTML and text, so a drop of several URLs does not repeat them.
    // With three web links and HTML, the first is taken as html and the other two as link.
    if (!items.isEmpty()) {
        if (hasHTML)
            items.first().htmlData = mime.data(QStringLiteral("text/html"));
        if (hasText)
            items.first().text = mime.text();
    }
    return items;
}

// Each item yields one kind, so the order of these tests decides which data is used: a file with
// HTML counts as file, while a web URL with HTML counts as html and its urlData is then left
// aside.
std::optional<DropKind> DropIntake::kindOf(const DropProvider &provider)
{
    if (provider.fileURLData)
        return DropKind::file;
    if (provider.htmlData)
        return DropKind::html;
    if (provider.urlData)
        return DropKind::link;
    if (provider.text)
        return DropKind::text;
    return std::nullopt;
}

bool DropIntake::accepts(const QMimeData &mime)
{
    for (const DropProvider &item : providers(mime))
        if (kindOf(item))
            return true;
    return false;
}

bool DropIntake::performDrop(const QVector<DropProvider> &providers)
{
    bool handled = false;
    for (const DropProvider &item : providers) {
        const std::optional<DropKind> kind = kindOf(item);
        if (!kind)
            continue;
        handled = true;
        switch (*kind) {
        case DropKind::file:
            receiveDroppedFileURL(item.fileURLData);
            break;
        case DropKind::html:
            receiveDroppedHTML(item.htmlData);
            break;
        case DropKind::link:
            receiveDroppedURL(item.urlData);
            break;
        case DropKind::text:
            receiveDroppedText(item.text);
            break;
        }
    }
    if (!handled)
        return false;
    if (!m_state.isCompactWorkspace())
        return true;

    // The compact drop zone waits up to 20 s for the memory this drop brings.
    const QUuid token = QUuid::createUuid();
    m_state.pendingCompactDropID = token;
    m_state.setCompactSuccessID(std::nullopt);
    QPointer<MainViewState> state(&m_state);
    // The token ties the timer to its own drop. If a second drop comes 15 s after the first, the
    // first timer fires at 20 s, finds another token and leaves it; the second clears its own at
    // 35 s.
    m_store.clock().schedule(pendingDropMs, &m_state, [state, token] {
        if (state && state->pendingCompactDropID == token)
            state->pendingCompactDropID.reset();
    });
    return true;
}

void DropIntake::receiveDroppedFileURL(const std::optional<QByteArray> &data)
{
    const std::optional<QUrl> url = droppedURL(data);
    // toLocalFile gives an empty path for a URL that is not a local file, so such a URL must stop
    // here.
    if (!url || !url->isLocalFile())
        return;
    // The queued call may run after the store is gone; the QPointer is null by then. The path is
    // captured by value because the caller's data may be gone too.
    QPointer<VeskStore> store(&m_store);
    const QString path = url->toLocalFile();
    Async::onMain(&m_store, [store, path] {
        if (store)
            store->imports().importFile(path);
    });
}

void DropIntake::receiveDroppedHTML(const std::optional<QByteArray> &data)
{
    if (!data)
        return;
    QPointer<VeskStore> store(&m_store);
    Async::onMain(&m_store, [store, html = *data] {
        if (store)
            store->addHTMLClip(html);
    });
}

void DropIntake::receiveDroppedURL(const std::optional<QByteArray> &data)
{
    const std::optional<QUrl> url = droppedURL(data);
    if (!url)
        return;
    QPointer<VeskStore> store(&m_store);
    Async::onMain(&m_store, [store, link = *url] {
        if (store)
            store->addLink(link);
    });
}

void DropIntake::receiveDroppedText(const std::optional<QString> &text)
{
    if (!text)
        return;
    QPointer<VeskStore> store(&m_store);
    Async::onMain(&m_store, [store, value = *text] {
        if (store)
            store->addText(value);
    });
}
