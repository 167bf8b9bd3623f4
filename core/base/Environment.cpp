#include "core/base/Environment.h"

#include "core/base/Log.h"
#include "core/base/Process.h"
#include "core/base/platform/PosixFiles.h"
#include "core/base/platform/SystemFacts.h"
#include "core/text/CharacterSet.h"

#include <bit>
#include <mutex>

namespace zkc {

namespace {

bool isShellVariableName(const std::string &name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Reads the login files as a login shell would, with all their output
// discarded, and prints the value of the variable named by the first
// argument on the original standard output (kept as descriptor 3).
const char *const loginShellScript = "exec 3>&1 >/dev/null 2>&1 </dev/null\n"
                                     "[ -r /etc/profile ] && . /etc/profile\n"
                                     "if [ -r \"$HOME/.bash_profile\" ]; then . \"$HOME/.bash_profile\"\n"
                                     "elif [ -r \"$HOME/.bash_login\" ]; then . \"$HOME/.bash_login\"\n"
                                     "elif [ -r \"$HOME/.profile\" ]; then . \"$HOME/.profile\"; fi\n"
                                     "printf '%s' \"${!1}\" >&3\n";

// The server-address hook, kept for the whole run (never destroyed, so that
// threads still running at exit may ask for it).
struct WebServerHook {
    std::mutex mutex;
    std::function<String()> provider;
};

WebServerHook &webServerHook()
{
    static WebServerHook &hook = *new WebServerHook();
    return hook;
}

bool isBuildFolderRun(const std::string &executable)
{
    if (executable.empty() || executable[0] != '/') {
        return false;
    }
    std::string folder = executable.substr(0, executable.rfind('/'));
    while (!folder.empty()) {
        if (platform::statusOfPath(folder + "/CMakeCache.txt", true).kind == platform::EntryKind::File) {
            return true;
        }
        folder = folder.substr(0, folder.rfind('/'));
    }
    return false;
}

} // namespace

String homeFolder()
{
    return String(platform::userHomeFolder());
}

const String &computerName()
{
    // Kept for the whole run.
    static const String &name = *new String([] {
        std::string found = platform::computerName();
        if (found.empty()) {
            error("computerName(): unable to determine computer name");
            return String("default");
        }
        return String(found);
    }());
    return name;
}

long appBuildNumber()
{
    return 0;
}

String osVersionString()
{
    return String(platform::operatingSystemVersion());
}

String hardwareModel()
{
    return String(platform::hardwareClass());
}

bool isLittleEndianHost()
{
    return std::endian::native == std::endian::little;
}

std::map<String, String> processEnvironment()
{
    std::map<String, String> result;
    for (const auto &[name, value] : platform::environmentEntries()) {
        result[String(name)] = String(value);
    }
    return result;
}

String environmentVariableFromLoginShell(const String &name, double timeoutSeconds)
{
    std::string variable = name.stdString();
    if (!isShellVariableName(variable)) {
        return String();
    }
    Process shell(String("/bin/bash"), String(), false, std::nullopt,
                  {String("-c"), String(loginShellScript), String("bash"), name});
    shell.setTimeout(timeoutSeconds);
    shell.execute();
    if (shell.timedOut()) {
        error("environmentVariableFromLoginShell(): the login shell did not finish in time");
        return String();
    }
    return shell.output().stringByTrimmingCharactersInSet(CharacterSet::whitespaceAndNewlines());
}

String pathEnvironmentVariable()
{
    return environmentVariableFromLoginShell(String("PATH"));
}

int kindOfRun(const String &home, const std::function<std::optional<String>(const char *name)> &variable,
              const String &executablePath)
{
    std::string homeText = home.stdString();
    if (homeText.find("MarqelOSXUITests") != std::string::npos ||
        homeText.find("MarqelAppStoreUITests") != std::string::npos) {
        return 2;
    }
    auto environment = variable("ZKTEST_ENVIRONMENT");
    if (environment && *environment == "KESTOR") {
        return 2;
    }
    auto xcode = variable("ZKTEST_XCODE_ENVIRONMENT");
    if (xcode && (*xcode == "Y" || *xcode == "YES")) {
        return 2;
    }
    auto uiTests = variable("MARQEL_RUNNING_UNDER_UI_TESTS");
    if (uiTests && (*uiTests == "1" || *uiTests == "Y" || *uiTests == "YES")) {
        return 2;
    }
    return isBuildFolderRun(executablePath.stdString()) ? 1 : 0;
}

int testEnvironment()
{
    static const int kind = [] {
        auto home = platform::environmentValue("HOME");
        String homeText = home ? String(*home) : homeFolder();
        return kindOfRun(
            homeText,
            [](const char *name) -> std::optional<String> {
                auto value = platform::environmentValue(name);
                if (!value) {
                    return std::nullopt;
                }
                return String(*value);
            },
            String(platform::executablePath()));
    }();
    return kind;
}

bool shouldCheckConnectivity()
{
    return false;
}

String webServerURL()
{
    std::function<String()> provider;
    {
        WebServerHook &hook = webServerHook();
        std::lock_guard<std::mutex> lock(hook.mutex);
        provider = hook.provider;
    }
    return provider ? provider() : String();
}

void setWebServerURLProvider(std::function<String()> provider)
{
    WebServerHook &hook = webServerHook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    hook.provider = std::move(provider);
}

} // namespace zkc
