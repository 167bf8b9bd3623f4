#pragma once

#include "core/observe/Observable.h"
#include "core/text/Range.h"

#include <memory>

namespace qd {

class DocumentModel;

// The source editor's view, as the core sees it.
class IEditorDisplay {
public:
    virtual ~IEditorDisplay() = default;
    // The selection, (-1, 0) when there is none.
    virtual zkc::Range selectedRange() = 0;
};

// The controller behind one source editor.
class EditorController {
public:
    virtual ~EditorController() = default;
    virtual std::shared_ptr<IEditorDisplay> editorDisplay() = 0;
    virtual std::shared_ptr<DocumentModel> currentDocumentModel() = 0;

    // The one observable told, from a task on the main queue, whenever the
    // selection of any editor changes.
    static std::shared_ptr<zkc::BaseObservable<>> selectionChangedObservable();
    // Posts that notification to the main queue.
    static void postSelectionChanged();
};

} // namespace qd
