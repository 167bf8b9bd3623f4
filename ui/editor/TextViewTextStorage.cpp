#include "ui/editor/TextViewTextStorage.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"

namespace qd {

TextViewTextStorage::TextViewTextStorage()
{
    _utf16Cache.update(nullptr, 0);
    updateFromSettings();
}

TextRange16 TextViewTextStorage::wholeCharacterRange(TextRange16 range) const
{
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    // True when `index` falls between a high and a low surrogate.
    auto insidePair = [&](size_t index) {
        return index > 0 && index < n && QChar::isHighSurrogate(characterAt(index - 1)) &&
               QChar::isLowSurrogate(characterAt(index));
    };
    if (range.length == 0) {
        if (insidePair(range.location)) {
            ++range.location;
        }
        return range;
    }
    if (insidePair(range.location)) {
        --range.location;
        ++range.length;
    }
    if (insidePair(range.end())) {
        ++range.length;
    }
    return range;
}

bool TextViewTextStorage::replaceCharactersInRange(TextRange16 range, const QString &text)
{
    const size_t n = length();
    if (range.location > n || range.length > n - range.location) {
        zkc::error("[TextViewTextStorage replaceCharactersInRange:] range {", (long long)range.location, ", ",
                   (long long)range.length, "} is bad for storage length of ", (long long)n, "; clamped");
    }
    // A pair split in the view would be two code points to the translation
    // and one to the document, and a lone half would reach the session.
    range = wholeCharacterRange(range);
    if (n - range.length + (size_t)text.size() >= maximumLength) {
        zkc::error("[TextViewTextStorage replaceCharactersInRange:] a text of ",
                   (long long)(n - range.length + (size_t)text.size()),
                   " UTF-16 units is larger than the editor can hold; the change is refused");
        return false;
    }
    const zkc::Range range32 = utf32RangeForUtf16Range(range);
    internalReplaceCharactersInRange(range, text);
    if (!delegateUpdatesSuspended()) {
        EditorEvent event;
        event.type = 0;
        event.text = zkc::stringFromQString(text);
        event.range = range32;
        _eventReceiver.send(event);
    }
    return true;
}

bool TextViewTextStorage::setBorrowedText(const uint8_t *bytes, size_t count, const std::shared_ptr<const void> &lender)
{
    if (!delegateUpdatesSuspended() || count >= maximumLength) {
        return false;
    }
    const bool watched = _replacementWatcher.replaced && _replacementWatcher.wanted && _replacementWatcher.wanted();
    const TextRange16 range{0, length()};
    const QString removed = watched && range.length <= watchedRemovalLength ? _cache.substring(range) : QString();
    _cache.assignBorrowedText(bytes, count, lender);
    // ASCII holds no surrogate: every position is its own code point's.
    _utf16Cache.update(nullptr, 0);
    _diffObservable.notifyObservers(StorageDiff{range, (int64_t)count - (int64_t)range.length});
    if (watched) {
        // The old text goes, and the new one comes in parts, each after the
        // one before (as a watcher tells a long insertion): no whole copy.
        _replacementWatcher.replaced(range, removed, QString());
        for (size_t at = 0; at < count; at += watchedRemovalLength) {
            const size_t part = std::min(watchedRemovalLength, count - at);
            _replacementWatcher.replaced(
                {at, 0}, QString(), QString::fromLatin1(reinterpret_cast<const char *>(bytes) + at, (qsizetype)part));
        }
    }
    return true;
}

void TextViewTextStorage::internalReplaceCharactersInRange(TextRange16 range, const QString &text)
{
    const bool watched = _replacementWatcher.replaced && _replacementWatcher.wanted && _replacementWatcher.wanted();
    const QString removed = watched && range.length <= watchedRemovalLength ? _cache.substring(range) : QString();
    _cache.replaceCharactersInRange(range, text);
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    if (!_utf16Cache.replaceCharactersInRange(range.location, range.length, units, (size_t)text.size())) {
        const QString whole = _cache.string();
        _utf16Cache.update(reinterpret_cast<const char16_t *>(whole.utf16()), (size_t)whole.size());
    }
    _diffObservable.notifyObservers(StorageDiff{range, (int64_t)text.size() - (int64_t)range.length});
    if (watched) {
        _replacementWatcher.replaced(range, removed, text);
    }
}

zkc::Range TextViewTextStorage::utf32RangeForUtf16Range(TextRange16 range)
{
    const size_t n = length();
    range.location = std::min(range.location, n);
    range.length = std::min(range.length, n - range.location);
    return _utf16Cache.utf32RangeForUtf16Range(zkc::Range((long long)range.location, range.length));
}

TextRange16 TextViewTextStorage::utf16RangeForUtf32Range(zkc::Range range)
{
    const zkc::Range converted = _utf16Cache.utf16RangeForUtf32Range(range);
    const size_t n = length();
    TextRange16 out{(size_t)std::max<long long>(converted.location, 0), (size_t)converted.length};
    if (out.location > n || out.length > n - out.location) {
        zkc::error("[TextViewTextStorage utf16RangeForUtf32Range:] range {", (long long)range.location, ", ",
                   (long long)range.length, "} is bad for storage length of ", (long long)n, "; clamped");
        out.location = std::min(out.location, n);
        out.length = std::min(out.length, n - out.location);
    }
    return out;
}

size_t TextViewTextStorage::utf16IndexForUtf32Index(uint64_t index)
{
    return utf16RangeForUtf32Range(zkc::Range((long long)index, 0)).location;
}

void TextViewTextStorage::updateFromSettings()
{
    Settings &settings = Settings::shared();
    auto theme = settings.editorTheme();
    _font =
        theme && theme->font() ? pf::qFontFromFont(theme->font()) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _font.setStyleHint(QFont::Monospace);
    const QFontMetricsF metrics(_font);
    _currentSpaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    const int64_t tabWidth = Settings::tabWidth();
    _cache.setTabWidthInSpaces(tabWidth);
    _tabWidthInPoints = (double)tabWidth * _currentSpaceWidth;
    _hangingIndentOn = settings.editorWrapMode() == 2;
    switch (settings.hangingIndentSize()) {
    case 0: _currentHangingIndent = _tabWidthInPoints; break;
    case 1: _currentHangingIndent = _tabWidthInPoints / 2; break;
    case 2: _currentHangingIndent = 0; break;
    default: break;
    }
    if (!_token) {
        if (auto observable = settings.observable()) {
            _token = observable->addObserverBlock([this] { updateFromSettings(); });
        }
    }
    if (_layoutChanged) {
        _layoutChanged();
    }
}

} // namespace qd
