#include "cloud/Credentials.h"

#include "app/core/ApplicationSupport.h"
#include "core/base/File.h"
#include "core/json/JSONText.h"

#include <sys/stat.h>

namespace qdw {

namespace {

const char *const kKeychainKey = "MarqelWebappCredentials";

} // namespace

const char *const kKeychainIdentifierPrefix = "org.marqel";

zkc::String defaultKeychainIdentifier(const zkc::String &namespaceIdentifier)
{
    zkc::String identifier = namespaceIdentifier.isEmpty() ? zkc::String("marqel") : namespaceIdentifier;
    return zkc::String("org.") + identifier + ".webapp.app";
}

zkc::String defaultKeychainIdentifier()
{
    return defaultKeychainIdentifier(qd::appNamespace().identifier);
}

std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>>
Credentials::create(const zkc::String &username, const zkc::String &email, const zkc::String &pubId,
                    const zkc::String &password, int64_t sessionId, const zkc::String &sessionKey)
{
    auto credentials = std::make_shared<Credentials>();
    if (auto error = credentials->init(username, email, pubId, password, sessionId, sessionKey)) {
        return {nullptr, error};
    }
    return {credentials, nullptr};
}

std::shared_ptr<zkc::BaseError<>> Credentials::init(const zkc::String &name, const zkc::String &address,
                                                    const zkc::String &publishedId, const zkc::String &secret,
                                                    int64_t session, const zkc::String &key)
{
    username = name;
    email = address;
    if (username.isEmpty() && email.isEmpty()) {
        return zkc::makeError("Username and email may not be blank.");
    }
    pubId = publishedId;
    password = secret;
    sessionId = session;
    sessionKey = key;
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Credentials::serialise()
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["session_id"] = std::make_shared<zkc::JSONNumber>(sessionId);
    dictionary->dictionary["username"] = std::make_shared<zkc::JSONString>(username);
    dictionary->dictionary["email"] = std::make_shared<zkc::JSONString>(email);
    dictionary->dictionary["pub_id"] = std::make_shared<zkc::JSONString>(pubId);
    dictionary->dictionary["password"] = std::make_shared<zkc::JSONString>(password);
    dictionary->dictionary["session_key"] = std::make_shared<zkc::JSONString>(sessionKey);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> Credentials::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    for (auto [key, field] :
         {std::pair{"username", &username}, {"email", &email}, {"pub_id", &pubId}, {"password", &password}}) {
        *field = zkc::jsonStringForKey(json, key, error);
        if (error) {
            return error;
        }
    }
    sessionId = zkc::jsonIntegerForKey(json, "session_id", error);
    if (error) {
        sessionId = 0;
    }
    sessionKey = zkc::jsonStringForKey(json, "session_key", error);
    if (error) {
        sessionKey = zkc::jsonStringForKey(json, "session_id", error);
        if (error) {
            return error;
        }
    }
    return nullptr;
}

std::shared_ptr<zkc::JSONObject> Credentials::pseudoJSON() const
{
    auto dictionary = std::make_shared<zkc::JSONDictionary>();
    dictionary->dictionary["username"] = std::make_shared<zkc::JSONString>(username);
    dictionary->dictionary["email"] = std::make_shared<zkc::JSONString>(email);
    dictionary->dictionary["pub_id"] = std::make_shared<zkc::JSONString>(pubId);
    return dictionary;
}

std::shared_ptr<zkc::BaseError<>> Credentials::initWithPseudoJSON(std::shared_ptr<zkc::JSONObject> json)
{
    std::shared_ptr<zkc::BaseError<>> error;
    for (auto [key, field] : {std::pair{"username", &username}, {"email", &email}, {"pub_id", &pubId}}) {
        *field = zkc::jsonStringForKey(json, key, error);
        if (error) {
            return error;
        }
    }
    password = zkc::String();
    sessionKey = zkc::String();
    sessionId = 0;
    return nullptr;
}

std::pair<std::shared_ptr<Authenticator>, std::shared_ptr<zkc::BaseError<>>>
Authenticator::create(const zkc::String &identifier, const zkc::String &cacheFolder)
{
    auto authenticator = std::make_shared<Authenticator>();
    if (auto error = authenticator->init(identifier, cacheFolder)) {
        return {nullptr, error};
    }
    return {authenticator, nullptr};
}

std::shared_ptr<zkc::BaseError<>> Authenticator::init(const zkc::String &name, const zkc::String &folder)
{
    if (!name.hasPrefix(kKeychainIdentifierPrefix)) {
        return zkc::makeError(zkc::String("Keychain identifier must start with '") + kKeychainIdentifierPrefix +
                              "'; given '" + name + "'");
    }
    if (folder.isEmpty()) {
        return zkc::makeError("Authenticator's cache directory is blank.");
    }
    if (auto error = zkc::ensureFolderExists(folder)) {
        return zkc::makeError(zkc::String("Authenticator's cache directory could not be created: ") + error->message);
    }
    ::chmod(folder.cString(), 0700);
    cacheFolder = folder;
    identifier = name;
    keychain = std::make_shared<zkc::Keychain>();
    keychain->setService(name);
    return nullptr;
}

std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>> Authenticator::credentials()
{
    auto [secret, error] = keychain->secret(kKeychainKey);
    if (error) {
        return {nullptr, error};
    }
    auto tree = secret.isEmpty() ? nullptr : zkc::parseJSONObjectFromString(secret);
    if (!tree) {
        return {nullptr, zkc::makeError("User credentials may have been tampered with (data type is invalid)")};
    }
    auto credentials = std::make_shared<Credentials>();
    if (auto readError = credentials->initWithJSONRepresentation(tree)) {
        return {nullptr, zkc::makeError(zkc::String("Failed to read user credentials from the keychain: ") +
                                        readError->message)};
    }
    return {credentials, nullptr};
}

std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>> Authenticator::pseudoCredentials()
{
    zkc::String path = pseudoCredentialsPath();
    if (!zkc::fileExistsAtPath(path)) {
        return {nullptr, zkc::makeError("Pseudo credentials not found.")};
    }
    auto [tree, error] = zkc::parseJsonFromPath(path);
    if (error) {
        return {nullptr, zkc::makeError(zkc::String("Pseudo credentials not valid (1):") + error->message)};
    }
    auto credentials = std::make_shared<Credentials>();
    if (auto readError = credentials->initWithPseudoJSON(tree)) {
        return {nullptr, zkc::makeError(zkc::String("Pseudo credentials not valid (2):") + readError->message)};
    }
    return {credentials, nullptr};
}

zkc::String Authenticator::pseudoCredentialsPath() const
{
    return cacheFolder.stringByAppendingPathComponent(zkc::String(".") + identifier + ".credentials.json");
}

std::shared_ptr<zkc::BaseError<>> Authenticator::registerCredentials(const std::shared_ptr<Credentials> &credentials,
                                                                     bool writePseudo)
{
    if (!credentials) {
        return zkc::makeError("Cannot register null credentials.");
    }
    // The keyring keeps the full form, but not the typed password: after the
    // sign-in every request uses the session key.
    auto stored = std::make_shared<Credentials>(*credentials);
    if (!stored->sessionKey.isEmpty()) {
        stored->password = zkc::String();
    }
    auto [text, error] = zkc::serialiseJSONObjectToString(stored->serialise());
    if (error) {
        return zkc::makeError(zkc::String("Failed to create a meaningful string representation of the credentials: ") +
                              error->message);
    }
    if (auto keychainError = keychain->setSecret(kKeychainKey, text)) {
        return keychainError;
    }
    if (!writePseudo) {
        return nullptr;
    }
    auto [pseudo, pseudoError] = zkc::serialiseJSONObjectToString(credentials->pseudoJSON());
    if (pseudoError) {
        return zkc::makeError(zkc::String("Failed to create a pseudo representation of the credentials: ") +
                              pseudoError->message);
    }
    zkc::String path = pseudoCredentialsPath();
    zkc::ensureFolderExists(path.stringByDeletingLastPathComponent());
    // Written whole, readable by the user alone.
    auto bytes = pseudo.utf8Data();
    if (zkc::writeDataAtomically(bytes, path) || ::chmod(path.cString(), 0600) != 0) {
        return zkc::makeError("Failed to write the pseudo representation of the credentials.");
    }
    return nullptr;
}

std::shared_ptr<zkc::BaseError<>> Authenticator::deleteCredentials()
{
    // An item that is gone, or that cannot be read, must not keep the user
    // from signing out: whatever is stored goes.
    auto [stored, readError] = keychain->secret(kKeychainKey);
    if (!readError) {
        if (auto clearError = keychain->clearSecret(kKeychainKey)) {
            return clearError;
        }
    }
    zkc::String path = pseudoCredentialsPath();
    if (zkc::fileExistsAtPath(path) && !zkc::removeItemAtPath(path)) {
        return zkc::makeError("Failed to delete the pseudo representation of the credentials.");
    }
    return nullptr;
}

} // namespace qdw
