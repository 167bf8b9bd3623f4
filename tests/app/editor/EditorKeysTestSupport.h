#pragma once

#include "EditorTestSupport.h"

#include "app/editor/AutocompleteManipulation.h"
#include "app/editor/EditorManipulations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qd::testing {

// The editor as a text in a gap buffer (edits from the end towards the start,
// as the block commands make them, cost no more than the text's length):
// every replacement resets the pending deletion range and leaves the caret
// after the inserted text, as the controller and its view do. Characters are
// handed out as their low 16 bits, as the editor's 16-bit face gives them.
class TextManipulator : public IEditorManipulator {
public:
    explicit TextManipulator(const std::u32string &text = U"") { setText(text); }

    void setText(const std::u32string &text)
    {
        left = text;
        right.clear();
    }
    std::u32string text() const
    {
        std::u32string all = left;
        all.append(right.rbegin(), right.rend());
        return all;
    }

    uint16_t characterAtIndex(int64_t index) override
    {
        const char32_t c = at(index);
        return (uint16_t)(c & 0xFFFF);
    }
    bool characterFlagAtIndex(int64_t) override { return latexAtIndex; }
    int64_t textLength() override { return (int64_t)(left.size() + right.size()); }
    void replaceRange(const zkc::String &replacement, zkc::Range range) override
    {
        pending = zkc::Range(-1, 0);
        if (range.location == -1 && range.length == 0) {
            return;
        }
        ++edits;
        moveGap((size_t)range.max());
        left.resize(left.size() - (size_t)range.length);
        const std::u32string inserted = replacement.codepoints();
        left += inserted;
        selection = zkc::Range((int64_t)left.size(), 0);
    }
    void setSelectedRange(zkc::Range range) override { selection = range; }
    zkc::Range selectedRange() override { return selection; }
    zkc::String modelText() override { return zkc::String::fromCodepoints(text()); }
    bool usesLatexBehaviours() override { return latex; }
    IAutocompleteDisplay *autocompleteDisplay() override { return popup; }
    zkc::Range *manipulationRange() override { return &pending; }
    bool insertTabbable(const zkc::String &token, zkc::Range range) override
    {
        if (!tabbablesWork) {
            return false;
        }
        replaceRange(zkc::String(char32_t(0xFFFC)), range);
        tokens.push_back(utf8(token));
        return true;
    }

    zkc::Range selection{0, 0};
    zkc::Range pending{-1, 0};
    bool latex = true;
    bool latexAtIndex = true;
    bool tabbablesWork = true;
    IAutocompleteDisplay *popup = nullptr;
    std::vector<std::string> tokens;
    int64_t edits = 0;

private:
    char32_t at(int64_t index) const
    {
        if (index < 0) {
            return 0;
        }
        if ((size_t)index < left.size()) {
            return left[(size_t)index];
        }
        const size_t k = (size_t)index - left.size();
        return k < right.size() ? right[right.size() - 1 - k] : 0;
    }
    void moveGap(size_t position)
    {
        while (left.size() > position) {
            right.push_back(left.back());
            left.pop_back();
        }
        while (left.size() < position && !right.empty()) {
            left.push_back(right.back());
            right.pop_back();
        }
    }
    std::u32string left;
    std::u32string right; // reversed
};

// Texts with their selection: "‸" marks a caret, "«" and "»" a selection.
struct MarkedText {
    std::u32string text;
    zkc::Range selection{0, 0};
};

inline std::u32string decodeUtf8(const std::string &bytes)
{
    return zkc::String(bytes).codepoints();
}

inline std::string encodeUtf8(const std::u32string &text)
{
    return zkc::String::fromCodepoints(text).stdString();
}

inline MarkedText parseMarked(const std::string &marked)
{
    MarkedText out;
    int64_t start = -1;
    for (char32_t c : decodeUtf8(marked)) {
        if (c == U'‸') {
            out.selection = zkc::Range((int64_t)out.text.size(), 0);
        } else if (c == U'«') {
            start = (int64_t)out.text.size();
        } else if (c == U'»') {
            out.selection = zkc::Range(start, (uint64_t)((int64_t)out.text.size() - start));
        } else {
            out.text.push_back(c);
        }
    }
    return out;
}

// The text with its selection marked the same way.
inline std::string marked(const std::u32string &text, zkc::Range selection)
{
    std::u32string out;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (selection.length == 0 && (int64_t)i == selection.location) {
            out.push_back(U'‸');
        }
        if (selection.length > 0 && (int64_t)i == selection.location) {
            out.push_back(U'«');
        }
        if (selection.length > 0 && (int64_t)i == (int64_t)selection.max()) {
            out.push_back(U'»');
        }
        if (i < text.size()) {
            out.push_back(text[i]);
        }
    }
    return encodeUtf8(out);
}

// The editor settings the keys read, put back when the test ends.
class EditorSettingsScope {
public:
    EditorSettingsScope()
        : indent(Settings::shared().editorIndentSize()), autoIndent(Settings::shared().autoIndent()),
          match(Settings::shared().autoMatchBeginWithEnd()), complete(Settings::shared().autoComplete())
    {}
    ~EditorSettingsScope()
    {
        Settings::shared().setEditorIndentSize(indent);
        Settings::shared().setAutoIndent(autoIndent);
        Settings::shared().setAutoMatchBeginWithEnd(match);
        Settings::shared().setAutoComplete(complete);
    }
    void set(int64_t indentSize, bool indentOn = true, bool matchOn = true, bool completeOn = true)
    {
        Settings::shared().setEditorIndentSize(indentSize);
        Settings::shared().setAutoIndent(indentOn);
        Settings::shared().setAutoMatchBeginWithEnd(matchOn);
        Settings::shared().setAutoComplete(completeOn);
    }

private:
    int64_t indent;
    bool autoIndent, match, complete;
};

// The controller's dispatch of one control key over a list of behaviours:
// the pending range is kept only for Backspace, the key goes to each in turn
// until one takes it, then every behaviour hears that the key passed.
inline bool passKey(const std::vector<std::shared_ptr<IEditorManipulation>> &behaviours, TextManipulator &editor,
                    int64_t key)
{
    if (key != EditorControlKey::Backspace) {
        editor.pending = zkc::Range(-1, 0);
    }
    bool handled = false;
    for (const auto &behaviour : behaviours) {
        if (behaviour->handleControlKey(key)) {
            handled = true;
            break;
        }
    }
    EditorEvent event;
    event.type = EditorEventType::ControlKeyPassed;
    event.key = (int32_t)key;
    for (const auto &behaviour : behaviours) {
        behaviour->handleEvent(event);
    }
    return handled;
}

} // namespace qd::testing
