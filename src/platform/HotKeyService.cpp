/*
 * Grabs keys on the X server and passes their presses to the installed handlers. registerHotKey()
 * turns a keysym into keycodes, grabs them under several lock states and records the grabs.
 * nativeEventFilter(), installed on the application after the first success, compares key presses
 * with those records and calls deliver(). The Num Lock modifier found at registration goes into
 * m_ignoredModifiers, which the filter uses to strip lock bits before it compares. Handlers and
 * registrations draw their references from one counter.
 */
#include "platform/HotKeyService.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QVector>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

int HotKeyService::installHandler(Handler handler, Ref *ref)
{
    const Ref made = nextRef();
    m_handlers.emplace(made, std::move(handler));
    if (ref)
        *ref = made;
    return 0;
}

void HotKeyService::removeHandler(Ref ref)
{
    m_handlers.erase(ref);
}

// Works on copies of the handlers: one removed during delivery is still called in this round, and
// one added is first called for the next key. References only grow, so the map's order is the
// order of installation.
void HotKeyService::deliver(const HotKeyID &id)
{
    // A handler may install or remove handlers while it runs.
    std::vector<Handler> handlers;
    for (const auto &[ref, handler] : m_handlers)
        handlers.push_back(handler);
    for (const Handler &handler : handlers)
        handler(id);
}

// Shifts one byte per step, so "abcd" gives 0x61626364; a shorter text fills only the low bytes
// and a longer one keeps its last four. The quint8 cast prevents sign extension of bytes from 0x80
// up.
quint32 HotKeyService::fourCharCode(const QByteArray &text)
{
    quint32 code = 0;
    for (const char byte : text)
        code = (code << 8) + quint8(byte);
    return code;
}

namespace {

constexpr quint32 keysymNumLock = 0xff7f;
// Only these bits of an event's state are modifiers; the rest are pointer buttons.
constexpr quint16 x11ModifierBits = 0x00ff;

xcb_connection_t *qtDisplayConnection()
{
    // Under offscreen or Wayland the X11 interface may exist with no connection behind it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

QVector<xcb_keycode_t> keycodesFor(xcb_key_symbols_t *symbols, quint32 keysym)
{
    QVector<xcb_keycode_t> codes;
    xcb_keycode_t *found = xcb_key_symbols_get_keycode(symbols, keysym);
    // The list ends with XCB_NO_SYMBOL and is the caller's to free; a null list gives an empty
    // vector.
    for (xcb_keycode_t *code = found; code && *code != XCB_NO_SYMBOL; ++code) {
        if (!codes.contains(*code))
            codes.append(*code);
    }
    free(found);
    return codes;
}

// The modifier that holds the Num_Lock key (Mod2 on most servers), or 0.
quint16 numLockMask(xcb_connection_t *connection, xcb_key_symbols_t *symbols)
{
    const QVector<xcb_keycode_t> numLock = keycodesFor(symbols, keysymNumLock);
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return 0;
    quint16 mask = 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // The reply holds eight rows of perModifier keycodes; a match in row 4 gives 1 << 4 = 0x10,
    // which is Mod2. Unused slots are 0 and cannot match, as keycodesFor() never returns 0.
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int k = 0; k < perModifier; ++k) {
            if (numLock.contains(codes[modifier * perModifier + k])) {
                mask = quint16(1u << modifier);
                break;
            }
        }
    }
    free(reply);
    return mask;
}

// Passive grabs on the root windows of Qt's own connection; a grab on any other connection would
// never reach Qt's event loop.
class X11HotKeyService final : public HotKeyService, public QAbstractNativeEventFilter
{
public:
    int registerHotKey(quint32 keysym, quint16 modifiers, const HotKeyID &id, Ref *ref) override;
    void unregisterHotKey(Ref ref) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab
    {
        xcb_window_t root;
        xcb_keycode_t keycode;
        quint16 modifiers;
    };
    struct Registration
    {
        HotKeyID id;
        quint16 modifiers;
        std::vector<Grab> grabs;
    };

    void ungrab(xcb_connection_t *connection, const std::vector<Grab> &grabs);

