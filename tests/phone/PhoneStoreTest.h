#pragma once
#include "../store/StoreTestSupport.h"
#include "PhoneTestSupport.h"
#include "platform/FileSystemError.h"

// A store on a temporary library whose keychain holds the paired key, with the container in place.
// With failAnswers set, every sealed file the store writes for the phone fails as on a read-only folder.
class PhoneStoreTest : public StoreTest
{
protected:
    void SetUp() override
    {
        keychain.secret = phoneKeyBytes();
        makePhoneContainer();
    }

    VeskStore &openPhoneStore(const QVector<VeskItem> &items)
    {
        seed(items);
        VeskStoreServices s = services();
        s.keychain = &keychain;
        s.writeExchangeFile = [this](const QString &path, const QByteArray &bytes) {
            if (failAnswers)
                throw FileSystemError(QStringLiteral("Could not write \"%1\": read-only folder").arg(path), path);
            phone::writeWholeFile(path, bytes);
        };
        store = std::make_unique<VeskStore>(s);
        return *store;
    }

    PhoneFakeKeychain keychain;
    bool failAnswers = false;
};
