#include "app/workspace/WorkspaceTabState.h"

#include "app/document/DocumentModel.h"
#include "app/document/DocumentModelLocation.h"
#include "app/resources/LocalisationManager.h"
#include "core/observe/SafeShared.h"

namespace qd {

namespace {

const char *const kTabStatePrefix = "WorkspaceTabState::autogenInitWithJSONRepresentation: ";

zkc::String tabStateMessage(const char *text, const char *member = nullptr)
{
    zkc::String result = zkc::String(kTabStatePrefix) + text;
    if (member) {
        result = result + member;
    }
    return result;
}

// Reads an array member into `target`, each element into a fresh default
// state, in the generated reader's manner.
template <typename State>
std::shared_ptr<zkc::BaseError<>> readTabHistory(const zkc::JSONDictionary &dictionary, const char *key,
                                                 const char *member, std::vector<State> &target)
{
    auto found = dictionary.dictionary.find(key);
    if (found == dictionary.dictionary.end()) {
        return zkc::makeError(tabStateMessage("did not find field when deserialising ", member));
    }
    auto array = std::dynamic_pointer_cast<zkc::JSONArray>(found->second);
    if (!array) {
        return zkc::makeError(tabStateMessage("did not find array for ", member));
    }
    target.clear();
    target.reserve(array->array.size());
    for (const auto &element : array->array) {
        State state;
        if (auto error = state.initWithJSONRepresentation(element)) {
            return zkc::makeError(tabStateMessage("failed to deserialise array instance ", member), error);
        }
        target.push_back(state);
    }
    return nullptr;
}

template <typename State>
std::shared_ptr<zkc::BaseError<>> readTabCurrent(const zkc::JSONDictionary &dictionary, const char *key,
                                                 const char *member, State &target)
{
    auto found = dictionary.dictionary.find(key);
    if (found == dictionary.dictionary.end()) {
        return zkc::makeError(tabStateMessage("did not find field when deserialising ", member));
    }
    if (auto error = target.initWithJSONRepresentation(found->second)) {
        return zkc::makeError(tabStateMessage("failed to deserialise ", member), error);
    }
    return nullptr;
}

} // namespace

zkc::String WorkspaceTabState::documentPath(bool &hasLocation) const
{
    EditorState state = _currentEditorState;
    hasLocation = state.location != nullptr;
    if (!state.location) {
        return zkc::String();
    }
    auto model = state.location->documentModel();
    if (!model) {
        // The document has gone (or the location was never attached).
        hasLocation = false;
        return zkc::String();
    }
    return model->path();
}

zkc::String WorkspaceTabState::title()
{
    bool hasLocation = false;
    zkc::String path = documentPath(hasLocation);
    if (!hasLocation) {
        return zkc::String();
    }
    if (path.isEmpty()) {
        return zkc::String("(") + localised("newTab", "New Tab") + ")";
    }
    return path.lastPathComponent();
}

zkc::String WorkspaceTabState::toolTip()
{
    bool hasLocation = false;
    return documentPath(hasLocation);
}

void WorkspaceTabState::setChangeHandler(std::function<void()> handler)
{
    _changeHandler = std::move(handler);
}

void WorkspaceTabState::reset()
{
    changed();
    _currentEditorState = EditorState(0, nullptr);
    _forwardEditorStates.clear();
    _backwardEditorStates.clear();
    _forwardPDFStates.clear();
    _backwardPDFStates.clear();
    _observable = zkc::makeSafeShared<zkc::BaseObservable<>>();
    _currentPDFState = PDFViewState();
}

std::shared_ptr<WorkspaceTabState> WorkspaceTabState::duplicate() const
{
    auto copy = std::make_shared<WorkspaceTabState>();
    copy->reset();
    copy->_currentEditorState = _currentEditorState;
    copy->_forwardEditorStates = _forwardEditorStates;
    copy->_backwardEditorStates = _backwardEditorStates;
    copy->_currentPDFState = _currentPDFState;
    copy->_forwardPDFStates = _forwardPDFStates;
    copy->_backwardPDFStates = _backwardPDFStates;
    return copy;
}

void WorkspaceTabState::announce()
{
    if (_changeHandler) {
        _changeHandler();
    }
    if (_observable) {
        _observable->notifyObservers();
    }
}

void WorkspaceTabState::setCurrentEditorState(const EditorState &state)
{
    changed();
    _currentEditorState.line = state.line;
    _currentEditorState.location = state.location;
    announce();
}

void WorkspaceTabState::setCurrentPDFState(const PDFViewState &state)
{
    changed();
    _currentPDFState = state;
    announce();
}

void WorkspaceTabState::push(std::vector<EditorState> &history, const EditorState &state)
{
    changed();
    if (history.empty() || history.back() != state) {
        history.push_back(state);
    }
    for (auto *list : {&_backwardEditorStates, &_forwardEditorStates}) {
        if (list->size() > kMaximumHistoryLength) {
            list->erase(list->begin(), list->end() - kMaximumHistoryLength);
        }
    }
    announce();
}

void WorkspaceTabState::pushBackwardEditorState(const EditorState &state)
{
    push(_backwardEditorStates, state);
}
void WorkspaceTabState::pushForwardEditorState(const EditorState &state)
{
    push(_forwardEditorStates, state);
}

void WorkspaceTabState::popBackwardEditorState()
{
    changed();
    if (!_backwardEditorStates.empty()) {
        _backwardEditorStates.pop_back();
    }
}

void WorkspaceTabState::popForwardEditorState()
{
    changed();
    if (!_forwardEditorStates.empty()) {
        _forwardEditorStates.pop_back();
    }
}

void WorkspaceTabState::clearForwardEditorStates()
{
    changed();
    _forwardEditorStates.clear();
}

WorkspaceTabState::LocationStamp WorkspaceTabState::stampOf(const std::shared_ptr<DocumentModelLocation> &location)
{
    LocationStamp stamp;
    stamp.location = location;
    stamp.modelIdentifier = location->modelIdentifier();
    stamp.range = location->range();
    if (auto model = location->documentModel()) {
        stamp.live = true;
        stamp.path = model->path();
    }
    return stamp;
}

bool WorkspaceTabState::cacheIsCurrent() const
{
    if (!_jsonCache) {
        return false;
    }
    for (const auto &kept : _jsonCache->stamps) {
        LocationStamp now = stampOf(kept.location);
        // A location whose model has gone writes the path it last knew,
        // which the kept tree may not hold.
        if (now.modelIdentifier != kept.modelIdentifier || now.range != kept.range || now.live != kept.live ||
            now.path != kept.path) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<zkc::JSONObject> WorkspaceTabState::jsonRepresentation() const
{
    if (!cacheIsCurrent()) {
        auto cache = std::make_shared<JSONCache>();
        auto editorTrees = [&](const std::vector<EditorState> &states,
                               std::vector<std::shared_ptr<zkc::JSONObject>> &out) {
            out.reserve(states.size());
            for (const auto &state : states) {
                if (state.location) {
                    cache->stamps.push_back(stampOf(state.location));
                }
                out.push_back(state.jsonRepresentation());
            }
        };
        auto pdfTrees = [](const std::vector<PDFViewState> &states,
                           std::vector<std::shared_ptr<zkc::JSONObject>> &out) {
            out.reserve(states.size());
            for (const auto &state : states) {
                out.push_back(state.jsonRepresentation());
            }
        };
        if (_currentEditorState.location) {
            cache->stamps.push_back(stampOf(_currentEditorState.location));
        }
        cache->currentEditorState = _currentEditorState.jsonRepresentation();
        editorTrees(_forwardEditorStates, cache->forwardEditorStates);
        editorTrees(_backwardEditorStates, cache->backwardEditorStates);
        cache->currentPDFState = _currentPDFState.jsonRepresentation();
        pdfTrees(_forwardPDFStates, cache->forwardPDFStates);
        pdfTrees(_backwardPDFStates, cache->backwardPDFStates);
        _jsonCache = cache;
    }
    const JSONCache &cache = *_jsonCache;
    auto json = std::make_shared<zkc::JSONDictionary>();
    auto &d = json->dictionary;
    d["current_editor_state"] = cache.currentEditorState;
    d["forward_editor_states"] = std::make_shared<zkc::JSONArray>(cache.forwardEditorStates);
    d["backward_editor_states"] = std::make_shared<zkc::JSONArray>(cache.backwardEditorStates);
    d["current_p_d_f_state"] = cache.currentPDFState;
    d["forward_p_d_f_states"] = std::make_shared<zkc::JSONArray>(cache.forwardPDFStates);
    d["backward_p_d_f_states"] = std::make_shared<zkc::JSONArray>(cache.backwardPDFStates);
    return json;
}

std::shared_ptr<zkc::BaseError<>> WorkspaceTabState::initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json)
{
    changed();
    reset();
    return autogenInitWithJSONRepresentation(json);
}

std::shared_ptr<zkc::BaseError<>>
WorkspaceTabState::autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json)
{
    changed();
    auto dictionary = std::dynamic_pointer_cast<zkc::JSONDictionary>(json);
    if (!dictionary) {
        return zkc::makeError(tabStateMessage("required dictionary"));
    }
    if (auto error = readTabCurrent(*dictionary, "current_editor_state", "currentEditorState", _currentEditorState)) {
        return error;
    }
    if (auto error =
            readTabHistory(*dictionary, "forward_editor_states", "forwardEditorStates", _forwardEditorStates)) {
        return error;
    }
    if (auto error =
            readTabHistory(*dictionary, "backward_editor_states", "backwardEditorStates", _backwardEditorStates)) {
        return error;
    }
    if (auto error = readTabCurrent(*dictionary, "current_p_d_f_state", "currentPDFState", _currentPDFState)) {
        return error;
    }
    if (auto error = readTabHistory(*dictionary, "forward_p_d_f_states", "forwardPDFStates", _forwardPDFStates)) {
        return error;
    }
    return readTabHistory(*dictionary, "backward_p_d_f_states", "backwardPDFStates", _backwardPDFStates);
}

} // namespace qd
