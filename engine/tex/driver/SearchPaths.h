#pragma once

#include "core/base/Data.h"
#include "core/base/Error.h"
#include "core/base/Path.h"
#include "core/base/Reader.h"
#include "core/base/Writer.h"
#include "core/text/String.h"
#include "engine/files/FileSystemProxy.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zkt {

// The kind of file wanted, which picks the folder list searched.
enum class ESearchPathSet : int {
    bibliography = 0,
    texInputs = 1,
    fonts = 2,
};

struct ResolvedPath {
    zkc::Path path;
    bool found = false;
};

// Turns a name as written in a document into a path that exists in the
// engine's file system, searching the folders of the kind of file wanted.
// A relative folder (such as ".") stays relative: the file system's providers
// place relative paths in the job's folder.
class SearchPaths {
public:
    SearchPaths(std::shared_ptr<FileSystemProxy> fileSystemProxy, std::vector<zkc::Path> fontFolders,
                std::vector<zkc::Path> texFolders, std::vector<zkc::Path> bibliographyFolders,
                std::map<zkc::Path, zkc::Path> substitutions = {});

    // Empty in byte mode; in Unicode mode the pack's inputenc.sty is
    // replaced by the pack's marqeltex-unicode-inputenc.sty, which only sets
    // the encoding the line input decodes files in.
    static std::map<zkc::Path, zkc::Path> makeSubstitutions(bool unicodeMode);

    ResolvedPath resolveFile(const zkc::String &name, ESearchPathSet set,
                             const std::function<bool(const zkc::String &)> &accept = nullptr) const;
    // A TeX input as kpathsea finds one: a name whose extension is not one
    // it knows for TeX inputs (.tex, .sty, .cls, ...) is looked for with
    // ".tex" after it first, then as given (lipsum.sty's "lipsum.ltd" is the
    // file lipsum.ltd.tex). The name found goes to foundName.
    ResolvedPath resolveTexInput(const zkc::String &name, std::string *foundName = nullptr) const;
    std::shared_ptr<zkc::DataReader> readerForVirtualFont(const zkc::String &name) const;
    const std::shared_ptr<FileSystemProxy> &fileSystemProxy() const { return _fileSystemProxy; }

    const std::vector<zkc::Path> &fontFolders() const { return _fontFolders; }
    const std::vector<zkc::Path> &texFolders() const { return _texFolders; }
    const std::vector<zkc::Path> &bibliographyFolders() const { return _bibliographyFolders; }

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer);
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    std::map<zkc::Path, zkc::Path> _substitutions;
    std::vector<zkc::Path> _fontFolders;
    std::vector<zkc::Path> _texFolders;
    std::vector<zkc::Path> _bibliographyFolders;
    // Each folder's text as a name is joined to it ("" or ending in "/"),
    // in the order of the folders.
    std::vector<std::string> _fontPrefixes, _texPrefixes, _bibliographyPrefixes;
    std::shared_ptr<FileSystemProxy> _fileSystemProxy;
};

// The name without surrounding white space and, while it is wrapped in double
// quotes, without them.
zkc::String stripFileNameQuotes(const zkc::String &name);

// The names a job could not find, leaving out those formats probe for.
class MissingFileTracker {
public:
    MissingFileTracker();
    void noteMissingFile(const zkc::String &path);
    void reset() { _missing.clear(); }
    std::vector<zkc::String> missingFiles() const;

    std::shared_ptr<zkc::BaseError<>> serialiseTo(zkc::Writer &writer) const;
    std::shared_ptr<zkc::BaseError<>> restoreFrom(zkc::Reader &reader);

private:
    std::set<zkc::String> _missing;
    std::set<zkc::String> _ignoredExtensions;
};

} // namespace zkt
