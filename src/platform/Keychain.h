#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// Generic-password items of the user's keychain (the Secret Service on Linux), found by the
// attributes "service" and "account".
class Keychain
{
public:
    virtual ~Keychain() = default;

    // Deletes every unlocked item with this service and account. Silent on any failure; returns
    // at once when no session bus is reachable.
    virtual void deleteGenericPassword(const QString &service, const QString &account) = 0;
    // The secret bytes of one item with this service and account, without ever unlocking a
    // collection (so nothing prompts the user); none when locked, missing or unreachable. The
    // caller wipes the bytes once used.
    virtual std::optional<QByteArray> readGenericPassword(const QString &service, const QString &account) = 0;
    // Whether the secret of this service and account cannot be read because the keyring holding it is
    // locked: a matching item is there but locked, or none can be seen while the default keyring is
    // locked. Never unlocks or prompts; false when unlocked, missing or unreachable.
    virtual bool isGenericPasswordLocked(const QString &service, const QString &account)
    {
        Q_UNUSED(service);
        Q_UNUSED(account);
        return false;
    }

    // The keychain of the user's session.
    static Keychain &system();
};

class SecretServiceKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &service, const QString &account) override;
    std::optional<QByteArray> readGenericPassword(const QString &service, const QString &account) override;
    bool isGenericPasswordLocked(const QString &service, const QString &account) override;
    // Whether a session bus can be reached without starting one.
    static bool sessionBusAvailable();
};
