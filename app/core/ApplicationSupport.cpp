#include "app/core/ApplicationSupport.h"

#include "app/core/UserFiles.h"
#include "app/core/platform/Locale.h"

#include "core/base/Environment.h"
#include "core/base/File.h"
#include "core/base/Log.h"
#include "core/base/platform/PosixFiles.h"
#include "core/json/JSONObject.h"
#include "core/json/JSONText.h"
#include "core/net/HTTPRequest.h"
#include "core/text/PathString.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace qd {

AppNamespace appNamespace()
{
    zkc::ApplicationNamespace current = zkc::currentApplicationNamespace();
    return AppNamespace{current.name, current.identifier};
}

bool useCopperlaneServer()
{
    return zkc::useCopperlaneServer();
}

zkc::String applicationSupportDirectory()
{
    zkc::String base;
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        base = zkc::String(dataHome);
    } else {
        zkc::String home = zkc::homeFolder();
        if (!home.isEmpty()) {
            base = zkc::stringByAppendingPathComponent(home, zkc::String(".local/share"));
        }
    }
    if (base.isEmpty()) {
        zkc::error("No URLs returned for system Application Support lookup.");
        return zkc::String();
    }
    zkc::String name = appNamespace().name;
    zkc::String path = zkc::stringByAppendingPathComponent(base, name);
    while (path.length() > 1 && path.hasSuffix(zkc::slashString())) {
        path = path.substringToIndex(path.length() - 1);
    }
    zkc::String problem;
    if (zkc::isDirectoryAtPath(path)) {
        return path;
    }
    if (zkc::fileExistsAtPath(path)) {
        problem = zkc::String("A file exists at the given path, so a directory cannot be created.");
    } else {
        std::string failure;
        if (!zkc::platform::makeFolders(path.stdString(), failure, 0700)) {
            problem = zkc::String("Failed to create directory: ") + zkc::String(failure);
        }
    }
    if (!problem.isEmpty()) {
        zkc::error("Failed to create a Application Support directory '", path, "' (Error: ", problem, ").");
    }
    return path;
}

zkc::String connectSupportDirectory()
{
    return zkc::stringByAppendingPathComponent(applicationSupportDirectory(), zkc::String(".Vazovod"));
}

