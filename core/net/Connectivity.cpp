#include "core/net/Connectivity.h"

#include "core/base/Log.h"
#include "core/queue/Queue.h"

#include <mutex>

namespace zkc {

// ----- Connectivity

Connectivity::~Connectivity()
{
    if (monitor)
        monitor->stop();
    monitor.reset();
    observableObject.reset();
}

void Connectivity::init()
{
    observableObject = std::make_shared<BaseObservable<>>();
    value = kOffline;
}

void Connectivity::start()
{
    if (monitor)
        monitor->stop();
    monitor = std::make_unique<RtnetlinkMonitor>();
    value = kWiFi;
    std::weak_ptr<Connectivity> weak = weak_from_this();
    bool listening = monitor->start([weak] {
        Queue::mainQueue()->async([weak] {
            if (auto provider = weak.lock())
                provider->update();
        });
    });
    if (!listening) {
        monitor.reset();
        error("Failed to set the reachability callback");
        return;
    }
    value = kOffline;
    update();
}

void Connectivity::update()
{
    std::vector<RouteEntry> routes;
    LinkFlags links;
    int newValue = kOffline;
    if (readRoutingTables(routes, links) && hasDefaultRouteThroughLiveInterface(routes, links))
        newValue = kWiFi;
    if (newValue == value.load())
        return;
    value = newValue;
    if (observableObject)
        observableObject->notifyObservers();
}

// ----- ConnectivityProxy

std::shared_ptr<ConnectivityProxy> ConnectivityProxy::create(std::shared_ptr<BaseError<>> &error)
{
    auto proxy = std::make_shared<ConnectivityProxy>();
    error = proxy->init();
    if (error)
        return nullptr;
    return proxy;
}

std::shared_ptr<BaseError<>> ConnectivityProxy::init()
{
    std::shared_ptr<BaseError<>> failure;
    observableObject = BaseObservable<>::create(failure);
    if (failure)
        return failure;
    value = kOffline;
    return nullptr;
}

void ConnectivityProxy::setConnectivity(int newValue)
{
    value = newValue;
    observableObject->notifyObservers();
}

// ----- choice of the provider

std::shared_ptr<ConnectivityProvider> makeConnectivityProvider(bool shouldCheckConnectivity, const String &webServerURL,
                                                               const std::vector<String> &serviceDomains)
{
    if (shouldCheckConnectivity) {
        bool ownDomain = false;
        for (const auto &domain : serviceDomains) {
            if (webServerURL.indexOfString(domain) != static_cast<unsigned long long>(-1)) {
                ownDomain = true;
                break;
            }
        }
        if (!ownDomain) {
            std::shared_ptr<BaseError<>> failure;
            auto proxy = ConnectivityProxy::create(failure);
            if (!proxy) {
                error("Failed to init connectivity proxy while using local servers: ", failure);
                return nullptr;
            }
            proxy->setConnectivity(kWiFi);
            return proxy;
        }
    }
    auto provider = std::make_shared<Connectivity>();
    provider->init();
    provider->start();
    return provider;
}

namespace {

// This build never checks connectivity against a web-API server of its own, so
// the service domains are never consulted.
constexpr bool kShouldCheckConnectivity = false;

} // namespace

std::shared_ptr<ConnectivityProvider> sharedConnectivityProvider()
{
    static std::once_flag once;
    static std::shared_ptr<ConnectivityProvider> *provider = nullptr;
    std::call_once(once, [] {
        provider = new std::shared_ptr<ConnectivityProvider>(
            makeConnectivityProvider(kShouldCheckConnectivity, String(), std::vector<String>()));
    });
    return *provider;
}

} // namespace zkc
