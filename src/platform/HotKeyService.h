#pragma once
#include <QtGlobal>
#include <functional>
#include <map>

// System-wide keyboard shortcuts. A hot key is a key and its modifiers, named by a signature and a
// number; every pressed hot key goes to every installed handler, which picks its own by name.
// Statuses are 0 on success, the X11 error code of a refused grab (BadAccess, 10, when another
// client holds the key), or a negative value of this class. GUI thread only.
class HotKeyService
{
public:
    struct HotKeyID
    {
        quint32 signature = 0;
        quint32 id = 0;
        bool operator==(const HotKeyID &) const = default;
    };
    using Handler = std::function<void(const HotKeyID &)>;
    using Ref = quint64; // 0 is no reference

    // Modifier masks as X11 names them.
    static constexpr quint16 controlMask = 0x0004;
    static constexpr quint16 altMask = 0x0008; // Mod1

    // Keysyms of the keys the application grabs.
    static constexpr quint32 keysymV = 0x0076;
    static constexpr quint32 keysymT = 0x0074;

    static constexpr int noX11Status = -1;      // not running on an X11 display
    static constexpr int unknownKeyStatus = -2; // the keyboard has no key for the keysym

    virtual ~HotKeyService() = default;

    // The X11 service on Qt's own display connection.
    static HotKeyService &system();

    virtual int installHandler(Handler handler, Ref *ref);
    virtual void removeHandler(Ref ref);
    virtual int registerHotKey(quint32 keysym, quint16 modifiers, const HotKeyID &id, Ref *ref) = 0;
    virtual void unregisterHotKey(Ref ref) = 0;

    // Hands a pressed hot key to every installed handler, in the order they were installed.
    void deliver(const HotKeyID &id);

    // The four-character code of a text: its UTF-8 bytes, first byte most significant.
    static quint32 fourCharCode(const QByteArray &text);

protected:
    Ref nextRef() { return ++m_lastRef; }

private:
    std::map<Ref, Handler> m_handlers;
    Ref m_lastRef = 0;
};
