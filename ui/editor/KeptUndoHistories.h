#pragma once

#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <vector>

namespace qd {

// The undo histories of the documents a source view showed before, each
// with the length and hash of the text it applies to: a document shown
// again gets its history back while its text is the one it was left with.
class KeptUndoHistories {
public:
    // Keeps the history of a document whose text is now `text`.
    void keep(const std::shared_ptr<const void> &document, std::unique_ptr<QUndoStack> history, const QString &text);
    // The history kept for the document, when it applies to a text of
    // `length` units whose hash `hash` gives (asked only then); none is
    // kept for the document afterwards.
    std::unique_ptr<QUndoStack> take(const std::shared_ptr<const void> &document, size_t length,
                                     const std::function<size_t()> &hash);
    // A change made elsewhere to a document not shown, from `before` to
    // `after`: the step joins its history (begun when none applies to
    // `before`), already done.
    void pushDone(const std::shared_ptr<const void> &document, const QString &before, const QString &after,
                  QUndoCommand *step);

private:
    struct Kept {
        std::weak_ptr<const void> document;
        std::unique_ptr<QUndoStack> stack;
        qsizetype length = 0;
        size_t hash = 0;
    };
    void dropExpired();

    std::vector<Kept> _kept;
};

} // namespace qd
