#pragma once

#include "core/text/String.h"

#include <functional>
#include <map>
#include <optional>

// Facts about the process and the machine.
namespace zkc {

// The home folder of the user the process runs as: $HOME when it is an
// absolute path, else the user database's. "~" in paths expands to it.
String homeFolder();

// The machine's user-visible name, computed once; "default" (and one
// logged error) when the system gives none.
const String &computerName();

// The application's build number; 0, since this build carries none.
long appBuildNumber();

// The operating system's version text (distribution and kernel).
String osVersionString();

// The machine's hardware class, e.g. "x86_64".
String hardwareModel();

bool isLittleEndianHost();

// Every variable of the process's environment, ordered by String::operator<.
std::map<String, String> processEnvironment();

// The value of a variable as the user's bash login profile sets it (the
// inherited environment as /etc/profile and the first of ~/.bash_profile,
// ~/.bash_login and ~/.profile change it), with surrounding whitespace
// removed; the empty string when neither sets it, when the name is not a
// shell variable name, or when the shell does not finish within the time-out
// (then it is killed). The name never becomes part of shell text: the shell
// receives it as an argument.
String environmentVariableFromLoginShell(const String &name, double timeoutSeconds = 10);

// environmentVariableFromLoginShell("PATH").
String pathEnvironmentVariable();

// The kind of run, computed once: 0 a normal run, 1 a development build run
// from its build folder, 2 a run under automated tests.
int testEnvironment();

// The rule behind testEnvironment, given its inputs: the home folder path,
// a look-up of environment variables and the running executable's path.
int kindOfRun(const String &home, const std::function<std::optional<String>(const char *name)> &variable,
              const String &executablePath);

// Whether the application checks network connectivity against its web-API
// server: off in this build.
bool shouldCheckConnectivity();

// The base address of the web-API server from the server settings, which a
// later layer provides through setWebServerURLProvider; empty until then.
String webServerURL();
void setWebServerURLProvider(std::function<String()> provider);

} // namespace zkc
