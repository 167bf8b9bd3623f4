#pragma once

#include "core/base/Error.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qd {

class DocumentCommon;
class DocumentMarker;
class DocumentModel;
class FileSystemItem;
class Image;
class Marker;
class ParserScope;
class TODOMarker;
class Workspace;

// A marker that designates a whole document model (the root flag set for a
// project's root document).
std::shared_ptr<DocumentMarker> makeDocumentMarker(const std::shared_ptr<DocumentModel> &model, bool isRoot);

// The observable outline of one open project: the tree of its open
// documents, its table of contents, and five marker sets. Main thread only.
class DocumentStructure : public std::enable_shared_from_this<DocumentStructure> {
public:
    // A named list of markers with an observer list of its own.
    class MarkerSet : public std::enable_shared_from_this<MarkerSet> {
    public:
        static std::pair<std::shared_ptr<MarkerSet>, std::shared_ptr<zkc::BaseError<>>>
        create(const zkc::String &name, const std::shared_ptr<Image> &icon);
        std::shared_ptr<zkc::BaseError<>> safeInit(const zkc::String &name, const std::shared_ptr<Image> &icon);
        std::vector<std::shared_ptr<Marker>> markers() const { return _markers; }
        std::vector<std::shared_ptr<Marker>> displayedMarkers() const { return _displayedMarkers; }
        void setDisplayedMarkers(std::vector<std::shared_ptr<Marker>> markers)
        {
            _displayedMarkers = std::move(markers);
        }
        // Replaces both lists and notifies, unless the markers equal the
        // current ones position by position.
        void setMarkers(const std::vector<std::shared_ptr<Marker>> &list);

        zkc::String name;
        std::shared_ptr<Image> icon;
        std::shared_ptr<zkc::BaseObservable<>> observable;

    private:
        std::vector<std::shared_ptr<Marker>> _markers;
        std::vector<std::shared_ptr<Marker>> _displayedMarkers;
    };

    // The root document and, beneath each document, the open documents it
    // includes. Never altered once built.
    class DocumentTree {
    public:
        class Node {
        public:
            std::shared_ptr<DocumentMarker> marker;
            std::vector<std::shared_ptr<Node>> children;
            int64_t nodeCount() const;
            bool isEqual(const Node &other) const;
        };
        explicit DocumentTree(std::shared_ptr<Node> root) : _root(std::move(root)) {}
        std::shared_ptr<Node> rootNode() const { return _root; }
        // The markers of all nodes in pre-order.
        std::vector<std::shared_ptr<DocumentMarker>> nodes();

    private:
        std::vector<std::shared_ptr<DocumentMarker>> _nodeList;
        std::shared_ptr<Node> _root;
    };

    // Sectioning markers nested by level beneath a root, with the begin
    // document, bibliography and end document items in fixed places.
    class TOCTree {
    public:
        class Node {
        public:
            std::shared_ptr<Marker> marker;
            std::vector<std::shared_ptr<Node>> children;
            void addChild(const std::shared_ptr<Marker> &marker);
            // Consumes structure markers from the front of the queue.
            void insertMarkers(std::vector<std::shared_ptr<Marker>> &queue, size_t &front);
            bool isEqual(const Node &other) const;
        };
        TOCTree() : root(std::make_shared<Node>()) {}
        std::shared_ptr<Node> root;
    };

    std::shared_ptr<zkc::BaseError<>> safeInit();

    std::shared_ptr<DocumentTree> documentTree() const { return _documentTree; }
    std::shared_ptr<zkc::BaseObservable<std::shared_ptr<DocumentTree>>> documentTreeObservable() const
    {
        return _documentTreeObservable;
    }
    std::shared_ptr<TOCTree> tocTree() const { return _tocTree; }
    std::shared_ptr<zkc::BaseObservable<std::shared_ptr<TOCTree>>> tocTreeObservable() const
    {
        return _tocTreeObservable;
    }
    std::shared_ptr<MarkerSet> tocMarkerSet() const { return _tocMarkerSet; }
    std::shared_ptr<MarkerSet> figuresMarkerSet() const { return _figuresMarkerSet; }
    std::shared_ptr<MarkerSet> tablesMarkerSet() const { return _tablesMarkerSet; }
    std::shared_ptr<MarkerSet> labelsMarkerSet() const { return _labelsMarkerSet; }
    std::shared_ptr<MarkerSet> citationsMarkerSet() const { return _citationsMarkerSet; }
    std::shared_ptr<zkc::BaseObservable<>> changeObservable() const { return _changeObservable; }

