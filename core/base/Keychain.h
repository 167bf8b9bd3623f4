#pragma once

#include "core/base/Error.h"
#include "core/text/String.h"

#include <memory>
#include <utility>

namespace zkc {

// Short secrets kept in the user's keyring (the Secret Service) as generic
// passwords, addressed by this object's service name and a key. When no
// Secret Service can be reached every call fails: secrets are never kept
// anywhere else.
class Keychain {
public:
    Keychain() = default;

    void setService(const String &service) { _service = service; }
    String service() const { return _service; }

    // Replaces any secret stored under the key.
    std::shared_ptr<BaseError<>> setSecret(const String &key, const String &secret);
    std::shared_ptr<BaseError<>> clearSecret(const String &key);
    // (secret, error); the secret is empty whenever the error is set.
    std::pair<String, std::shared_ptr<BaseError<>>> secret(const String &key);

private:
    String _service;
};

} // namespace zkc
