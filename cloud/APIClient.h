#pragma once

// The web service's endpoints and the request that goes to one of them.

#include <cstdint>
#include <memory>

#include "core/net/HTTPRequest.h"
#include "core/text/String.h"

namespace qdw {

class APIClient {
public:
    enum EEndpoint : int32_t {
        noEndpoint = 0,
        heartbeat = 1,
        account = 2,
        signin = 3,
        signout = 4,
        index = 5,
        sub = 6,
        projects = 7,
        folders = 8,
        files = 9,
        collaborations = 10,
    };

    // The endpoint's name; empty outside 1 to 10.
    static zkc::String endpointName(int endpoint);
    // The number whose name equals the text exactly, or 0.
    static int endpointFromName(const zkc::String& name);
};

// A request to one endpoint; its path is the endpoint's name (the client puts
// its prefix in front when it sends it).
class APIRequest : public zkc::HTTPRequest {
public:
    static std::shared_ptr<APIRequest> requestForEndpoint(int method, int endpoint);

    int endpoint() const { return endpointNumber; }

private:
    int endpointNumber = 0;
};

} // namespace qdw
