#pragma once
#include <QFuture>
#include <QVector>

class Keychain;
class QObject;
struct VeskItem;
namespace phone {
struct WaitingEdits;
}

// What publishing for the phone reaches of the library, on the GUI thread: the keychain that holds the
// paired key, the phone's waiting edits (read on the pool, then decided and answered here, so that they are
// published), and the memories. VeskStore implements it.
class PhoneLibrary
{
public:
    virtual ~PhoneLibrary() = default;

    virtual Keychain &keychain() const = 0;
    // The requests are listed, read and opened on the pool; the errors of the folders come back as text.
    virtual QFuture<phone::WaitingEdits> readPhoneEdits() = 0;
    // Decides and answers what readPhoneEdits() found; throws when an answer cannot be sealed or written.
    virtual int applyPhoneEdits(const phone::WaitingEdits &waiting) = 0;
    virtual const QVector<VeskItem> &items() const = 0;
    // The GUI-thread object the steps after a read come back to; they are dropped once it is gone.
    virtual QObject &guard() = 0;
};