    // Replaces the document tree (and notifies) when it differs.
    void rebuildDocumentTree(const std::shared_ptr<DocumentCommon> &rootDocument);
    void rebuildTOCTree();
    void rebuildTOCTreeAndNotify();
    // Narrows the table of contents by the workspace's outline flags.
    void rebuildTOC(const std::shared_ptr<Workspace> &workspace);

private:
    std::shared_ptr<DocumentTree> _documentTree;
    std::shared_ptr<zkc::BaseObservable<std::shared_ptr<DocumentTree>>> _documentTreeObservable;
    std::shared_ptr<TOCTree> _tocTree;
    std::shared_ptr<zkc::BaseObservable<std::shared_ptr<TOCTree>>> _tocTreeObservable;
    std::shared_ptr<MarkerSet> _tocMarkerSet;
    std::shared_ptr<MarkerSet> _figuresMarkerSet;
    std::shared_ptr<MarkerSet> _tablesMarkerSet;
    std::shared_ptr<MarkerSet> _labelsMarkerSet;
    std::shared_ptr<MarkerSet> _citationsMarkerSet;
    std::shared_ptr<zkc::BaseObservable<>> _changeObservable;
};

// The project's TODO markers, observable.
class ProjectTODOList : public std::enable_shared_from_this<ProjectTODOList> {
public:
    std::shared_ptr<zkc::BaseError<>> safeInit();
    std::vector<std::shared_ptr<TODOMarker>> todos() const { return _todos; }
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    void setMarkers(const std::vector<std::shared_ptr<TODOMarker>> &list);

private:
    std::vector<std::shared_ptr<TODOMarker>> _todos;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};

// What the sidebar shows of a project as a whole: title, file and word
// counts, TODO list, the root document's marker and the outline.
class ProjectMetadata : public std::enable_shared_from_this<ProjectMetadata> {
public:
    static std::pair<std::shared_ptr<ProjectMetadata>, std::shared_ptr<zkc::BaseError<>>>
    create(const zkc::String &title, const std::shared_ptr<FileSystemItem> &rootItem);
    std::shared_ptr<zkc::BaseError<>> safeInit(const zkc::String &title,
                                               const std::shared_ptr<FileSystemItem> &rootItem);

    std::shared_ptr<DocumentMarker> rootDocumentMarkerValue() const { return _rootDocumentMarker; }
    std::shared_ptr<zkc::ObservableValue<zkc::String>> projectTitle() const { return _projectTitle; }
    std::shared_ptr<zkc::ObservableValue<int64_t>> fileCount() const { return _fileCount; }
    std::shared_ptr<zkc::ObservableValue<int64_t>> wordCount() const { return _wordCount; }
    std::shared_ptr<DocumentStructure> documentStructure() const { return _documentStructure; }
    std::shared_ptr<ProjectTODOList> todoList() const { return _todoList; }
    std::shared_ptr<zkc::BaseObservable<>> rootDocumentObservable() const { return _rootDocumentObservable; }

    void rootDocumentMarker(const std::shared_ptr<DocumentMarker> &marker);
    void updateFromRootDocument(const std::shared_ptr<DocumentCommon> &rootDocument);
    void setWordCount(int64_t count);

private:
    std::shared_ptr<FileSystemItem> _rootItem;
    std::shared_ptr<DocumentMarker> _rootDocumentMarker;
    std::shared_ptr<zkc::ObservableValue<zkc::String>> _projectTitle;
    std::shared_ptr<zkc::ObservableValue<int64_t>> _fileCount;
    std::shared_ptr<zkc::ObservableValue<int64_t>> _wordCount;
    std::shared_ptr<zkc::Deferred> _pathObserver;
    std::shared_ptr<DocumentStructure> _documentStructure;
    std::shared_ptr<ProjectTODOList> _todoList;
    std::shared_ptr<zkc::BaseObservable<>> _rootDocumentObservable;
    std::shared_ptr<zkc::BaseObservable<>> _todoListObservable;
};

} // namespace qd
