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

    // The keychain of the user's session.
    static Keychain &system();
};

class SecretServiceKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &service, const QString &account) override;
    std::optional<QByteArray> readGenericPassword(const QString &service, const QString &account) override;
    // Whether a session bus can be reached without starting one.
    static bool sessionBusAvailable();
};
