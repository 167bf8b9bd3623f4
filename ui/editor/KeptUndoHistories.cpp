#include "ui/editor/KeptUndoHistories.h"

#include <QHash>

#include <algorithm>

namespace qd {

void KeptUndoHistories::dropExpired()
{
    std::erase_if(_kept, [](const Kept &kept) { return kept.document.expired(); });
}

void KeptUndoHistories::keep(const std::shared_ptr<const void> &document, std::unique_ptr<QUndoStack> history,
                             const QString &text)
{
    dropExpired();
    _kept.push_back({document, std::move(history), text.size(), qHash(text)});
}

std::unique_ptr<QUndoStack> KeptUndoHistories::take(const std::shared_ptr<const void> &document, size_t length,
                                                    const std::function<size_t()> &hash)
{
    dropExpired();
    std::unique_ptr<QUndoStack> kept;
    for (auto it = _kept.begin(); it != _kept.end(); ++it) {
        if (it->document.lock() == document) {
            // A history applies only to the text it was left with: a document
            // changed elsewhere in between starts afresh.
            if ((size_t)it->length == length && it->hash == hash()) {
                kept = std::move(it->stack);
            }
            _kept.erase(it);
            break;
        }
    }
    return kept;
}

void KeptUndoHistories::pushDone(const std::shared_ptr<const void> &document, const QString &before,
                                 const QString &after, QUndoCommand *step)
{
    dropExpired();
    auto kept = std::find_if(_kept.begin(), _kept.end(),
                             [&](const Kept &history) { return history.document.lock() == document; });
    if (kept != _kept.end() && ((size_t)kept->length != (size_t)before.size() || kept->hash != qHash(before))) {
        _kept.erase(kept);
        kept = _kept.end();
    }
    if (kept == _kept.end()) {
        _kept.push_back({document, std::make_unique<QUndoStack>(), 0, 0});
        kept = _kept.end() - 1;
    }
    // Pushing runs redo, which a step already done takes as done.
    kept->stack->push(step);
    kept->length = after.size();
    kept->hash = qHash(after);
}

} // namespace qd
