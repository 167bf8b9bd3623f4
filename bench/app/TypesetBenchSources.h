#pragma once

// The least project a typeset job needs: documents named by path on disk, a
// workspace whose file hashes a benchmark may seed.

#include "app/typeset/TypesetJobSources.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class TypesetWorkspace : public qd::ITypesetWorkspace {
public:
    std::map<zkc::String, zkc::String> hashes;
    bool lacksRootItem() const override { return false; }
    zkc::String temporaryTypesetPath() override { return zkc::String("/tmp"); }
    std::map<zkc::String, zkc::String> fileHashes() const override { return hashes; }
};

class TypesetDocument : public qd::ITypesetDocument {
public:
    explicit TypesetDocument(std::string path) : _path(std::move(path)) {}
    zkc::String path() const override { return zkc::String(_path); }
    zkc::String typesettablePath(const std::shared_ptr<qd::ITypesetWorkspace> &, qd::TypesetBehaviour) const override
    {
        return zkc::String(_path);
    }
    zkc::String typesettableSource() const override { return zkc::String(); }
    zkc::String textWithoutObjectReplacementCharacters() const override { return zkc::String(); }

private:
    std::string _path;
};

class TypesetFileSet : public qd::ITypesetFileSet {
public:
    std::vector<std::shared_ptr<qd::ITypesetDocument>> docs;
    std::shared_ptr<TypesetWorkspace> space = std::make_shared<TypesetWorkspace>();

    // A project of the given files, the first its root.
    static std::shared_ptr<TypesetFileSet> of(const std::vector<std::string> &paths)
    {
        auto files = std::make_shared<TypesetFileSet>();
        for (const auto &path : paths)
            files->docs.push_back(std::make_shared<TypesetDocument>(path));
        return files;
    }
    std::vector<std::shared_ptr<qd::ITypesetDocument>> documents() const override { return docs; }
    std::shared_ptr<qd::ITypesetWorkspace> workspace() const override { return space; }
};

} // namespace bench
