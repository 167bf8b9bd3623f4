#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QFont>
#include <QString>

#include "app/core/UTF16TranslationCache.h"
#include "app/editor/EditorController.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"
#include "ui/editor/HangingIndentStateCache.h"

namespace zkc {
class Deferred;
}

namespace qd {

// One replacement in the storage: its range in units of the old text and
// the change in length.
struct StorageDiff {
    TextRange16 range;
    int64_t changeInLength = 0;
};

// The text of the source editor in UTF-16 units, kept in step with its line
// and indent records, its translation to the core's code points, the diff
// observers (views drawn beside the text) and the editor controller, which
// hears of every replacement as a text-replaced event in code points of the
// text before it. Main thread only.
class TextViewTextStorage {
public:
    // Positions are 32-bit in the line records: no text of this many units
    // or more is taken.
    static constexpr size_t maximumLength = 0xFFFFFFFFu;

    TextViewTextStorage();
    TextViewTextStorage(const TextViewTextStorage &) = delete;
    TextViewTextStorage &operator=(const TextViewTextStorage &) = delete;

    size_t length() const { return _cache.length(); }
    QString string() const { return _cache.string(); }
    QString substring(TextRange16 range) const { return _cache.substring(range); }
    char16_t characterAt(size_t index) const { return _cache.characterAt(index); }
    const HangingIndentStateCache &stateCache() const { return _cache; }

    // The one road by which the text changes. A range past the text is
    // clamped (and logged); a result longer than maximumLength is refused
    // (false, logged) and nothing changes.
    // An end of the range between the two halves of a surrogate pair moves
    // out to take the whole character (an empty range moves past it), so no
    // edit splits a character the core counts as one code point.
    bool replaceCharactersInRange(TextRange16 range, const QString &text);
    // The whole text made the `count` bytes (every one below U+0080), read
    // in place while `lender` lives; a block is copied only when an edit
    // changes it. A watcher hears of the old text's removal, then of the
    // new text in parts of watchedRemovalLength. Only while change
    // notifications are suspended (false, nothing changed, otherwise: the
    // caller then gives the text as units).
    bool setBorrowedText(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender);
    // The range clamped to the text, its ends moved off the middle of any
    // surrogate pair as replaceCharactersInRange moves them.
    TextRange16 wholeCharacterRange(TextRange16 range) const;
    // Replacements inside a suspension send no editor event; calls nest.
    void suspendChangeNotifications() { ++_suspendChangeNotifications; }
    void resumeChangeNotifications() { --_suspendChangeNotifications; }
    bool delegateUpdatesSuspended() const { return _suspendChangeNotifications > 0; }

    void setEventReceiver(const EditorEventReceiver &receiver) { _eventReceiver = receiver; }
    // A watcher told of each replacement once it is made: its range in the
    // old text, the text it took out (null when longer than
    // watchedRemovalLength: only its length is told then) and the text it
    // put in. `wanted` is asked first; the watcher is told nothing (and the
    // old text is not read) while it answers false.
    static constexpr size_t watchedRemovalLength = 64 * 1024;
    struct ReplacementWatcher {
        std::function<bool()> wanted;
        std::function<void(TextRange16 range, const QString &removed, const QString &inserted)> replaced;
    };
    void setReplacementWatcher(ReplacementWatcher watcher) { _replacementWatcher = std::move(watcher); }
    zkc::BaseObservable<StorageDiff> *diffObservable() { return &_diffObservable; }
    UTF16TranslationCache *translationCache() { return &_utf16Cache; }

    // Conversions through the translation cache, with positions clamped to
    // the text.
    zkc::Range utf32RangeForUtf16Range(TextRange16 range);
    TextRange16 utf16RangeForUtf32Range(zkc::Range range);
    size_t utf16IndexForUtf32Index(uint64_t index);

    size_t numberOfLines() const { return (size_t)_cache.lineBreakCount() + 1; }
    size_t lineForIndexInUtf16(size_t index) const { return _cache.lineForIndex(index); }
    size_t characterIndexForLineNumberInUtf16(size_t line) const { return _cache.lineStart(line); }
    TextRange16 rangeAround(size_t index) const { return _cache.lineRangeAtIndex(index); }

    // Settings read by the layout: the editor font, the width of a space
    // and of a tab, whether continuation lines hang under their line's
    // indent, and by how much more.
    void updateFromSettings();
    const QFont &font() const { return _font; }
    double spaceWidth() const { return _currentSpaceWidth; }
    double tabWidthInPoints() const { return _tabWidthInPoints; }
    bool hangingIndentOn() const { return _hangingIndentOn; }
    // Head indent of the wrapped continuation of a line of the indent.
    double headIndentForLeadingSpaces(int spaces) const { return spaces * _currentSpaceWidth + _currentHangingIndent; }
    // Called after the settings changed the layout values.
    void setLayoutChangedHandler(std::function<void()> handler) { _layoutChanged = std::move(handler); }

private:
    void internalReplaceCharactersInRange(TextRange16 range, const QString &text);

    int64_t _suspendChangeNotifications = 0;
    bool _hangingIndentOn = true;
    EditorEventReceiver _eventReceiver;
    std::shared_ptr<zkc::Deferred> _token;
    zkc::BaseObservable<StorageDiff> _diffObservable;
    double _currentSpaceWidth = 7;
    double _tabWidthInPoints = 28;
    double _currentHangingIndent = 28;
    QFont _font;
    HangingIndentStateCache _cache;
    UTF16TranslationCache _utf16Cache;
    std::function<void()> _layoutChanged;
    ReplacementWatcher _replacementWatcher;
};

} // namespace qd
