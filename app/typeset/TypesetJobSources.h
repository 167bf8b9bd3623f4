#pragma once

#include "app/typeset/TypesetChoices.h"
#include "core/text/String.h"

#include <map>
#include <memory>
#include <vector>

namespace zkc {
class Data;
}

namespace qd {

class FileSystemItem;

// What a typeset job needs of a project's saved state: whether it is an
// untitled document, its folder for generated typeset files and the file
// hashes kept from the last typeset.
class ITypesetWorkspace {
public:
    virtual ~ITypesetWorkspace() = default;
    // True for an untitled document (no root file on disk).
    virtual bool lacksRootItem() const = 0;
    // The workspace's temporary typeset folder, created when needed.
    virtual zkc::String temporaryTypesetPath() = 0;
    // The stored map of file path to content hash.
    virtual std::map<zkc::String, zkc::String> fileHashes() const = 0;
    // The project's root file; none for an untitled document.
    virtual std::shared_ptr<FileSystemItem> rootItem() const { return nullptr; }
};

// What a typeset job needs of one open document.
class ITypesetDocument {
public:
    virtual ~ITypesetDocument() = default;
    virtual zkc::String path() const = 0;
    // The file to typeset for the document: the source itself for LaTeX,
    // else its generated translation.
    virtual zkc::String typesettablePath(const std::shared_ptr<ITypesetWorkspace> &workspace,
                                         TypesetBehaviour behaviour) const = 0;
    // The LaTeX to typeset for the document's kind; empty when it has none.
    virtual zkc::String typesettableSource() const = 0;
    // The document's text without object replacement characters.
    virtual zkc::String textWithoutObjectReplacementCharacters() const = 0;
    // Whether the document is open with a text model; only then does
    // encodedData give its current text.
    virtual bool isViewable() const { return false; }
    // The model's text in the user's extended encoding; empty when it cannot
    // be encoded.
    virtual std::shared_ptr<zkc::Data> encodedData() const { return nullptr; }
};

// The documents a job typesets (root first) and their workspace.
class ITypesetFileSet {
public:
    virtual ~ITypesetFileSet() = default;
    virtual std::vector<std::shared_ptr<ITypesetDocument>> documents() const = 0;
    virtual std::shared_ptr<ITypesetWorkspace> workspace() const = 0;

    std::shared_ptr<ITypesetDocument> rootDocument() const
    {
        auto all = documents();
        return all.empty() ? nullptr : all.front();
    }
    // The item the project's PDF is written to: the root item's path with
    // the extension "pdf" on the root's file system; for an untitled document,
    // the typeset file's PDF on the local disk. Empty without documents.
    virtual std::shared_ptr<FileSystemItem> rootItem() const;
};

} // namespace qd
