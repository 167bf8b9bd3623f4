#pragma once

#include "app/parser/FileKinds.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qd {

class DocumentModel;
class DocumentModelLocation;
class EditorController;
class ParseResults;
class ParserSubfileScope;

// One included or linked file of a project.
class ParserSubfile : public std::enable_shared_from_this<ParserSubfile> {
public:
    static std::shared_ptr<ParserSubfile> make(const zkc::String &path);
    virtual ~ParserSubfile() = default;

    zkc::String path() const { return _path; }
    // The open document's model; empty while the file is not loaded.
    std::shared_ptr<DocumentModel> documentModel() const;
    void setDocumentModel(const std::shared_ptr<DocumentModel> &model);
    // Notified when the file's document has been reparsed.
    zkc::BaseObservable<> &changeObservable() { return _changeObservable; }
    void registerScope(const std::shared_ptr<ParserSubfileScope> &scope);
    void unregisterScope(const std::shared_ptr<ParserSubfileScope> &scope);
    size_t registeredScopeCount() const;
    // Takes the loaded document's latest results into `results`: its traits
    // when its requirements count for the includer, its markers and words
    // when its markers do.
    void mergeDocumentResults(const std::shared_ptr<ParseResults> &results) const;

private:
    zkc::String _path;
    mutable std::mutex _mutex;
    std::shared_ptr<DocumentModel> _model;
    std::vector<std::weak_ptr<ParserSubfileScope>> _scopes;
    zkc::BaseObservable<> _changeObservable;
};

// Turns a name that a document includes into a scope of the included file.
class SubfileProvider {
public:
    virtual ~SubfileProvider() = default;
    virtual std::shared_ptr<ParserSubfileScope>
    tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relativeToCurrentFile,
                          const std::shared_ptr<DocumentModelLocation> &location, EQDDocumentIncludeFileType kind,
                          const std::shared_ptr<ParserSubfile> &parent) = 0;
};

// The controller of one open project, as the parsers see it.
class WorkspaceController : public SubfileProvider {
public:
    virtual std::shared_ptr<EditorController> editorController() = 0;
};

// True when the path's extension is one of the user's ignored extensions.
bool hasIgnoredExtension(const zkc::String &path);

} // namespace qd
