#include "app/workspace/DocumentStructure.h"

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/parser/ParseResults.h"
#include "app/parser/ParserScope.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/ParserSubfile.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"

#include <algorithm>
#include <unordered_set>

namespace qd {

namespace {

// Includes nested deeper than this are left out of the document tree: no
// real project nests so far, and the walk must end whatever the graph.
const size_t kStructureMaximumTreeDepth = 4096;

std::shared_ptr<Image> structureImageNamed(const char *name)
{
    auto cache = ImageCache::shared();
    return cache ? cache->imageNamed(zkc::String(name)) : nullptr;
}

bool structureSameMarkers(const std::vector<std::shared_ptr<Marker>> &a, const std::vector<std::shared_ptr<Marker>> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        if (!a[i] || !b[i] || !a[i]->isEqualToMarker(*b[i])) {
            return false;
        }
    }
    return true;
}

bool structureMarkersEqual(const std::shared_ptr<Marker> &a, const std::shared_ptr<Marker> &b)
{
    if (!a || !b) {
        return !a && !b;
    }
    return a == b || a->isEqualToMarker(*b);
}

// The outermost subfile scopes below the scope, in pre-order.
void structureCollectSubfileScopes(const std::shared_ptr<ParserScope> &scope,
                                   std::vector<std::shared_ptr<ParserSubfileScope>> &out)
{
    // An explicit stack: a long run of nested constructs must not deepen the
    // call stack.
    std::vector<std::pair<const ParserScope *, size_t>> stack{{scope.get(), 0}};
    while (!stack.empty()) {
        auto &[current, index] = stack.back();
        const auto &children = current->childrenRef();
        if (index >= children.size()) {
            stack.pop_back();
            continue;
        }
        const auto &child = children[index++];
        if (!child) {
            continue;
        }
        if (auto subfileScope = std::dynamic_pointer_cast<ParserSubfileScope>(child)) {
            out.push_back(subfileScope);
        } else {
            stack.emplace_back(child.get(), 0);
        }
    }
}

void structureFillChildren(const std::shared_ptr<DocumentStructure::DocumentTree::Node> &node,
                           const std::shared_ptr<ParserScope> &scope, std::vector<const DocumentModel *> &ancestors)
{
    if (!scope) {
        return;
    }
    node->children.clear();
    if (ancestors.size() >= kStructureMaximumTreeDepth) {
        return;
    }
    std::vector<std::shared_ptr<ParserSubfileScope>> scopes;
    structureCollectSubfileScopes(scope, scopes);
    for (const auto &subfileScope : scopes) {
        auto subfile = subfileScope->subfile();
        if (!subfile || !subfile->documentCommon()) {
            continue;
        }
        auto model = subfile->documentModel();
        if (!model) {
            continue;
        }
        // A document already on the way down from the root would close a
        // cycle: it is not entered again.
        if (std::find(ancestors.begin(), ancestors.end(), model.get()) != ancestors.end()) {
            continue;
        }
        auto child = std::make_shared<DocumentStructure::DocumentTree::Node>();
        child->marker = makeDocumentMarker(model, false);
        ancestors.push_back(model.get());
        structureFillChildren(child, model->rootScope(), ancestors);
        ancestors.pop_back();
        node->children.push_back(child);
    }
}

} // namespace

std::shared_ptr<DocumentMarker> makeDocumentMarker(const std::shared_ptr<DocumentModel> &model, bool isRoot)
{
    auto marker = std::make_shared<DocumentMarker>();
    marker->setDocument(model, isRoot);
    return marker;
}

// ----- MarkerSet

std::pair<std::shared_ptr<DocumentStructure::MarkerSet>, std::shared_ptr<zkc::BaseError<>>>
DocumentStructure::MarkerSet::create(const zkc::String &name, const std::shared_ptr<Image> &icon)
{
    auto set = std::make_shared<MarkerSet>();
    if (auto error = set->safeInit(name, icon)) {
        return {nullptr, error};
    }
    return {set, nullptr};
}

std::shared_ptr<zkc::BaseError<>> DocumentStructure::MarkerSet::safeInit(const zkc::String &setName,
                                                                         const std::shared_ptr<Image> &setIcon)
{
    name = setName;
    icon = setIcon;
    _markers.clear();
    _displayedMarkers.clear();
    std::shared_ptr<zkc::BaseError<>> error;
    observable = zkc::BaseObservable<>::create(error);
    return error;
}

void DocumentStructure::MarkerSet::setMarkers(const std::vector<std::shared_ptr<Marker>> &list)
{
    if (structureSameMarkers(list, _markers)) {
        return;
    }
    _markers = list;
    _displayedMarkers = list;
    if (observable) {
        observable->notifyObservers();
    }
}

