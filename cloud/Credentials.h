#pragma once

// The signed-in user's identity and secrets for the web service: the whole
// set in the keyring, a copy without secrets in a small hidden file.

#include <cstdint>
#include <memory>
#include <utility>

#include "core/base/Keychain.h"
#include "core/json/JSONFile.h"
#include "core/text/String.h"

namespace qdw {

class Credentials : public zkc::JSONSerialisable {
public:
    static std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>>
    create(const zkc::String &username, const zkc::String &email, const zkc::String &pubId, const zkc::String &password,
           int64_t sessionId, const zkc::String &sessionKey);
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &username, const zkc::String &email,
                                           const zkc::String &pubId, const zkc::String &password, int64_t sessionId,
                                           const zkc::String &sessionKey);

    // The full form, secrets included.
    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    // "username", "email" and "pub_id" only.
    std::shared_ptr<zkc::JSONObject> pseudoJSON() const;
    std::shared_ptr<zkc::BaseError<>> initWithPseudoJSON(std::shared_ptr<zkc::JSONObject> json);
    // No password and no session key.
    bool isPseudo() const { return password.isEmpty() && sessionKey.isEmpty(); }

    int64_t sessionId = 0;
    zkc::String username;
    zkc::String email;
    zkc::String pubId;
    zkc::String password;
    zkc::String sessionKey;
};

// The reverse-DNS prefix every keyring identifier of the application has.
extern const char *const kKeychainIdentifierPrefix;

// The identifier of a build's own keyring item: "org.", the run's namespace
// identifier ("marqel", "marqel.debug", ...) and ".webapp.app".
zkc::String defaultKeychainIdentifier(const zkc::String &namespaceIdentifier);
// The same for this run's namespace.
zkc::String defaultKeychainIdentifier();

class Authenticator {
public:
    static std::pair<std::shared_ptr<Authenticator>, std::shared_ptr<zkc::BaseError<>>>
    create(const zkc::String &identifier, const zkc::String &cacheFolder);
    std::shared_ptr<zkc::BaseError<>> init(const zkc::String &identifier, const zkc::String &cacheFolder);

    std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>> credentials();
    std::pair<std::shared_ptr<Credentials>, std::shared_ptr<zkc::BaseError<>>> pseudoCredentials();
    zkc::String pseudoCredentialsPath() const;
    // The keyring item always; the pseudo file when asked. The typed password
    // is not kept: every request after the sign-in uses the session key.
    std::shared_ptr<zkc::BaseError<>> registerCredentials(const std::shared_ptr<Credentials> &credentials,
                                                          bool writePseudo);
    // Nothing to delete is success; the pseudo file goes either way.
    std::shared_ptr<zkc::BaseError<>> deleteCredentials();

private:
    std::shared_ptr<zkc::Keychain> keychain;
    zkc::String identifier;
    zkc::String cacheFolder;
};

} // namespace qdw
