#include "app/core/SystemTask.h"

#include "core/base/Environment.h"
#include "core/base/Log.h"
#include "core/base/Process.h"
#include "core/base/Temporary.h"
#include "core/text/Encoding.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace {

const char *const kYetToRun = "Yet to run";
const char *const kDetachedOutput = "No output in detached mode";

} // namespace

QDTask::QDTask(const zkc::String &executablePath, const std::optional<zkc::String> &workingDirectory, bool logStdError,
               std::optional<std::map<zkc::String, zkc::String>> environment, std::vector<zkc::String> arguments)
    : _impl(std::make_unique<zkc::Process>(executablePath, workingDirectory ? *workingDirectory : zkc::String(),
                                           logStdError, std::move(environment), std::move(arguments))),
      _output(kYetToRun)
{}

QDTask::~QDTask() = default;

int QDTask::execute()
{
    _impl->setDetached(_runDetached);
    _impl->setTimeout(_timeoutSeconds);
    int status = _impl->execute();
    _timedOut = _impl->timedOut();
    _launchFailed = _impl->launchError() != nullptr;
    if (_impl->launchError()) {
        // The shell's convention for a command that cannot be run.
        _outputBytes = _impl->launchError()->description().stdString();
        _output = qd::decodeProgramOutput(_outputBytes);
        return 127;
    }
    if (_runDetached) {
        _outputBytes.clear();
        _output = zkc::String(kDetachedOutput);
        return 0;
    }
    _outputBytes = _impl->outputBytes();
    _output = qd::decodeProgramOutput(_outputBytes);
    return status;
}

zkc::String QDTask::output() const
{
    return _output;
}

void QDTask::cancel()
{
    _impl->cancel();
}

namespace qd {

zkc::String decodeProgramOutput(const std::string &bytes)
{
    if (bytes.empty()) {
        return zkc::String();
    }
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    auto [text, ok] = zkc::String::decodeBytes(data, bytes.size(), zkc::kEncodingUTF8);
    if (ok) {
        return text;
    }
    std::u32string codepoints;
    codepoints.reserve(bytes.size());
    for (unsigned char byte : bytes) {
        codepoints.push_back(static_cast<char32_t>(byte));
    }
    return zkc::String::fromCodepoints(codepoints);
}

SystemTask::SystemTask()
    : environment(zkc::processEnvironment()), platformContainer(std::make_shared<SystemTaskPlatformContainer>())
{}

zkc::String SystemTask::description() const
{
    zkc::String text = executablePath;
    for (const auto &argument : arguments) {
        text = text + zkc::String(" ") + argument;
    }
    if (!workingDirectory.isEmpty()) {
        text = text + zkc::String(" (wd = ") + workingDirectory + zkc::String(")");
    }
    return text;
}

std::shared_ptr<zkc::BaseError<>> SystemTask::execute()
{
    std::optional<zkc::String> folder;
    if (!workingDirectory.isEmpty()) {
        folder = workingDirectory;
    }
    auto task = std::make_shared<QDTask>(executablePath, folder, logStdError, environment, arguments);
    {
        std::lock_guard<std::mutex> lock(platformContainer->mutex);
        platformContainer->task = task;
    }
    if (runDetached) {
        task->setRunDetached(true);
    }
    task->setTimeout(timeoutSeconds);
    exitStatus = task->execute();
    output = task->output();
    outputBytes = task->outputBytes();
    if (task->launchFailed())
        return std::make_shared<zkc::BaseError<>>(output);
    return nullptr;
}

void SystemTask::cancel()
{
    std::shared_ptr<QDTask> task;
    {
        std::lock_guard<std::mutex> lock(platformContainer->mutex);
        task = platformContainer->task;
    }
    if (task) {
        task->cancel();
    }
}

std::vector<zkc::String> loginShellArguments(const zkc::String &shellPath, const zkc::String &command)
{
    zkc::String name = shellPath.lastPathComponent();
    std::vector<zkc::String> arguments;
    if (name == "bash" || name == "zsh" || name == "ksh") {
        arguments.emplace_back("--login");
    } else if (name == "sh" || name == "dash") {
        // dash (Debian's /bin/sh) knows only the short form.
        arguments.emplace_back("-l");
    }
    arguments.emplace_back("-c");
    arguments.push_back(command);
    return arguments;
}

std::map<zkc::String, zkc::String> parseNulSeparatedEnvironment(const std::string &bytes)
{
    std::map<zkc::String, zkc::String> result;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        size_t equals = bytes.find('=', start);
        if (equals != std::string::npos && equals > start && equals + 1 < end) {
            zkc::String name = decodeProgramOutput(bytes.substr(start, equals - start));
            zkc::String value = decodeProgramOutput(bytes.substr(equals + 1, end - equals - 1));
            result[name] = value;
        }
        start = end + 1;
    }
    return result;
}

std::map<zkc::String, zkc::String> loginShellEnvironment(const zkc::Path &shellPath)
{
    return loginShellEnvironment(shellPath, zkc::processEnvironment());
}

std::map<zkc::String, zkc::String> loginShellEnvironment(const zkc::Path &shellPath,
                                                         const std::map<zkc::String, zkc::String> &environment,
                                                         double timeoutSeconds)
{
    // A marker nobody's profile prints: what comes before it is the profile's.
    std::random_device device;
    char marker[48];
    std::snprintf(marker, sizeof marker, "--env-%08x%08x%08x--", device(), device(), device());

    SystemTask task;
    task.environment = environment;
    task.executablePath = zkc::String(shellPath);
    task.workingDirectory = zkc::temporaryDirectory();
    task.arguments = loginShellArguments(task.executablePath, zkc::String("printf '%s' '") + zkc::String(marker) +
                                                                  zkc::String("'; exec env -0"));
    task.timeoutSeconds = timeoutSeconds;
    task.execute();
    if (task.platformContainer->task && task.platformContainer->task->timedOut()) {
        zkc::error(zkc::String("loginShellEnvironment: the shell did not finish in time: ") + task.description());
        return {};
    }
    size_t found = task.outputBytes.find(marker);
    if (found == std::string::npos) {
        return {};
    }
    return parseNulSeparatedEnvironment(task.outputBytes.substr(found + std::strlen(marker)));
}

} // namespace qd
