#include "cloud/APIClient.h"

namespace qdw {

namespace {

const char* const kEndpointNames[] = {"",      "heartbeat", "account",  "signin", "signout",       "index",
                                      "sub",   "projects",  "folders",  "files",  "collaborations"};

} // namespace

zkc::String APIClient::endpointName(int endpoint)
{
    if (endpoint < 1 || endpoint > 10) {
        return zkc::String();
    }
    return kEndpointNames[endpoint];
}

int APIClient::endpointFromName(const zkc::String& name)
{
    for (int endpoint = 1; endpoint <= 10; ++endpoint) {
        if (name == kEndpointNames[endpoint]) {
            return endpoint;
        }
    }
    return noEndpoint;
}

std::shared_ptr<APIRequest> APIRequest::requestForEndpoint(int method, int endpoint)
{
    auto request = std::make_shared<APIRequest>();
    request->init(APIClient::endpointName(endpoint), method, 0, kFormBody);
    request->endpointNumber = endpoint;
    return request;
}

} // namespace qdw
