#pragma once

#include <string>

// Generic passwords in the Secret Service (the freedesktop keyring API, as
// served by GNOME Keyring or KWallet) through libsecret. Only the D-Bus
// service is used: there is no fall-back to a file.
namespace zkc::platform {

// Status codes of these calls, in the numbering that the keychain's
// messages show.
constexpr int secretSuccess = 0;
constexpr int secretNotFound = -25300;    // no item matches
constexpr int secretUnavailable = -25291; // no Secret Service can be reached
constexpr int secretFailed = -25293;      // the service refused or failed

int storeSecret(const std::string &service, const std::string &account, const std::string &secret);
int lookupSecret(const std::string &service, const std::string &account, std::string &secret);
int clearSecret(const std::string &service, const std::string &account);

} // namespace zkc::platform
