#pragma once

// The state-file oracle (Python's json and hashlib) and small makers of
// workspaces and root items.

#include "app/core/UserFiles.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/workspace/Workspace.h"
#include "tests/app/AppTestSupport.h"

#include <memory>
#include <string>

namespace qd::testing {

inline std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

inline std::string quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs the oracle script with the given (already quoted) arguments; its
// standard output and errors without the final line break.
inline std::string workspaceOracle(const std::string &arguments)
{
    auto [output, status] =
        runCommand(python() + " " ZK_SOURCE_DIR "/tests/app/workspace/workspace_oracle.py " + arguments + " 2>&1");
    return trimmed(output) + (status == 0 ? "" : " (exit " + std::to_string(status) + ")");
}

inline std::shared_ptr<FileSystemItem> rootItem(const std::string &path, const std::string &fileSystem = "test-fs")
{
    return std::make_shared<FileSystemItem>(zkc::String(path), zkc::String(fileSystem));
}

inline std::shared_ptr<Workspace> newWorkspace(const std::shared_ptr<FileSystemItem> &item)
{
    auto workspace = std::make_shared<Workspace>();
    workspace->initForRootItem(item);
    return workspace;
}

// The workspace's file once every write posted for it has happened.
inline std::string writtenFile(const std::shared_ptr<Workspace> &workspace)
{
    zkc::String path = workspace->workspaceFilePath();
    if (path.isEmpty()) {
        return std::string();
    }
    waitForPathQueue(path);
    return path.stdString();
}

// One member of a written file as Python prints it (sorted keys).
inline std::string memberOf(const std::string &file, const std::string &jsonPath)
{
    return workspaceOracle("get " + quote(file) + " " + quote(jsonPath));
}

} // namespace qd::testing
