#pragma once

#include "app/parser/FileKinds.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zkc {
class Deferred;
}

namespace qd {

class DocumentCommon;
class DocumentModel;
class FileSystemItem;
class ParseResults;
class ParserSubfileScope;

// One file that the projects' sources include, shared by every project that
// includes it: the item the include resolved to, the kind of include, the
// extra folder searched for includes made inside it and, once loaded, the
// open document. The scopes that point at it are kept weakly, so that the
// include graph can be walked upwards.
class ParserSubfile : public std::enable_shared_from_this<ParserSubfile> {
public:
    ParserSubfile(std::shared_ptr<FileSystemItem> item, EQDDocumentIncludeFileType includeFileType,
                  std::shared_ptr<FileSystemItem> supplementarySearchPath);
    ParserSubfile();
    ~ParserSubfile();

    // A subfile known by its disk path only (projects that parse the files
    // of a folder without the pool).
    static std::shared_ptr<ParserSubfile> make(const zkc::String &path);

    std::shared_ptr<FileSystemItem> item() const { return _item; }
    std::shared_ptr<FileSystemItem> supplementarySearchPath() const { return _supplementarySearchPath; }
    EQDDocumentIncludeFileType includeFileType() const { return _includeFileType; }
    std::shared_ptr<DocumentCommon> documentCommon() const;
    // The path of the file: the document's when loaded, else the item's or
    // the one it was made with.
    zkc::String path() const;
    // The model of the loaded document (or the one set directly); empty
    // while the file is not loaded.
    std::shared_ptr<DocumentModel> documentModel() const;
    // Sets the model of a subfile that is not loaded through a document.
    void setDocumentModel(const std::shared_ptr<DocumentModel> &model);
    // Fires when the subfile gets its document and after each reparse of it.
    zkc::BaseObservable<> &changeObservable() { return *_changeObservable; }
    std::shared_ptr<zkc::BaseObservable<>> sharedChangeObservable() const { return _changeObservable; }

    void loadCompleteWithResultingDocument(const std::shared_ptr<DocumentCommon> &document);
    void markDisposed();
    bool isDisposed() const;

    void registerScope(const std::shared_ptr<ParserSubfileScope> &scope);
    // A null pointer only purges the entries of scopes that are gone.
    void unregisterScope(ParserSubfileScope *scope);
    void unregisterScope(const std::shared_ptr<ParserSubfileScope> &scope) { unregisterScope(scope.get()); }
    bool hasScopes() const;
    size_t registeredScopeCount() const;
    std::vector<std::shared_ptr<ParserSubfile>> includingSubfiles() const;
    // True when `other` is this subfile or includes it, directly or through
    // others; a walk of more than 1001 visits answers true.
    bool isIncludedBy(const std::shared_ptr<ParserSubfile> &other);

    void mergeParseResultsInto(const std::shared_ptr<ParseResults> &results) const;
    void mergeDocumentResults(const std::shared_ptr<ParseResults> &results) const { mergeParseResultsInto(results); }

private:
    bool _isIncludedBy(const std::shared_ptr<ParserSubfile> &other, int &visits);
    void _purgeLocked();

    std::shared_ptr<FileSystemItem> _item;
    std::shared_ptr<FileSystemItem> _supplementarySearchPath;
    EQDDocumentIncludeFileType _includeFileType = EQDDocumentIncludeFileTypeTeX;
    zkc::String _path;
    mutable std::mutex _fieldsMutex;
    std::shared_ptr<DocumentCommon> _documentCommon;
    std::shared_ptr<DocumentModel> _model;
    std::shared_ptr<zkc::Deferred> _documentChangeToken;
    mutable std::mutex _scopesMutex;
    std::vector<std::pair<ParserSubfileScope *, std::weak_ptr<ParserSubfileScope>>> _scopes;
    bool _disposed = false;
    std::shared_ptr<zkc::BaseObservable<>> _changeObservable;
};

} // namespace qd
