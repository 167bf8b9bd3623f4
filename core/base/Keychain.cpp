#include "core/base/Keychain.h"

#include "core/base/platform/SecretService.h"

namespace zkc {

namespace {

String withStatus(const char *text, int status)
{
    return String(text) + String(status) + String(").");
}

} // namespace

std::shared_ptr<BaseError<>> Keychain::setSecret(const String &key, const String &secret)
{
    if (key.isEmpty()) {
        return makeError("Cannot set a secret for a blank key.");
    }
    if (secret.isEmpty()) {
        return makeError("Cannot set blank secrets.");
    }
    clearSecret(key);
    int status = platform::storeSecret(_service.stdString(), key.stdString(), secret.stdString());
    if (status != platform::secretSuccess) {
        return makeError(withStatus("Secret could not be saved to keychain (", status));
    }
    return nullptr;
}

std::shared_ptr<BaseError<>> Keychain::clearSecret(const String &key)
{
    if (key.isEmpty()) {
        return makeError("Cannot clear secret for blank keys.");
    }
    int status = platform::clearSecret(_service.stdString(), key.stdString());
    if (status != platform::secretSuccess) {
        return makeError(withStatus("Secret could not be cleared from the keychain (", status));
    }
    return nullptr;
}

std::pair<String, std::shared_ptr<BaseError<>>> Keychain::secret(const String &key)
{
    if (key.isEmpty()) {
        return {String(), makeError("Cannot retrieve secrets for blank keys.")};
    }
    std::string value;
    int status = platform::lookupSecret(_service.stdString(), key.stdString(), value);
    if (status == platform::secretNotFound) {
        return {String(), makeError(withStatus("Secret not found in the keychain (", status))};
    }
    if (status != platform::secretSuccess) {
        return {String(), makeError(withStatus("Secret could not be retrieved from the keychain (", status))};
    }
    return {String(value), nullptr};
}

} // namespace zkc
