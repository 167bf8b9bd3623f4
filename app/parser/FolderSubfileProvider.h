#pragma once

#include "app/document/DocumentModel.h"
#include "app/workspace/WorkspaceController.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class DocumentModel;

// Resolves the files a project's documents include against the project's
// folder on disk, and opens the text ones as documents of the project. A
// name is looked for from the project folder (or from the including file's
// folder when the command says its folder is relative to it, or from the
// folder the command names), with the extensions of its kind tried first and
// then as written; images are also looked for in the graphics folders the
// root document names. Nothing outside the project folder resolves.
class FolderSubfileProvider : public WorkspaceController {
public:
    static std::shared_ptr<FolderSubfileProvider> make(const zkc::String &projectFolder);
    ~FolderSubfileProvider() override;

    std::shared_ptr<EditorController> editorController() override { return nullptr; }
    std::shared_ptr<ParserSubfileScope> tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder,
                                                              bool relativeToCurrentFile,
                                                              const std::shared_ptr<DocumentModelLocation> &location,
                                                              EQDDocumentIncludeFileType kind,
                                                              const std::shared_ptr<ParserSubfile> &parent) override;

    // The file a name resolves to (an absolute path inside the project), or
    // empty.
    zkc::String resolve(const zkc::String &name, const zkc::String &folder, bool relativeToCurrentFile,
                        EQDDocumentIncludeFileType kind, const zkc::String &includingPath) const;

    // Opens the project file as a document of the project and parses it
    // (its includes resolve through this provider); an already open one is
    // returned as it is. Empty when the path is no text file of the project.
    std::shared_ptr<DocumentModel> openDocument(const zkc::String &path);
    // The subfile of the project file, made on first use.
    std::shared_ptr<ParserSubfile> subfileForPath(const zkc::String &path);
    // Folders (relative to the project folder, as \graphicspath writes them)
    // where images are looked for after the usual place.
    void setGraphicsFolders(const std::vector<zkc::String> &folders);
    zkc::String projectFolder() const { return _root; }
    // Lets go of every document (they and their subfiles hold each other).
    void close();

private:
    std::shared_ptr<DocumentModel> _openDocumentLocked(const zkc::String &path,
                                                       const std::shared_ptr<ParserSubfile> &subfile);
    bool _insideProject(const zkc::String &path) const;

    zkc::String _root;
    zkc::String _canonicalRoot;
    mutable std::recursive_mutex _mutex;
    std::map<zkc::String, std::shared_ptr<ParserSubfile>> _subfiles;
    std::vector<zkc::String> _graphicsFolders;
};

// The model kind of a project file by its extension (LaTeX for unknown ones).
EQDDocumentModelKind documentModelKindForPath(const zkc::String &path);

} // namespace qd
