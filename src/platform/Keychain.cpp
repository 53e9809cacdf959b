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
    const QByteArray serviceBytes = service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError *error = nullptr;
    // No unlock flag: a locked item is found but its secret cannot be read, and nothing prompts.
    GList *found = secret_password_search_sync(&genericPasswordSchema(), SECRET_SEARCH_NONE, nullptr, &error,
                                               "service", serviceBytes.constData(), "account",
                                               accountBytes.constData(), nullptr);
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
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