namespace {

// The settings file's "servers" object, as the user wrote it, or null.
std::shared_ptr<zkc::JSONDictionary> settingsServers(std::shared_ptr<zkc::JSONObject> &root)
{
    zkc::String path =
        applicationSupportDirectory().stringByAppendingPathComponent(zkc::String(".marqel.settings.json"));
    if (!zkc::fileExistsAtPath(path)) {
        return nullptr;
    }
    // A file too large to read is set aside when the settings load.
    auto data = zkc::readDataFromPath(path, kStateFileLimit, static_cast<zkc::ReadRefusal *>(nullptr));
    if (!data || data->length() == 0) {
        return nullptr;
    }
    root =
        zkc::parseJSONObjectFromUTF8(std::string_view(reinterpret_cast<const char *>(data->bytes()), data->length()));
    auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(root.get());
    if (!dictionary) {
        return nullptr;
    }
    auto found = dictionary->dictionary.find(zkc::String("servers"));
    if (found == dictionary->dictionary.end()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<zkc::JSONDictionary>(found->second);
}

// "MARQEL_" and the key in capitals with "-" as "_": "MARQEL_QDC_SYNC_SERVER".
std::string serverVariableName(const zkc::String &key)
{
    std::string name = "MARQEL_";
    for (char c : key.stdString()) {
        name.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return name;
}

const std::map<zkc::String, zkc::String> &serverTable()
{
    static std::once_flag once;
    static const std::map<zkc::String, zkc::String> *table = nullptr;
    std::call_once(once, [] {
        auto *made = new std::map<zkc::String, zkc::String>{
            {zkc::String("qdw-server"), zkc::String("https://www.marqel.invalid/")},
            {zkc::String("qdc-sync-server"), zkc::String("collab.marqel.invalid")},
            // A PEM file whose certificate is pinned in place of the built-in
            // one (for a collaboration server of one's own); empty: built in.
            {zkc::String("qdc-sync-certificate"), zkc::String()},
            {zkc::String("qdc-storage-server"), zkc::String()},
            {zkc::String("qdc-asset-server"), zkc::String("http://assets.marqel.invalid:8111")},
            {zkc::String("qdc-notify-server"), zkc::String("notify.marqel.invalid")},
            // The cloud typesetting service has no built-in host.
            {zkc::String("qd-typeset-server"), zkc::String()},
            // The server of TeX bundles; empty: the built-in list decides.
            {zkc::String("qd-bundle-server"), zkc::String()},
        };
        // The settings file's "servers" object, then an environment variable
        // per key, replace the defaults: the application and the tools can so
        // be pointed at another (a local or a real) service.
        std::shared_ptr<zkc::JSONObject> root;
        if (auto servers = settingsServers(root)) {
            for (auto &[key, value] : *made) {
                auto found = servers->dictionary.find(key);
                auto *text =
                    found == servers->dictionary.end() ? nullptr : dynamic_cast<zkc::JSONString *>(found->second.get());
                if (text) {
                    value = text->string;
                }
            }
        }
        if (auto *dictionary = dynamic_cast<zkc::JSONDictionary *>(root.get())) {
            auto found = dictionary->dictionary.find(zkc::String("maximum_answer_bytes"));
            auto *number =
                found == dictionary->dictionary.end() ? nullptr : dynamic_cast<zkc::JSONNumber *>(found->second.get());
            if (number && number->isInteger() && number->integerValue >= 0) {
                zkc::HTTPRequest::setDefaultMaximumAnswerBytes(static_cast<uint64_t>(number->integerValue));
            }
        }
        for (auto &[key, value] : *made) {
            const char *variable = std::getenv(serverVariableName(key).c_str());
            if (variable && variable[0] != '\0') {
                value = zkc::String(variable);
            }
        }
        table = made;
    });
    return *table;
}

// A server setting of the form "host:port" split; `port` unchanged when the
// setting names no port.
zkc::String hostAndPort(const zkc::String &setting, int &port)
{
    std::string text = setting.stdString();
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size() ||
        text.find_first_not_of("0123456789", colon + 1) != std::string::npos) {
        return setting;
    }
    long value = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    if (value > 0 && value < 65536) {
        port = static_cast<int>(value);
    }
    return zkc::String(text.substr(0, colon));
}

// The core's connectivity and web-API code ask the table for the web server.
const bool webServerProviderInstalled = [] {
    zkc::setWebServerURLProvider([] { return webServerURL(); });
    return true;
}();

zkc::String joinedWithComponent(const zkc::String &base, const char *component)
{
    zkc::String joined = base;
    while (joined.hasSuffix(zkc::String("/"))) {
        joined = joined.substringToIndex(joined.length() - 1);
    }
    return joined + zkc::String("/") + zkc::String(component);
}

} // namespace

zkc::String serverSetting(const zkc::String &key)
{
    const auto &table = serverTable();
    auto found = table.find(key);
    return found == table.end() ? zkc::String() : found->second;
}

zkc::String webServerURL()
{
    return serverSetting(zkc::String("qdw-server"));
}
zkc::String connectInformationURL()
{
    return joinedWithComponent(webServerURL(), "marqel-connect");
}
zkc::String connectAccountSettingsURL()
{
    return joinedWithComponent(webServerURL(), "connect");
}
zkc::String syncServerHost()
{
    return serverSetting(zkc::String("qdc-sync-server"));
}
zkc::String assetServerURL()
{
    return serverSetting(zkc::String("qdc-asset-server"));
}
zkc::String notifyServerHost()
{
    int ignored = 0;
    return hostAndPort(serverSetting(zkc::String("qdc-notify-server")), ignored);
}

int connectPort()
{
    const char *value = std::getenv("MARQEL_CONNECT_PORT");
    if (value == nullptr || value[0] == '\0') {
        return 3000;
    }
    // atoi's reading, without its overflow: leading blanks, a sign, digits.
    if (zkc::String(value).isEmpty()) {
        return 3000; // not UTF-8: read as empty
    }
    long long port = std::strtoll(value, nullptr, 10);
    return port > INT_MAX ? INT_MAX : port < INT_MIN ? INT_MIN : static_cast<int>(port);
}

int notifyServerPort()
{
    int port = 3200;
    hostAndPort(serverSetting(zkc::String("qdc-notify-server")), port);
    return port;
}

bool shouldCheckConnectivity()
{
    return false;
}

std::vector<BundleManagerServer> bundleManagerServers()
{
    std::vector<BundleManagerServer> servers(2);
    servers[0].address = zkc::String("https://bundles-eu.marqel.invalid");
    servers[0].recommended = true;
    servers[0].title = zkc::String("Bundle Manager Server (EU)");
    servers[0].description =
        zkc::String("This is the default server recommended for users in most geographical locations");
    servers[1].address = zkc::String("https://bundles-sg.marqel.invalid");
    servers[1].recommended = false;
    servers[1].title = zkc::String("Bundle Manager Server (Singapore)");
    servers[1].description = zkc::String("This server is recommended for users in Asia Pacific and Oceania");
    for (const char *code : {"AU", "CN", "JP", "HK", "ID", "KH", "KR", "LA", "MM", "MY", "NZ", "SG", "TH", "VN"}) {
        servers[1].countryCodes.emplace_back(code);
    }
    return servers;
}

zkc::String preferredBundleServerURL(const std::vector<BundleManagerServer> &servers, const zkc::String &country)
{
    if (!country.isEmpty()) {
        for (const auto &server : servers) {
            for (const auto &code : server.countryCodes) {
                if (code == country) {
                    return server.address;
                }
            }
        }
    }
    for (const auto &server : servers) {
        if (server.recommended) {
            return server.address;
        }
    }
    if (!servers.empty()) {
        return servers.front().address;
    }
    return zkc::String("https://bundles-eu.marqel.invalid");
}

zkc::String defaultBundleServerURL()
{
    zkc::String chosen = serverSetting(zkc::String("qd-bundle-server"));
    if (!chosen.isEmpty()) {
        return chosen;
    }
    return preferredBundleServerURL(bundleManagerServers(), currentCountryCode());
}

zkc::String currentCountryCode()
{
    return zkc::String(platform::localeTerritory());
}

} // namespace qd