    std::map<Ref, Registration> m_registrations;
    quint16 m_ignoredModifiers = 0;
    bool m_filtering = false;
};

// Takes all the grabs or none. The modifiers must not include Caps Lock or Num Lock: the filter
// strips those bits from the event, so the comparison would never match.
int X11HotKeyService::registerHotKey(quint32 keysym, quint16 modifiers, const HotKeyID &id, Ref *ref)
{
    if (ref)
        *ref = 0;
    xcb_connection_t *connection = qtDisplayConnection();
    if (!connection)
        return noX11Status;

    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return noX11Status;
    const QVector<xcb_keycode_t> keycodes = keycodesFor(symbols, keysym);
    const quint16 numLock = numLockMask(connection, symbols);
    xcb_key_symbols_free(symbols);
    if (keycodes.isEmpty())
        return unknownKeyStatus;

    // The shortcut works whatever the state of Caps Lock and Num Lock.
    QVector<quint16> variants{0, XCB_MOD_MASK_LOCK};
    // X11 matches a grab's modifiers exactly, so Ctrl (0x04) with Num Lock at 0x10 needs four
    // grabs: 0x04, 0x06, 0x14 and 0x16.
    if (numLock)
        variants << numLock << quint16(numLock | XCB_MOD_MASK_LOCK);

    std::vector<Grab> requested;
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection)); screen.rem;
         xcb_screen_next(&screen)) {
        for (const xcb_keycode_t keycode : keycodes) {
            for (const quint16 variant : variants) {
                const quint16 mask = modifiers | variant;
                // The requests are all sent before the first check, which saves waiting for the
                // server once per grab.
                cookies.push_back(xcb_grab_key_checked(connection, 1, screen.data->root, mask, keycode,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
                requested.push_back({screen.data->root, keycode, mask});
            }
        }
    }

    int status = 0;
    std::vector<Grab> held;
    for (size_t i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookies[i])) {
            // The first error becomes the status, but the loop goes on so that `held` lists every
            // granted grab that has to be given back.
            if (status == 0)
                status = error->error_code;
            free(error);
        } else {
            held.push_back(requested[i]);
        }
    }
    if (status != 0) {
        ungrab(connection, held);
        return status;
    }

    m_ignoredModifiers = quint16(XCB_MOD_MASK_LOCK | numLock);
    const Ref made = nextRef();
    m_registrations.emplace(made, Registration{id, modifiers, std::move(held)});
    if (!m_filtering) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
    }
    if (ref)
        *ref = made;
    return 0;
}

void X11HotKeyService::unregisterHotKey(Ref ref)
{
    const auto found = m_registrations.find(ref);
    if (found == m_registrations.end())
        return;
    if (xcb_connection_t *connection = qtDisplayConnection())
        ungrab(connection, found->second.grabs);
    m_registrations.erase(found);
}

void X11HotKeyService::ungrab(xcb_connection_t *connection, const std::vector<Grab> &grabs)
{
    for (const Grab &grab : grabs)
        xcb_ungrab_key(connection, grab.keycode, grab.root, grab.modifiers);
    // Ungrab requests have no reply to wait for; without the flush they could stay in the output
    // buffer and leave the key taken.
    xcb_flush(connection);
}

bool X11HotKeyService::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_registrations.empty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by a client through SendEvent and is not part of the type.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    // Ctrl with Num Lock on arrives as 0x14; without the ignored bits 0x12 it is 0x04, equal to
    // the registered modifiers.
    const quint16 state = press->state & x11ModifierBits & ~m_ignoredModifiers;
    for (const auto &[ref, registration] : m_registrations) {
        if (registration.modifiers != state)
            continue;
        for (const Grab &grab : registration.grabs) {
            if (grab.keycode == press->detail && grab.root == press->event) {
                // Copied because a handler may unregister this very hot key and so destroy
                // `registration`; for the same reason the loop must not continue after deliver().
                const HotKeyID id = registration.id;
                deliver(id);
                return true;
            }
        }
    }
    return false;
}

} // namespace

HotKeyService &HotKeyService::system()
{
    // Never deleted, so the event filter's destructor does not run during static destruction at
    // exit.
    static auto *service = new X11HotKeyService();
    return *service;
}
