#include "app/core/Snippets.h"

#include "app/core/ApplicationSupport.h"
#include "app/core/UserFiles.h"
#include "core/base/Log.h"

#include <cctype>

namespace qd {

namespace {

std::string lowered(std::string text)
{
    for (char &c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The header field of a line ("name", "group" or "ctrlkey") and its value,
// or an empty field.
std::pair<std::string, std::string> headerField(const std::string &line)
{
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    std::string field = lowered(trimmedLine(line.substr(0, colon)));
    if (field != "name" && field != "group" && field != "ctrlkey") {
        return {};
    }
    return {field, trimmedLine(line.substr(colon + 1))};
}

} // namespace

std::shared_ptr<Snippet> Snippet::parse(const std::string &text, const zkc::String &fileName, int64_t number,
                                        zkc::String *problem)
{
    auto snippet = std::make_shared<Snippet>();
    snippet->_name = fileName.lastPathComponent().stringByDeletingPathExtension();
    snippet->_group = zkc::String("Other");
    snippet->_number = number;
    snippet->_path = fileName;
    size_t position = 0;
    bool sawHeader = false;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        size_t next = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(position, (end == std::string::npos ? text.size() : end) - position);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() && sawHeader) {
            position = next; // the empty line that ends the header
            break;
        }
        auto [field, value] = headerField(line);
        if (field.empty()) {
            break; // no (more) header: the text begins here
        }
        sawHeader = true;
        if (field == "name" && !value.empty()) {
            snippet->_name = zkc::String(value);
        } else if (field == "group" && !value.empty()) {
            snippet->_group = zkc::String(value);
        } else if (field == "ctrlkey") {
            snippet->_ctrlKey = zkc::String(lowered(value));
        }
        position = next;
    }
    std::string body = position < text.size() ? text.substr(position) : std::string();
    if (trimmedLine(body).empty()) {
        if (problem) {
            *problem = zkc::String("it has no text to insert");
        }
        return nullptr;
    }
    snippet->_contents = zkc::String(body);
    return snippet;
}

std::shared_ptr<SnippetManager> SnippetManager::shared()
{
    static std::once_flag once;
    static std::shared_ptr<SnippetManager> *manager = nullptr;
    std::call_once(once,
                   [] { manager = new std::shared_ptr<SnippetManager>(createWithDirectory(snippetsDirectory())); });
    return *manager;
}

std::shared_ptr<SnippetManager> SnippetManager::createWithDirectory(const zkc::String &folder)
{
    auto manager = std::make_shared<SnippetManager>();
    manager->_folder = folder;
    manager->reload();
    return manager;
}

zkc::String SnippetManager::snippetsDirectory()
{
    return ensureUserFolder(applicationSupportDirectory().stringByAppendingPathComponent(zkc::String("Snippets")),
                            zkc::String("snippets"));
}

void SnippetManager::reload()
{
    std::vector<std::shared_ptr<Snippet>> loaded;
    for (const zkc::String &file : visibleFilesInFolder(_folder)) {
        auto text = readUTF8File(file, "snippet");
        if (!text) {
            continue;
        }
        zkc::String problem;
        auto snippet = Snippet::parse(*text, file, static_cast<int64_t>(loaded.size()), &problem);
        if (!snippet) {
            zkc::error("Skipped the snippet '", file, "': ", problem);
            continue;
        }
        loaded.push_back(snippet);
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _snippets = std::move(loaded);
}

std::vector<std::shared_ptr<Snippet>> SnippetManager::snippets() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _snippets;
}

std::shared_ptr<Snippet> SnippetManager::snippetWithTag(int64_t tag) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto &snippet : _snippets) {
        if (snippet->tag() == tag) {
            return snippet;
        }
    }
    return nullptr;
}

} // namespace qd
