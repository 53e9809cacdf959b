#include "platform/Keychain.h"

#include <QFileInfo>
#include <QtGlobal>

#include <libsecret/secret.h>

namespace {

// Items written by other tools carry their own schema name, so only the attributes are matched.
const SecretSchema &genericPasswordSchema()
{
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// The items with this service and account, locked ones included; nothing is unlocked and nothing prompts.
// Null when there are none or the search fails.
GList *searchItems(const QString &service, const QString &account, SecretSearchFlags flags)
{
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError *error = nullptr;
    GList *found = secret_password_search_sync(&genericPasswordSchema(), flags, nullptr, &error, "service",
                                               serviceBytes.constData(), "account", accountBytes.constData(), nullptr);
    if (error)
        g_error_free(error);
    return found;
}

} // namespace

Keychain &Keychain::system()
{
    static SecretServiceKeychain keychain;
    return keychain;
}

bool SecretServiceKeychain::sessionBusAvailable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    // The per-user bus socket that GLib falls back to; without either, GLib would try to
    // autolaunch a bus, which is slow and leaves a daemon behind.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

void SecretServiceKeychain::deleteGenericPassword(const QString &service, const QString &account)
{
    if (!sessionBusAvailable())
        return;
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError *error = nullptr;
    secret_password_clear_sync(&genericPasswordSchema(), nullptr, &error, "service", serviceBytes.constData(),
                               "account", accountBytes.constData(), nullptr);
    if (error)
        g_error_free(error);
}

std::optional<QByteArray> SecretServiceKeychain::readGenericPassword(const QString &service, const QString &account)
{
    if (!sessionBusAvailable())
        return std::nullopt;
    // No unlock flag: a locked item is found but its secret cannot be read, and nothing prompts.
    GList *found = searchItems(service, account, SECRET_SEARCH_NONE);
    GError *error = nullptr;
    std::optional<QByteArray> secret;
    if (found) {
        auto *item = static_cast<SecretRetrievable *>(found->data);
        if (SecretValue *value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error)) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            if (bytes)
                secret = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
        if (error)
            g_error_free(error);
        g_list_free_full(found, g_object_unref);
    }
    return secret;
}

bool SecretServiceKeychain::isGenericPasswordLocked(const QString &service, const QString &account)
{
    if (!sessionBusAvailable())
        return false;
    GList *found = searchItems(service, account, SECRET_SEARCH_ALL);
    if (found) {
        bool locked = false;
        bool unlocked = false;
        for (GList *entry = found; entry; entry = entry->next) {
            if (SECRET_IS_ITEM(entry->data) && secret_item_get_locked(SECRET_ITEM(entry->data)))
                locked = true;
            else
                unlocked = true;
        }
        g_list_free_full(found, g_object_unref);
        return locked && !unlocked;
    }
    // No item to be seen: a locked default keyring may still hold it.
    GError *error = nullptr;
    SecretService *secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!secrets) {
        if (error)
            g_error_free(error);
        return false;
    }
    bool locked = false;
    if (SecretCollection *collection =
            secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error)) {
        locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
    }
    if (error)
        g_error_free(error);
    g_object_unref(secrets);
    return locked;
}
