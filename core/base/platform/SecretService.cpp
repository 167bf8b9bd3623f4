#include "core/base/platform/SecretService.h"

#include <libsecret/secret.h>

namespace zkc::platform {

namespace {

const SecretSchema *genericPasswordSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.marqel.GenericPassword";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// The attribute table; it refers to the strings, which outlive it.
class Attributes {
public:
    Attributes(const std::string &service, const std::string &account)
        : table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char *>("service"), const_cast<char *>(service.c_str()));
        g_hash_table_insert(table, const_cast<char *>("account"), const_cast<char *>(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    GHashTable *table;
};

// The process's connection to the Secret Service, with a session open for
// transferring secrets. Empty when no service answers.
SecretService *connectService()
{
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (error) {
        g_error_free(error);
        if (service) {
            g_object_unref(service);
        }
        return nullptr;
    }
    return service;
}

int statusOfError(GError *error)
{
    bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
    g_error_free(error);
    return unreachable ? secretUnavailable : secretFailed;
}

} // namespace

int storeSecret(const std::string &service, const std::string &account, const std::string &secret)
{
    SecretService *connection = connectService();
    if (!connection) {
        return secretUnavailable;
    }
    Attributes attributes(service, account);
    SecretValue *value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = service + " (" + account + ")";
    GError *error = nullptr;
    gboolean stored = secret_service_store_sync(connection, genericPasswordSchema(), attributes.table,
                                                SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    g_object_unref(connection);
    if (error) {
        return statusOfError(error);
    }
    return stored ? secretSuccess : secretFailed;
}

int lookupSecret(const std::string &service, const std::string &account, std::string &secret)
{
    secret.clear();
    SecretService *connection = connectService();
    if (!connection) {
        return secretUnavailable;
    }
    Attributes attributes(service, account);
    GError *error = nullptr;
    SecretValue *value =
        secret_service_lookup_sync(connection, genericPasswordSchema(), attributes.table, nullptr, &error);
    g_object_unref(connection);
    if (error) {
        if (value) {
            secret_value_unref(value);
        }
        return statusOfError(error);
    }
    if (!value) {
        return secretNotFound;
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    secret.assign(bytes, length);
    secret_value_unref(value);
    return secretSuccess;
}

int clearSecret(const std::string &service, const std::string &account)
{
    SecretService *connection = connectService();
    if (!connection) {
        return secretUnavailable;
    }
    Attributes attributes(service, account);
    GError *error = nullptr;
    gboolean removed =
        secret_service_clear_sync(connection, genericPasswordSchema(), attributes.table, nullptr, &error);
    g_object_unref(connection);
    if (error) {
        return statusOfError(error);
    }
    return removed ? secretSuccess : secretNotFound;
}

} // namespace zkc::platform
