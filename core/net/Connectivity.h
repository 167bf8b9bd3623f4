#pragma once

#include "core/base/Error.h"
#include "core/net/platform/Rtnetlink.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <atomic>
#include <memory>
#include <vector>

namespace zkc {

// Whether the Internet can be reached, passed as an int.
enum NetworkReachability : int {
    kOffline = 0,
    kCellular = 1, // never reported on this platform
    kWiFi = 2,     // an ordinary link, wireless or wired
};

// A source of network reachability whose observable is notified after every
// change of the value. Providers are owned by a std::shared_ptr.
class ConnectivityProvider {
public:
    virtual int connectivity() = 0;
    virtual std::shared_ptr<BaseObservable<>> statusObservable() = 0;

protected:
    ~ConnectivityProvider() = default;
};

// Follows the kernel's routing tables: the Internet counts as reachable while a
// default route leaves through an interface that is up and not the loopback.
// Changes are noticed on a listening thread and applied on the main thread.
class Connectivity : public ConnectivityProvider, public std::enable_shared_from_this<Connectivity> {
public:
    virtual ~Connectivity();

    // Makes the observable; the value starts offline.
    void init();
    // Listens to the kernel and reads the current value at once. When the
    // kernel cannot be listened to, the value stays kWiFi so that nothing is
    // held back, and one line is logged.
    void start();
    // Reads the tables again and notifies when the value changed.
    void update();

    int connectivity() override { return value.load(); }
    std::shared_ptr<BaseObservable<>> statusObservable() override { return observableObject; }

private:
    std::shared_ptr<BaseObservable<>> observableObject;
    std::atomic<int> value{kOffline};
    std::unique_ptr<RtnetlinkMonitor> monitor;
};

// A provider that reports a connection whatever the network does, for builds
// that talk to a local test server.
class ConnectivityProxy : public ConnectivityProvider {
public:
    // Constructs and initialises; an empty pointer and `error` set on failure.
    static std::shared_ptr<ConnectivityProxy> create(std::shared_ptr<BaseError<>> &error);
    virtual ~ConnectivityProxy() = default;

    std::shared_ptr<BaseError<>> init();
    // Stores the value and notifies the observable.
    void setConnectivity(int newValue);

    int connectivity() override { return value.load(); }
    std::shared_ptr<BaseObservable<>> statusObservable() override { return observableObject; }

private:
    std::shared_ptr<BaseObservable<>> observableObject;
    std::atomic<int> value{kOffline};
};

// Picks the provider: a proxy reporting kWiFi when connectivity is checked
// against a web-API server outside the given service domains, otherwise a
// started Connectivity. An empty pointer when the proxy cannot be made.
std::shared_ptr<ConnectivityProvider> makeConnectivityProvider(bool shouldCheckConnectivity, const String &webServerURL,
                                                               const std::vector<String> &serviceDomains);

// The process-wide provider, made on first use; may be an empty pointer.
std::shared_ptr<ConnectivityProvider> sharedConnectivityProvider();

} // namespace zkc
