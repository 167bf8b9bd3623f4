#pragma once

// A certificate for 127.0.0.1 made by openssl in a private temporary folder
// ("cert.pem" and "key.pem"), removed with the object.

#include "support/Command.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zktest {

struct LocalCertificate {
    LocalCertificate()
    {
        char pattern[] = "/tmp/zk-tls-XXXXXX";
        if (!::mkdtemp(pattern)) {
            return;
        }
        folder = pattern;
        commandOutput("openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -days 1 -keyout '" +
                      folder + "/key.pem' -out '" + folder + "/cert.pem' 2>/dev/null");
    }
    ~LocalCertificate()
    {
        if (!folder.empty()) {
            std::filesystem::remove_all(folder);
        }
    }
    LocalCertificate(const LocalCertificate &) = delete;
    LocalCertificate &operator=(const LocalCertificate &) = delete;

    bool made() const { return !folder.empty() && std::filesystem::exists(folder + "/cert.pem"); }

    std::string folder;
};

} // namespace zktest