// ----- DocumentTree

int64_t DocumentStructure::DocumentTree::Node::nodeCount() const
{
    int64_t count = 1;
    for (const auto &child : children) {
        count += child->nodeCount();
    }
    return count;
}

bool DocumentStructure::DocumentTree::Node::isEqual(const Node &other) const
{
    if (!structureMarkersEqual(marker, other.marker) || children.size() != other.children.size()) {
        return false;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (!children[i]->isEqual(*other.children[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::shared_ptr<DocumentMarker>> DocumentStructure::DocumentTree::nodes()
{
    if (_nodeList.empty() && _root) {
        std::vector<const Node *> stack{_root.get()};
        while (!stack.empty()) {
            const Node *node = stack.back();
            stack.pop_back();
            _nodeList.push_back(node->marker);
            for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
                stack.push_back(child->get());
            }
        }
    }
    return _nodeList;
}

// ----- TOCTree

void DocumentStructure::TOCTree::Node::addChild(const std::shared_ptr<Marker> &child)
{
    auto node = std::make_shared<Node>();
    node->marker = child;
    children.push_back(node);
}

namespace {

long long structureLevelOf(const std::shared_ptr<Marker> &marker)
{
    auto structure = std::dynamic_pointer_cast<ScopeStructureMarker>(marker);
    return structure ? structure->level() : 0;
}

} // namespace

void DocumentStructure::TOCTree::Node::insertMarkers(std::vector<std::shared_ptr<Marker>> &queue, size_t &front)
{
    if (front >= queue.size()) {
        return;
    }
    if (marker && !std::dynamic_pointer_cast<ScopeStructureMarker>(marker)) {
        return;
    }
    addChild(queue[front++]);
    while (front < queue.size()) {
        auto last = children.back();
        const auto &next = queue[front];
        long long lastLevel = structureLevelOf(last->marker);
        long long nextLevel = structureLevelOf(next);
        if (nextLevel < lastLevel) {
            last->insertMarkers(queue, front);
        } else if (lastLevel < nextLevel) {
            if (marker) {
                return;
            }
            addChild(queue[front++]);
        } else {
            addChild(queue[front++]);
        }
    }
}

bool DocumentStructure::TOCTree::Node::isEqual(const Node &other) const
{
    if (!structureMarkersEqual(marker, other.marker) || children.size() != other.children.size()) {
        return false;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (!children[i]->isEqual(*other.children[i])) {
            return false;
        }
    }
    return true;
}

// ----- DocumentStructure

std::shared_ptr<zkc::BaseError<>> DocumentStructure::safeInit()
{
    struct SetEntry {
        std::shared_ptr<MarkerSet> *member;
        const char *name;
        const char *image;
        const char *message;
    };
    const SetEntry sets[] = {
        {&_tocMarkerSet, "Table of Contents", "modules/marker-sets/osx-structureMarkerSetContents",
         "Error creating table of contents marker set."},
        {&_figuresMarkerSet, "Figures", "modules/marker-sets/osx-structureMarkerSetFigures",
         "Error creating list of figures marker set."},
        {&_tablesMarkerSet, "Tables", "modules/marker-sets/osx-structureMarkerSetTables",
         "Error creating list of tables marker set."},
        {&_labelsMarkerSet, "Labels", "modules/marker-sets/osx-structureMarkerSetLabels",
         "Error creating list of labels marker set."},
        {&_citationsMarkerSet, "Citations", "modules/marker-sets/osx-structureMarkerSetCitations",
         "Error creating list of citations marker set."},
    };
    for (const auto &entry : sets) {
        auto [set, error] = MarkerSet::create(zkc::String(entry.name), structureImageNamed(entry.image));
        if (error) {
            return zkc::makeError(zkc::String(entry.message), error);
        }
        *entry.member = set;
    }
    std::shared_ptr<zkc::BaseError<>> error;
    _changeObservable = zkc::BaseObservable<>::create(error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating document structure observer"), error);
    }
    _documentTree.reset();
    _documentTreeObservable = zkc::BaseObservable<std::shared_ptr<DocumentTree>>::create(error);
    if (error) {
        return error;
    }
    _tocTree.reset();
    _tocTreeObservable = zkc::BaseObservable<std::shared_ptr<TOCTree>>::create(error);
    return error;
}

void DocumentStructure::rebuildDocumentTree(const std::shared_ptr<DocumentCommon> &rootDocument)
{
    auto model = rootDocument ? rootDocument->documentModel() : nullptr;
    auto rootScope = model ? model->rootScope() : nullptr;
    if (!rootScope) {
        return;
    }
    auto root = std::make_shared<DocumentTree::Node>();
    root->marker = makeDocumentMarker(model, true);
    std::vector<const DocumentModel *> ancestors{model.get()};
    structureFillChildren(root, rootScope, ancestors);
    if (_documentTree && _documentTree->rootNode()->isEqual(*root)) {
        return;
    }
    _documentTree = std::make_shared<DocumentTree>(root);
    if (_documentTreeObservable) {
        _documentTreeObservable->notifyObservers(_documentTree);
    }
}

void DocumentStructure::rebuildTOCTree()
{
    auto tree = std::make_shared<TOCTree>();
    std::shared_ptr<Marker> begin, bibliography, end;
    std::vector<std::shared_ptr<Marker>> queue;
    for (const auto &marker :
         _tocMarkerSet ? _tocMarkerSet->displayedMarkers() : std::vector<std::shared_ptr<Marker>>()) {
        if (!marker) {
            continue;
        }
        if (auto item = std::dynamic_pointer_cast<ItemMarker>(marker)) {
            if (item->kind() == EQDItemMarkerKindBeginDocument) {
                begin = item;
            } else if (item->kind() == EQDItemMarkerKindBibliography) {
                bibliography = item;
            } else if (item->kind() == EQDItemMarkerKindEndDocument) {
                end = item;
            }
        } else if (std::dynamic_pointer_cast<ScopeStructureMarker>(marker)) {
            queue.push_back(marker);
        }
    }
    if (begin) {
        tree->root->addChild(begin);
    }
    size_t front = 0;
    tree->root->insertMarkers(queue, front);
    if (bibliography) {
        tree->root->addChild(bibliography);
    }
    if (end) {
        tree->root->addChild(end);
    }
    if (!_tocTree || !_tocTree->root->isEqual(*tree->root)) {
        _tocTree = tree;
    }
}

void DocumentStructure::rebuildTOCTreeAndNotify()
{
    auto kept = _tocTree;
    rebuildTOCTree();
    if (!kept || !_tocTree || !kept->root->isEqual(*_tocTree->root)) {
        if (_tocTreeObservable) {
            _tocTreeObservable->notifyObservers(_tocTree);
        }
    }
}

void DocumentStructure::rebuildTOC(const std::shared_ptr<Workspace> &workspace)
{
    if (!_tocMarkerSet) {
        return;
    }
    std::vector<std::shared_ptr<Marker>> narrowed;
    for (const auto &marker : _tocMarkerSet->markers()) {
        auto structure = std::dynamic_pointer_cast<ScopeStructureMarker>(marker);
        if (!structure) {
            narrowed.push_back(marker);
            continue;
        }
        long long level = structure->level();
        bool shown = false;
        if (level == 1) {
            shown = workspace && workspace->showParagraphsInOutline();
        } else if (level == 2) {
            shown = workspace && workspace->showSubSubSectionsInOutline();
        } else if (level == 3) {
            shown = workspace && workspace->showSubSectionsInOutline();
        } else {
            shown = level >= 4 && level <= 7;
        }
        if (shown) {
            narrowed.push_back(marker);
        }
    }
    _tocMarkerSet->setDisplayedMarkers(std::move(narrowed));
    rebuildTOCTree();
}

// ----- ProjectTODOList

std::shared_ptr<zkc::BaseError<>> ProjectTODOList::safeInit()
{
    _todos.clear();
    std::shared_ptr<zkc::BaseError<>> error;
    _observable = zkc::BaseObservable<>::create(error);
    return error;
}

void ProjectTODOList::setMarkers(const std::vector<std::shared_ptr<TODOMarker>> &list)
{
    std::vector<std::shared_ptr<Marker>> a(list.begin(), list.end()), b(_todos.begin(), _todos.end());
    if (structureSameMarkers(a, b)) {
        return;
    }
    _todos = list;
    if (_observable) {
        _observable->notifyObservers();
    }
}

// ----- ProjectMetadata

std::pair<std::shared_ptr<ProjectMetadata>, std::shared_ptr<zkc::BaseError<>>>
ProjectMetadata::create(const zkc::String &title, const std::shared_ptr<FileSystemItem> &rootItem)
{
    auto metadata = std::make_shared<ProjectMetadata>();
    if (auto error = metadata->safeInit(title, rootItem)) {
        return {nullptr, error};
    }
    return {metadata, nullptr};
}

std::shared_ptr<zkc::BaseError<>> ProjectMetadata::safeInit(const zkc::String &title,
                                                            const std::shared_ptr<FileSystemItem> &rootItem)
{
    _rootItem = rootItem;
    std::shared_ptr<zkc::BaseError<>> error;
    _rootDocumentObservable = zkc::BaseObservable<>::create(error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating root document structure observable"), error);
    }
    _projectTitle = zkc::ObservableValue<zkc::String>::create(title, error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating project title value"), error);
    }
    _fileCount = zkc::ObservableValue<int64_t>::create(0, error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating file count value"), error);
    }
    _wordCount = zkc::ObservableValue<int64_t>::create(0, error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating word count value"), error);
    }
    auto structure = std::make_shared<DocumentStructure>();
    if (auto failed = structure->safeInit()) {
        return zkc::makeError(zkc::String("Error creating document structure "), failed);
    }
    _documentStructure = structure;
    auto todos = std::make_shared<ProjectTODOList>();
    if (auto failed = todos->safeInit()) {
        return zkc::makeError(zkc::String("Error creating project TODO list"), failed);
    }
    _todoList = todos;
    _todoListObservable = zkc::BaseObservable<>::create(error);
    if (error) {
        return zkc::makeError(zkc::String("Error creating project todo list observable"), error);
    }
    return nullptr;
}

namespace {

std::shared_ptr<DocumentCommon> structureDocumentOfMarker(const std::shared_ptr<DocumentMarker> &marker)
{
    auto model = marker ? marker->documentModel() : nullptr;
    return model ? model->documentCommon() : nullptr;
}

} // namespace

void ProjectMetadata::rootDocumentMarker(const std::shared_ptr<DocumentMarker> &marker)
{
    _rootDocumentMarker = marker;
    if (_rootDocumentObservable) {
        _rootDocumentObservable->notifyObservers();
    }
    auto document = structureDocumentOfMarker(marker);
    if (!document || document->workspaceControllers().empty()) {
        return;
    }
    auto observable = document->pathChangeObservable();
    if (!observable) {
        return;
    }
    std::weak_ptr<ProjectMetadata> weak = weak_from_this();
    _pathObserver = observable->addObserverBlock([weak, marker] {
        auto metadata = weak.lock();
        if (!metadata) {
            return;
        }
        auto document = structureDocumentOfMarker(marker);
        auto controllers = document ? document->workspaceControllers() : decltype(document->workspaceControllers())();
        if (controllers.empty() || !controllers.front()) {
            return;
        }
        auto workspace = controllers.front()->projectWorkspace();
        zkc::String title = workspace ? workspace->displayTitle() : zkc::String("Unsaved");
        metadata->_projectTitle->set(title);
    });
}

void ProjectMetadata::updateFromRootDocument(const std::shared_ptr<DocumentCommon> &rootDocument)
{
    auto model = rootDocument ? rootDocument->documentModel() : nullptr;
    if (model) {
        rootDocumentMarker(makeDocumentMarker(model, true));
    }
    std::vector<std::shared_ptr<TODOMarker>> todos;
    std::vector<std::shared_ptr<Marker>> toc, figures, tables, labels, citations;
    auto results = model ? model->parseResults() : nullptr;
    if (results) {
        for (const auto &marker : results->markers()) {
            if (!marker || !marker->isStructureMarker()) {
                continue;
            }
            if (auto todo = std::dynamic_pointer_cast<TODOMarker>(marker)) {
                todos.push_back(todo);
            } else if (std::dynamic_pointer_cast<ScopeStructureMarker>(marker)) {
                toc.push_back(marker);
            } else if (std::dynamic_pointer_cast<DocumentMarker>(marker)) {
                continue;
            } else if (auto item = std::dynamic_pointer_cast<ItemMarker>(marker)) {
                switch (item->kind()) {
                case EQDItemMarkerKindFigure: figures.push_back(marker); break;
                case EQDItemMarkerKindLabel: labels.push_back(marker); break;
                case EQDItemMarkerKindTable: tables.push_back(marker); break;
                case EQDItemMarkerKindBibliography:
                case EQDItemMarkerKindAbstract:
                case EQDItemMarkerKindBeginDocument:
                case EQDItemMarkerKindEndDocument: toc.push_back(marker); break;
                case EQDItemMarkerKindCitation: citations.push_back(marker); break;
                default: break;
                }
            }
        }
    }
    _todoList->setMarkers(todos);
    _documentStructure->tocMarkerSet()->setMarkers(toc);
    _documentStructure->figuresMarkerSet()->setMarkers(figures);
    _documentStructure->tablesMarkerSet()->setMarkers(tables);
    _documentStructure->labelsMarkerSet()->setMarkers(labels);
    _documentStructure->citationsMarkerSet()->setMarkers(citations);
    _documentStructure->rebuildDocumentTree(rootDocument);
    _documentStructure->rebuildTOCTreeAndNotify();
    auto tree = _documentStructure->documentTree();
    _fileCount->set(tree ? tree->rootNode()->nodeCount() : 1);
}

void ProjectMetadata::setWordCount(int64_t count)
{
    _wordCount->set(count);
}

} // namespace qd
