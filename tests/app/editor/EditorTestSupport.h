#pragma once

#include "app/AppTestSupport.h"
#include "app/core/Settings.h"
#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/editor/AutocompleteItem.h"
#include "app/editor/AutocompleteManager.h"
#include "app/editor/EditorController.h"
#include "app/document/DocumentTestSupport.h"
#include "app/parser/ParserTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace qd::testing {

// An editor view in memory: its text follows every replacement and reports
// it back as a text-change event, as the real view's storage does; every
// call the controller makes is recorded.
class EchoDisplay : public IEditorDisplay {
public:
    void willRehighlight() override { calls.push_back("will"); }
    void didRehighlight() override { calls.push_back("did"); }
    void replaceTextInRange(zkc::Range range, const zkc::String &replacement) override
    {
        calls.push_back("replace " + std::to_string(range.location) + "+" + std::to_string(range.length) + " " +
                        utf8(replacement));
        text.replaceRange(range, replacement);
        EditorEvent event;
        event.type = 0;
        event.text = replacement;
        event.range = range;
        receiver.send(event);
        // The view moves its caret after the inserted text.
        selection = zkc::Range(range.location + (long long)replacement.length(), 0);
    }
    void setEditorView(const EditorViewMode &mode) override
    {
        viewMode = mode;
        calls.push_back("view " + std::to_string(mode.mode));
    }
    void highlightRange(zkc::Range range, uint8_t syntaxClass) override { runs.push_back({range, syntaxClass}); }
    zkc::Range selectedRange() override { return selection; }
    void setSelectedRange(zkc::Range range) override { selection = range; }
    void setDisplayedText(const zkc::String &t) override
    {
        text = t;
        calls.push_back("set text");
    }
    zkc::String displayedText() override { return text; }
    void breakUndoCoalescing() override { calls.push_back("break undo"); }
    void flashFindIndicatorForRange(zkc::Range range) override { flashes.push_back(range); }
    std::shared_ptr<AutocompleteItem> infoBoxItem() override { return infoItem; }
    void displayInfoBoxItem(const std::shared_ptr<AutocompleteItem> &item,
                            const std::shared_ptr<AutocompletePartial> &) override
    {
        infoItem = item;
        calls.push_back(item ? "info show" : "info hide");
    }
    int64_t lineForIndexInUtf16(int64_t index) override { return text.lineNumberForIndex((size_t)index); }
    bool editorContainsProvisionalText() override { return provisional; }
    void setEditorEventReceiver(const EditorEventReceiver &r) override { receiver = r; }
    std::shared_ptr<IAutocompleteDisplay> autocompleteDisplay() override { return popup; }

    // What the user does: types text over the selection through performEdit.
    void type(const std::shared_ptr<EditorController> &controller, const std::string &typed)
    {
        controller->performEdit([&] {
            replaceTextInRange(selection, zkc::String(typed));
            controller->textDidChange();
        });
    }
    void moveCaret(int64_t at)
    {
        selection = zkc::Range(at, 0);
        EditorEvent event;
        event.type = 2;
        receiver.send(event);
    }

    struct Run {
        zkc::Range range;
        uint8_t syntaxClass;
    };
    zkc::String text;
    zkc::Range selection{0, 0};
    std::vector<std::string> calls;
    std::vector<Run> runs;
    std::vector<zkc::Range> flashes;
    std::shared_ptr<AutocompleteItem> infoItem;
    std::shared_ptr<IAutocompleteDisplay> popup;
    EditorViewMode viewMode{-1, zkc::String()};
    bool provisional = false;
    EditorEventReceiver receiver;
};

// An editing behaviour that records what reaches it, and may act.
class RecordingManipulation : public IAutocompleteManipulation {
public:
    RecordingManipulation(std::string name, std::shared_ptr<std::vector<std::string>> log)
        : name(std::move(name)), log(std::move(log))
    {}
    void handleEvent(const EditorEvent &event) override
    {
        log->push_back(name + " event " + std::to_string(event.type) +
                       (event.type == 0   ? " " + utf8(event.text)
                        : event.type == 1 ? " " + std::to_string(event.key)
                                          : ""));
        if (onEvent) {
            onEvent(event);
        }
    }
    bool handleControlKey(int64_t key) override
    {
        log->push_back(name + " key " + std::to_string(key));
        return handledKeys.count(key) > 0;
    }
    void setManipulator(const std::weak_ptr<IEditorManipulator> &m) override { manipulator = m; }
    void willUndoOrRedo() override { log->push_back(name + " undo"); }

    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    std::set<int64_t> handledKeys;
    std::function<void(const EditorEvent &)> onEvent;
    std::weak_ptr<IEditorManipulator> manipulator;
};

inline std::shared_ptr<DocumentCommon> openDocument(const std::string &text, const std::string &path = "/p/main.tex")
{
    auto document = DocumentCommon::create(std::make_shared<FakeBackend>(zkc::String(path)), nullptr, false);
    EXPECT_EQ(document->readFromData(bytesOf(text)), nullptr);
    return document;
}

} // namespace qd::testing
