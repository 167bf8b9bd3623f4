#include "core/base/Process.h"

#include "core/base/platform/PosixSpawn.h"

namespace zkc {

Process::Process(const String &executablePath, const String &currentDirectory, bool mergeStandardError,
                 std::optional<std::map<String, String>> environment, std::vector<String> arguments)
    : _executablePath(executablePath), _currentDirectory(currentDirectory), _mergeStandardError(mergeStandardError),
      _environment(std::move(environment)), _arguments(std::move(arguments)),
      _control(std::make_shared<platform::SpawnControl>())
{}

void Process::cancel()
{
    _control->interrupt();
}

int Process::execute()
{
    platform::SpawnRequest request;
    request.executable = _executablePath.stdString();
    for (const auto &argument : _arguments) {
        request.arguments.push_back(argument.stdString());
    }
    request.workingFolder = _currentDirectory.stdString();
    request.mergeStandardError = _mergeStandardError;
    request.capture = !_detached;
    request.timeoutSeconds = _timeout;
    request.control = _control;
    if (_environment) {
        std::map<std::string, std::string> environment;
        for (const auto &[name, value] : *_environment) {
            environment[name.stdString()] = value.stdString();
        }
        request.environment = std::move(environment);
    }

    platform::SpawnResult result = platform::spawnProcess(request);
    _timedOut = result.timedOut;
    _launchError.reset();
    if (!result.started) {
        _launchError = makeError(String("Process::execute: ") + String(result.errorText));
        _outputBytes.clear();
        _output = String();
        return -1;
    }
    if (_detached) {
        return 0;
    }
    _outputBytes = std::move(result.output);
    _output = String(_outputBytes);
    return result.exitStatus;
}

} // namespace zkc
