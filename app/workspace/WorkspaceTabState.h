#pragma once

#include "app/editor/EditorState.h"
#include "app/workspace/PDFViewState.h"
#include "core/base/Error.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <vector>

namespace qd {

class DocumentModelLocation;

// What a tab of the tab bar shows, and the handler it calls when that changes.
class WorkspaceTabBarItemDataSource {
public:
    virtual zkc::String title() = 0;
    virtual zkc::String toolTip() = 0;
    virtual void setChangeHandler(std::function<void()> handler) = 0;

protected:
    ~WorkspaceTabBarItemDataSource() = default;
};

// One tab of a project window: where its editor and its PDF viewer stand,
// and the histories behind the back and forward buttons (oldest first,
// newest last). Always made with std::make_shared and then reset. Used on
// the main thread only.
//
// JSON form: {"current_editor_state", "forward_editor_states",
// "backward_editor_states", "current_p_d_f_state", "forward_p_d_f_states",
// "backward_p_d_f_states"}, all required.
class WorkspaceTabState final : public WorkspaceTabBarItemDataSource, public zkc::JSONSerialisable {
public:
    // Each editor history holds at most this many entries after a push.
    static constexpr size_t kMaximumHistoryLength = 20;

    // The file name of the tab's document; "(New Tab)" for a document never
    // saved; "" without a location or when the document has gone.
    zkc::String title() override;
    // The whole path of the tab's document; "" as for the title.
    zkc::String toolTip() override;
    void setChangeHandler(std::function<void()> handler) override;

    // The empty state: line 0 without a location, no histories, the null PDF
    // state and a new observable (observers of the old one hear nothing more).
    void reset();
    // A new tab state with copies of the current states and of the four
    // histories (the locations are shared), its own observable and no handler.
    std::shared_ptr<WorkspaceTabState> duplicate() const;

    EditorState currentEditorState() const { return _currentEditorState; }
    // Stores the state (even an equal one), calls the handler, notifies.
    void setCurrentEditorState(const EditorState &state);
    PDFViewState currentPDFState() const { return _currentPDFState; }
    void setCurrentPDFState(const PDFViewState &state);

    std::vector<EditorState> forwardEditorStates() const { return _forwardEditorStates; }
    std::vector<EditorState> backwardEditorStates() const { return _backwardEditorStates; }
    std::vector<PDFViewState> forwardPDFStates() const { return _forwardPDFStates; }
    std::vector<PDFViewState> backwardPDFStates() const { return _backwardPDFStates; }

    // Appends the state unless it equals the newest entry, cuts both editor
    // histories to their newest 20, calls the handler and notifies.
    void pushBackwardEditorState(const EditorState &state);
    void pushForwardEditorState(const EditorState &state);
    // Remove the newest entry (the caller makes sure there is one); neither
    // the handler nor the observers hear of it.
    void popBackwardEditorState();
    void popForwardEditorState();
    void clearForwardEditorStates();

    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }

    std::shared_ptr<zkc::JSONObject> serialise() override { return jsonRepresentation(); }
    // A new dictionary each time. The trees of the entries are kept between
    // calls while the tab is unchanged and every location still has the
    // model, range and path it had (locations follow edits of their
    // documents), so that saving a project whose tabs did not move costs
    // little; the kept trees are never changed.
    std::shared_ptr<zkc::JSONObject> jsonRepresentation() const;
    // Resets, then reads the six keys; histories longer than 20 are kept.
    // Neither calls the handler nor notifies.
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;
    std::shared_ptr<zkc::BaseError<>> autogenInitWithJSONRepresentation(const std::shared_ptr<zkc::JSONObject> &json);

private:
    struct LocationStamp {
        std::shared_ptr<DocumentModelLocation> location;
        uint64_t modelIdentifier = 0;
        zkc::Range range;
        bool live = false;
        zkc::String path;
    };
    struct JSONCache {
        std::shared_ptr<zkc::JSONObject> currentEditorState;
        std::vector<std::shared_ptr<zkc::JSONObject>> forwardEditorStates;
        std::vector<std::shared_ptr<zkc::JSONObject>> backwardEditorStates;
        std::shared_ptr<zkc::JSONObject> currentPDFState;
        std::vector<std::shared_ptr<zkc::JSONObject>> forwardPDFStates;
        std::vector<std::shared_ptr<zkc::JSONObject>> backwardPDFStates;
        std::vector<LocationStamp> stamps;
    };
    static LocationStamp stampOf(const std::shared_ptr<DocumentModelLocation> &location);
    bool cacheIsCurrent() const;
    void changed() { _jsonCache.reset(); }

    void push(std::vector<EditorState> &history, const EditorState &state);
    void announce();
    zkc::String documentPath(bool &hasLocation) const;

    EditorState _currentEditorState;
    std::vector<EditorState> _forwardEditorStates;
    std::vector<EditorState> _backwardEditorStates;
    PDFViewState _currentPDFState;
    std::vector<PDFViewState> _forwardPDFStates;
    std::vector<PDFViewState> _backwardPDFStates;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
    std::function<void()> _changeHandler;
    mutable std::shared_ptr<JSONCache> _jsonCache;
};

} // namespace qd
