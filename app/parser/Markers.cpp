#include "app/parser/Markers.h"

#include "app/editor/EditorController.h"
#include "app/parser/FileKinds.h"
#include "app/parser/ParserScope.h"
#include "app/resources/ImageCache.h"
#include "app/workspace/WorkspaceController.h"
#include "core/observe/Deferred.h"
#include "core/queue/Queue.h"

namespace qd {

// --- Marker -------------------------------------------------------------------

Marker::~Marker() = default;

bool Marker::isEqualToMarker(const Marker &other) const
{
    return title() == other.title() && subtitle() == other.subtitle();
}

void Marker::setCursorChangeHandler(std::function<void(bool)> handler)
{
    auto self = std::static_pointer_cast<Marker>(shared_from_this());
    _cursorChangeHandler = std::move(handler);
    if (!_cursorChangeHandler) {
        _selectionObservation.reset();
    } else if (!_selectionObservation) {
        std::weak_ptr<Marker> weak = self;
        _selectionObservation = EditorController::selectionChangedObservable()->addObserverBlock([weak] {
            auto marker = weak.lock();
            if (!marker) {
                return;
            }
            bool inside = marker->containsCursor();
            if (inside != marker->_cursorInside) {
                marker->_cursorInside = inside;
                marker->updateChangeHandler();
            }
        });
    }
    updateChangeHandler();
}

void Marker::updateChangeHandler()
{
    auto self = std::static_pointer_cast<Marker>(shared_from_this());
    if (!_cursorChangeHandler) {
        return;
    }
    auto handler = _cursorChangeHandler;
    zkc::Queue::mainQueue()->async([handler, self] { handler(self->_cursorInside); });
}

// --- ItemMarker ---------------------------------------------------------------

void ItemMarker::init(const std::shared_ptr<DocumentModel> &model, long long kind, zkc::Range range,
                      const zkc::String &text, const zkc::String &label)
{
    initWithModelPath(model ? model->uniqueID() : 0, kind, range, text, label);
}

void ItemMarker::initWithModelPath(uint64_t modelPath, long long kind, zkc::Range range, const zkc::String &text,
                                   const zkc::String &label)
{
    setModelIdentifierAndRange(modelPath, range.location, range.length);
    _kind = kind;
    _text = text;
    _label = label;
}

zkc::String ItemMarker::referenceCommand() const
{
    if (_label.isEmpty()) {
        return zkc::String();
    }
    return zkc::String("\\ref{") + _label + zkc::String("}");
}

bool ItemMarker::isEqualToMarker(const Marker &other) const
{
    auto *item = dynamic_cast<const ItemMarker *>(&other);
    return item && item->_kind == _kind && isEqual(*item) && item->_text == _text;
}

zkc::String ItemMarker::title() const
{
    switch (_kind) {
    case EQDItemMarkerKindAbstract: return zkc::String("Abstract");
    case EQDItemMarkerKindBeginDocument: return zkc::String("Begin Document");
    case EQDItemMarkerKindEndDocument: return zkc::String("End Document");
    default: return _text;
    }
}

zkc::String ItemMarker::detailText() const
{
    auto model = documentModel();
    zkc::String path = model ? model->path() : zkc::String();
    if (path.isEmpty()) {
        return _text;
    }
    zkc::Range here = range();
    return _text + zkc::String(" -- ") + path.lastPathComponent() + zkc::String(":") +
           zkc::String::format("%i -> %i", (long long)here.location, (long long)here.max());
}

std::shared_ptr<Image> ItemMarker::icon() const
{
    // clang-format off
    static const char *const icons[] = {
        "modules/markers-toc/osx-tocMarkerFigure",          "modules/markers-toc/osx-tocMarkerLabel",
        "modules/markers-toc/osx-tocMarkerTable",           "modules/markers-toc/osx-tocMarkerAddBibliography",
        "modules/markers-toc/osx-tocMarkerAbstract",        "modules/markers-toc/osx-tocMarkerDocumentBegin",
        "modules/markers-toc/osx-tocMarkerDocumentEnd",     "modules/markers-toc/osx-tocMarkerCitation"};
    // clang-format on
    if (_kind < 0 || _kind > 7) {
        return nullptr;
    }
    return ImageCache::shared()->imageNamed(zkc::String(icons[_kind]));
}

bool ItemMarker::isListMarker() const
{
    return _kind == EQDItemMarkerKindFigure || _kind == EQDItemMarkerKindLabel || _kind == EQDItemMarkerKindTable ||
           _kind == EQDItemMarkerKindCitation;
}

// --- DocumentMarker -------------------------------------------------------------

std::shared_ptr<DocumentMarker> DocumentMarker::make(const std::shared_ptr<DocumentModel> &model, bool flag)
{
    auto marker = std::make_shared<DocumentMarker>();
    marker->setDocument(model, flag);
    return marker;
}

void DocumentMarker::setDocument(const std::shared_ptr<DocumentModel> &model, bool flag)
{
    _flag = flag;
    applyToModel(model, 0, 0);
}

bool DocumentMarker::isEqualToMarker(const Marker &other) const
{
    auto *document = dynamic_cast<const DocumentMarker *>(&other);
    return document && documentModel() == document->documentModel() && _flag == document->_flag;
}

zkc::String DocumentMarker::title() const
{
    auto model = documentModel();
    return model ? model->fileName() : zkc::String();
}

std::shared_ptr<Image> DocumentMarker::icon() const
{
    auto model = documentModel();
    return model ? model->documentIcon() : nullptr;
}

// --- ScopeMarker ------------------------------------------------------------------

void ScopeMarker::setScope(const std::shared_ptr<ParserScope> &scope)
{
    auto location = scope ? scope->location() : nullptr;
    zkc::Range range = location ? location->range() : zkc::Range(0, 0);
    setModelIdentifierAndRange(location ? location->modelIdentifier() : 0, range.location, range.length);
}

void TODOMarker::initWithScope(const std::shared_ptr<ParserScope> &scope, const zkc::String &text)
{
    setScope(scope);
    _detail = text;
    _title = text;
}

bool TODOMarker::isEqualToMarker(const Marker &other) const
{
    auto *todo = dynamic_cast<const TODOMarker *>(&other);
    return todo && documentModel() == todo->documentModel() && _title == todo->_title && range() == todo->range();
}

std::shared_ptr<Image> TODOMarker::icon() const
{
    return ImageCache::shared()->imageNamed(zkc::String("modules/todos/osx-todoMarkerBorderless"));
}

// --- ScopeStructureMarker -----------------------------------------------------------

void ScopeStructureMarker::initWithScope(const std::shared_ptr<ParserStructureScope> &scope)
{
    setScope(scope);
    zkc::String shortTitle = scope->shortTitle();
    _title = shortTitle.isEmpty() ? scope->title() : shortTitle;
    _scope = scope;
    _level = scope->level();
}

bool ScopeStructureMarker::isEqualToMarker(const Marker &other) const
{
    auto *structure = dynamic_cast<const ScopeStructureMarker *>(&other);
    return structure && documentModel() == structure->documentModel() && _title == structure->_title &&
           range() == structure->range() && _level == structure->_level;
}

bool ScopeStructureMarker::containsCursor() const
{
    auto model = documentModel();
    if (!model || !_scope) {
        return false;
    }
    auto document = model->documentCommon();
    if (!document) {
        return false;
    }
    for (const auto &controller : document->workspaceControllers()) {
        auto editor = controller ? controller->editorController() : nullptr;
        auto display = editor ? editor->editorDisplay() : nullptr;
        if (!display) {
            continue;
        }
        zkc::Range selected = display->selectedRange();
        if (selected.location == -1 && selected.length == 0) {
            continue;
        }
        if (editor->currentDocumentModel() != model) {
            continue;
        }
        return _scope->locationContainsRange(selected);
    }
    return false;
}

zkc::String ScopeStructureMarker::detailText() const
{
    auto location = _scope ? _scope->location() : nullptr;
    return _title + zkc::String(" (defined in ") + (location ? location->description() : zkc::String()) +
           zkc::String(")");
}

std::shared_ptr<Image> ScopeStructureMarker::icon() const
{
    static const char *const icons[] = {
        "modules/markers-toc/osx-tocMarkerParagraph",  "modules/markers-toc/osx-tocMarkerSubSubSection",
        "modules/markers-toc/osx-tocMarkerSubSection", "modules/markers-toc/osx-tocMarkerSection",
        "modules/markers-toc/osx-tocMarkerChapter",    "modules/markers-toc/osx-tocMarkerPart"};
    if (_level < 1 || _level > 6) {
        return nullptr;
    }
    return ImageCache::shared()->imageNamed(zkc::String(icons[_level - 1]));
}

zkc::String ScopeStructureMarker::accessibilityText() const
{
    return structureTypeName(_level) + zkc::String(": ") + _title;
}

zkc::String ScopeStructureMarker::sourceCommandText() const
{
    if (_level < 1 || _level > 6) {
        return _title;
    }
    return sectionCommandForLevel(_level) + zkc::String("{") + _title + zkc::String("}");
}

} // namespace qd
