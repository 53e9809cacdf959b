/*
 * Lets a test see what hot-key code asks for and make those requests fail. Each call is counted or
 * listed before its status is looked at, so refused attempts show up too. Accepted handler calls
 * go on to the base class, while key registration is answered here alone.
 */
#pragma once
#include "platform/HotKeyService.h"

#include <QList>

// A hot-key service that records registrations and answers with the statuses a test sets.
class FakeHotKeyService : public HotKeyService
{
public:
    struct Registration
    {
        quint32 keysym;
        quint16 modifiers;
        HotKeyID id;
    };

    int installHandler(Handler handler, Ref *ref) override
    {
        ++handlerInstalls;
        if (handlerStatus != 0)
            return handlerStatus;
        return HotKeyService::installHandler(std::move(handler), ref);
    }
    void removeHandler(Ref ref) override
    {
        ++handlerRemovals;
        HotKeyService::removeHandler(ref);
    }
    int registerHotKey(quint32 keysym, quint16 modifiers, const HotKeyID &id, Ref *ref) override
    {
        registrations.append({keysym, modifiers, id});
        // A refusal returns before `ref` is written, so the caller's value stays as it was.
        if (registerStatus != 0)
            return registerStatus;
        *ref = nextRef();
        return 0;
    }
    void unregisterHotKey(Ref) override { ++unregistrations; }

    int handlerStatus = 0;
    int registerStatus = 0;
    int handlerInstalls = 0;
    int handlerRemovals = 0;
    int unregistrations = 0;
    QList<Registration> registrations;
};
