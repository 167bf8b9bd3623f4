#pragma once

#include "support/ScriptServer.h"

namespace zkc::testsupport {

// tests/core/server/http_echo_server.py on 127.0.0.1 and a free port, for
// the life of the object.
class LocalHTTPServer : public zktest::ScriptServer {
public:
    LocalHTTPServer() : ScriptServer("tests/core/server/http_echo_server.py") {}
};

} // namespace zkc::testsupport
