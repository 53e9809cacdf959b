// The store's side of the phone's edit requests, which PhoneEditAnswers decides and answers.
#include "store/VeskStore.h"

#include "phone/PhoneEditIntake.h"
#include "phone/SealedFile.h"
#include "platform/Keychain.h"
#include "store/PhoneEditAnswers.h"

Keychain &VeskStore::keychain() const
{
    return m_services.keychain ? *m_services.keychain : Keychain::system();
}

QFuture<phone::WaitingEdits> VeskStore::readPhoneEdits()
{
    return m_phoneEdits->readPhoneEdits();
}

int VeskStore::applyPhoneEdits(const phone::WaitingEdits &waiting)
{
    return m_phoneEdits->applyPhoneEdits(waiting);
}
