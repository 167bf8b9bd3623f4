#pragma once

#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

// One snippet: a piece of text the editor inserts, read from a file of the
// snippets folder. The file starts with header lines "name: ...",
// "group: ..." and "ctrlkey: ..." (any of them, in any order, names in any
// case) ended by an empty line; the rest is the text. A file without header
// lines is all text, named after the file.
class Snippet {
public:
    const zkc::String &name() const { return _name; }
    // "Other" when the file names none.
    const zkc::String &group() const { return _group; }
    // The hot key's letter, lower-cased and trimmed; empty for none.
    const zkc::String &ctrlKey() const { return _ctrlKey; }
    // The manager's running count from 0, in load order; also the tag menus
    // carry.
    int64_t number() const { return _number; }
    int64_t tag() const { return _number; }
    // The text the snippet inserts.
    const zkc::String &contents() const { return _contents; }
    const zkc::String &path() const { return _path; }

    // The snippet of a file's text; empty (with the reason) when it has no
    // text to insert.
    static std::shared_ptr<Snippet> parse(const std::string &text, const zkc::String &fileName, int64_t number,
                                          zkc::String *problem = nullptr);

private:
    zkc::String _name;
    zkc::String _group;
    zkc::String _ctrlKey;
    int64_t _number = 0;
    zkc::String _contents;
    zkc::String _path;
};

// The snippets of the folder "Snippets" in the support folder, read once, in
// file-name order; files that cannot be read or hold no text are logged and
// skipped.
class SnippetManager {
public:
    static std::shared_ptr<SnippetManager> shared();
    static std::shared_ptr<SnippetManager> createWithDirectory(const zkc::String &folder);
    // "<support folder>/Snippets", made when missing (and then given the
    // snippets the application ships).
    static zkc::String snippetsDirectory();

    std::vector<std::shared_ptr<Snippet>> snippets() const;
    // The first snippet whose tag is the number, or empty.
    std::shared_ptr<Snippet> snippetWithTag(int64_t tag) const;
    // Reads the folder again.
    void reload();

private:
    zkc::String _folder;
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<Snippet>> _snippets;
};

} // namespace qd
