#pragma once

#include <QString>
#include <QUndoCommand>

#include <cstddef>

namespace qd {

class SourceTextView;

// One step of the source view's history: the text at a place replaced by
// another, undone by putting the old text back.
class ReplacementCommand : public QUndoCommand {
public:
    // The id under which steps merge (typing steps, with one another).
    static constexpr int mergeId = 1;

    // A typing step takes in the typing that follows it; it joins the step
    // before it only when coalescing was not broken in between.
    ReplacementCommand(SourceTextView *view, size_t location, QString oldText, QString newText, bool typing,
                       bool joinsPrevious);
    int id() const override { return mergeId; }
    bool mergeWith(const QUndoCommand *other) override;
    // Takes a later change into this step when the change lies inside the
    // text this step put in (a completion's preview and what replaces it):
    // the step then goes from its old text straight to the text now there.
    bool absorb(size_t location, const QString &oldText, const QString &newText);
    void undo() override { apply(_new, _old); }
    void redo() override;

private:
    void apply(const QString &from, const QString &to);

    SourceTextView *_view;
    size_t _location;
    QString _old;
    QString _new;
    bool _typing;
    bool _joinsPrevious;
    bool _done = false;
};

} // namespace qd
