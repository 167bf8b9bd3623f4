#pragma once

#include "core/text/String.h"

#include <vector>

// Where the application lives and which servers it talks to.
namespace qd {

// The namespace of this run (see zkc::applicationNamespace): Marqel / marqel,
// MarqelDebug / marqel.debug, MarqelTest-<suffix> / marqel.test.<suffix>...
struct AppNamespace {
    zkc::String name;
    zkc::String identifier;
};
AppNamespace appNamespace();

// True when USE_COPPERLANE_SERVER is exactly "Y" or "YES".
bool useCopperlaneServer();

// The application's own folder among the user's data: $XDG_DATA_HOME/<name>
// (by default ~/.local/share/<name>), <name> the namespace's name, the one the
// log folder uses. Made private to the user (mode 0700) when missing; a
// failure to make it is logged and the path is still returned. The empty
// string (and a log line) when there is no data folder at all.
zkc::String applicationSupportDirectory();
// The cloud folder ".Vazovod" inside it (not created here).
zkc::String connectSupportDirectory();

// The table of servers. Its defaults use reserved ".invalid" names, so
// nothing reaches a third party until real servers are set. A key's value is
// replaced by the environment variable "MARQEL_" + the key in capitals with
// "_" for "-" (MARQEL_QDC_SYNC_SERVER), else by the member of the same name
// in the "servers" object of the settings file; read once per run. The
// settings file's "maximum_answer_bytes" sets the limit on a web answer's
// size at the same time. The empty string for unknown keys.
zkc::String serverSetting(const zkc::String &key);
zkc::String webServerURL();
zkc::String connectInformationURL();
zkc::String connectAccountSettingsURL();
zkc::String syncServerHost();
zkc::String assetServerURL();
// The notification server's host, and its port: 3200 unless the setting
// ends in ":PORT".
zkc::String notifyServerHost();
// MARQEL_CONNECT_PORT read as atoi reads it; 3000 when unset or empty.
int connectPort();
int notifyServerPort();
bool shouldCheckConnectivity(); // false in this build

// One server from which TeX bundles are downloaded.
struct BundleManagerServer {
    zkc::String address;
    bool recommended = false;
    zkc::String title;
    zkc::String description;
    std::vector<zkc::String> countryCodes;
};
std::vector<BundleManagerServer> bundleManagerServers();
// The server whose countries hold the user's country, else the recommended one.
zkc::String defaultBundleServerURL();
// The same choice for a given country code and list (for tests).
zkc::String preferredBundleServerURL(const std::vector<BundleManagerServer> &servers, const zkc::String &country);
// The territory of the user's locale ("SG" for en_SG.UTF-8), empty for none.
zkc::String currentCountryCode();

} // namespace qd
