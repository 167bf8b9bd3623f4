#pragma once

#include "core/base/Error.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace zkc {
class JSONObject;
}

namespace qd {

class DocumentModel;
class DocumentModelLocation;
class Image;
class ParserSubfile;
class ParseResults;
class WorkspaceController;

// The document object that the editor and the file share.
class DocumentCommon {
public:
    static std::shared_ptr<DocumentCommon> make(const zkc::String &path);

    std::vector<std::shared_ptr<WorkspaceController>> workspaceControllers() const;
    void addWorkspaceController(const std::shared_ptr<WorkspaceController> &controller);
    zkc::String path() const { return _path; }
    zkc::String fileName() const { return _path.lastPathComponent(); }
    void setSavedSelectedRange(zkc::Range range) { _savedSelectedRange = range; }
    // The stored selection when it lies inside `textLength`, else (0, 0).
    zkc::Range savedSelectedRange(unsigned long long textLength) const;

private:
    zkc::String _path;
    zkc::Range _savedSelectedRange{0, 0};
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<WorkspaceController>> _controllers;
};

enum class EQDDocumentModelKind : int { Latex = 0, WovenLatex = 1, Bibtex = 2, Markdown = 3, PlainText = 4 };

// The text of one open document. Edits move every location registered with
// the model.
class DocumentModel : public std::enable_shared_from_this<DocumentModel> {
public:
    // A model with the text, registered with the location park under a new key.
    static std::shared_ptr<DocumentModel> make(const zkc::String &text,
                                               EQDDocumentModelKind kind = EQDDocumentModelKind::Latex);
    ~DocumentModel();

    unsigned long long length() const;
    // The full code point at the index (0 past the end).
    char32_t characterAtIndex(unsigned long long index) const;
    zkc::String text() const;
    zkc::String substringInRange(zkc::Range range) const;
    // The one-based line of the index (lines end at line feeds).
    long lineNumberForIndex(unsigned long long index) const;
    // Replaces the range by the text and moves the registered locations.
    void replaceCharactersInRange(zkc::Range range, const zkc::String &replacement);

    std::shared_ptr<DocumentCommon> documentCommon() const { return _documentCommon; }
    void setDocumentCommon(const std::shared_ptr<DocumentCommon> &document) { _documentCommon = document; }
    uint64_t modelPath() const { return _modelPath; }
    std::shared_ptr<ParserSubfile> ownSubfile() const { return _ownSubfile; }
    void setOwnSubfile(const std::shared_ptr<ParserSubfile> &subfile) { _ownSubfile = subfile; }
    zkc::String pathText() const;
    void setFileName(const zkc::String &name) { _fileName = name; }
    zkc::String fileName() const;
    std::shared_ptr<Image> fileIcon() const;
    EQDDocumentModelKind kind() const { return _kind; }
    bool isLatexSource() const
    {
        return _kind == EQDDocumentModelKind::Latex || _kind == EQDDocumentModelKind::WovenLatex;
    }

    // The latest published parse results, and whether an including document
    // takes over its requirements and its markers.
    std::shared_ptr<ParseResults> latestResults() const;
    void setLatestResults(const std::shared_ptr<ParseResults> &results);
    bool requirementsCountForIncluder() const { return _requirementsCount; }
    bool markersCountForIncluder() const { return _markersCount; }
    void setIncluderTakes(bool requirements, bool markers)
    {
        _requirementsCount = requirements;
        _markersCount = markers;
    }

private:
    DocumentModel() = default;

    mutable std::mutex _mutex;
    zkc::String _text;
    mutable std::vector<unsigned long long> _lineFeeds;
    mutable bool _lineFeedsValid = false;
    EQDDocumentModelKind _kind = EQDDocumentModelKind::Latex;
    uint64_t _modelPath = 0;
    std::shared_ptr<DocumentCommon> _documentCommon;
    std::shared_ptr<ParserSubfile> _ownSubfile;
    zkc::String _fileName;
    std::shared_ptr<ParseResults> _latestResults;
    bool _requirementsCount = true;
    bool _markersCount = true;
};

// The registry of live models and of the locations that follow their edits.
class DocumentModelLocationPark {
public:
    static DocumentModelLocationPark &shared();

    uint64_t registerModel(const std::shared_ptr<DocumentModel> &model);
    void unregisterModel(uint64_t modelPath);
    std::shared_ptr<DocumentModel> modelForPath(uint64_t modelPath) const;
    void registerLocation(uint64_t modelPath, const std::shared_ptr<DocumentModelLocation> &location);
    // Registers many locations of one model at once (a parser's, after a parse).
    void registerLocations(uint64_t modelPath, const std::vector<std::shared_ptr<DocumentModelLocation>> &locations);
    // Moves the locations of the model for an edit that replaced `range` by
    // `replacementLength` code points.
    void adjustForEdit(uint64_t modelPath, zkc::Range range, unsigned long long replacementLength);
    size_t registeredLocationCount(uint64_t modelPath) const;

private:
    struct Entry {
        std::weak_ptr<DocumentModel> model;
        std::vector<std::weak_ptr<DocumentModelLocation>> locations;
        size_t pruneAt = 1024;
    };
    mutable std::mutex _mutex;
    uint64_t _lastPath = 0;
    std::map<uint64_t, Entry> _entries;
};

// A range in one document model that follows the model's edits.
class DocumentModelLocation : public std::enable_shared_from_this<DocumentModelLocation> {
public:
    using ChangeHandler = std::function<std::tuple<zkc::Range, bool>()>;

    DocumentModelLocation() = default;
    virtual ~DocumentModelLocation() = default;

    virtual std::shared_ptr<zkc::JSONObject> toJSON() const;
    virtual std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);
    virtual void setWholeDocument(const std::shared_ptr<DocumentModel> &model);
    virtual void applyToModel(const std::shared_ptr<DocumentModel> &model, zkc::Range range);
    virtual void setModelAndRange(uint64_t modelPath, zkc::Range range);
    virtual zkc::Range range() const;
    virtual bool hasStoredRange() const { return true; }

    static std::shared_ptr<DocumentModelLocation> create(const std::shared_ptr<DocumentModel> &model,
                                                         zkc::Range range);

    uint64_t modelPath() const { return _modelPath.load(std::memory_order_relaxed); }
    std::shared_ptr<DocumentModel> documentModel() const;
    zkc::String text() const;
    bool isEqual(const DocumentModelLocation &other) const;
    // The model's file name, ": " and the one-based line of the range's start.
    zkc::String description() const;
    void setChangeHandler(ChangeHandler handler);
    zkc::Range jumpRange() const;

    // Called by the park on an edit of the model.
    void moveForEdit(zkc::Range edited, unsigned long long replacementLength);

protected:
    std::atomic<uint64_t> _modelPath{0};
    std::atomic<long long> _location{0};
    std::atomic<unsigned long long> _length{0};
    std::shared_ptr<const ChangeHandler> _changeHandler;
};

// A location that always covers the whole current text of its model.
class DocumentModelTrackingLocation : public DocumentModelLocation {
public:
    static std::shared_ptr<DocumentModelTrackingLocation> make(const std::shared_ptr<DocumentModel> &model);
    zkc::Range range() const override;
    bool hasStoredRange() const override { return false; }
};

} // namespace qd
