#pragma once

#include <QPointer>

#include "app/editor/EditorController.h"
#include "ui/editor/EditorView.h"

namespace qd {

// The core's editor display over one editor view, held weakly: every
// position the core passes or receives is in code points of the editor's
// text and is converted through its storage's translation cache. When the
// view has gone, every operation does nothing and answers empty values.
class EditorDisplayAdaptor : public IEditorDisplay {
public:
    explicit EditorDisplayAdaptor(EditorView *editor) : _editor(editor) {}
    static std::shared_ptr<EditorDisplayAdaptor> create(EditorView *editor)
    {
        return std::make_shared<EditorDisplayAdaptor>(editor);
    }
    EditorView *editor() const { return _editor; }

    std::weak_ptr<SyncTexHubProtocol> synctexController() override;
    void setSynctexController(const std::weak_ptr<SyncTexHubProtocol> &hub) override;
    std::weak_ptr<IEditorController> controller() override;
    void setController(const std::weak_ptr<IEditorController> &controller) override;
    double interpolatedLineAtTopOfEditor() override;
    void setInterpolatedLineAtTopOfEditor(double line) override;
    void willRehighlight() override;
    void didRehighlight() override;
    void replaceTextInRange(zkc::Range range, const zkc::String &text) override;
    void performGroupedChange(const std::function<void()> &changes) override;
    void setEditorView(const EditorViewMode &mode) override;
    void highlightRange(zkc::Range range, uint8_t syntaxClass) override;
    zkc::Range selectedRange() override;
    void setSelectedRange(zkc::Range range) override;
    void setDisplayedText(const zkc::String &text) override;
    zkc::String displayedText() override;
    void breakUndoCoalescing() override;
    void updateTextViewAttributes() override;
    bool insertTabbable(const zkc::String &text, zkc::Range range) override;
    std::shared_ptr<DocumentLinkMerger> connectDocumentMerger() override;
    void flashFindIndicatorForRange(zkc::Range range) override;
    bool capableOfDisplayingTypesetErrors() override { return false; }
    void pushErrors(const std::vector<std::shared_ptr<MarqelTypesetIssue>> &issues) override;
    std::shared_ptr<AutocompleteItem> infoBoxItem() override;
    void displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                            const std::shared_ptr<AutocompletePartial> &partial) override;
    int64_t lineForIndexInUtf16(int64_t index) override;
    bool editorContainsProvisionalText() override;
    void setEditorEventReceiver(const EditorEventReceiver &receiver) override;
    std::shared_ptr<IAutocompleteDisplay> autocompleteDisplay() override;

private:
    TextViewTextStorage *storage() const { return _editor ? _editor->textStorage() : nullptr; }

    QPointer<EditorView> _editor;
};

} // namespace qd
