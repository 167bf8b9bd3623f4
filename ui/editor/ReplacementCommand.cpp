#include "ui/editor/ReplacementCommand.h"

#include <utility>

#include "ui/editor/SourceTextView.h"

namespace qd {

ReplacementCommand::ReplacementCommand(SourceTextView *view, size_t location, QString oldText, QString newText,
                                       bool typing, bool joinsPrevious)
    : _view(view), _location(location), _old(std::move(oldText)), _new(std::move(newText)), _typing(typing),
      _joinsPrevious(joinsPrevious)
{
    setText(QStringLiteral("Typing"));
}

bool ReplacementCommand::mergeWith(const QUndoCommand *other)
{
    const auto *o = static_cast<const ReplacementCommand *>(other);
    if (!_typing || !o->_typing || !o->_joinsPrevious) {
        return false;
    }
    // Typing on at the end of the last insertion.
    if (_old.isEmpty() && o->_old.isEmpty() && _location + (size_t)_new.size() == o->_location &&
        !o->_new.contains(u'\n')) {
        _new += o->_new;
        return true;
    }
    // Deleting on backwards.
    if (_new.isEmpty() && o->_new.isEmpty() && o->_location + (size_t)o->_old.size() == _location) {
        _location = o->_location;
        _old = o->_old + _old;
        return true;
    }
    return false;
}

bool ReplacementCommand::absorb(size_t location, const QString &oldText, const QString &newText)
{
    if (location < _location || location + (size_t)oldText.size() > _location + (size_t)_new.size()) {
        return false;
    }
    _new.replace((qsizetype)(location - _location), oldText.size(), newText);
    return true;
}

void ReplacementCommand::redo()
{
    if (_done) {
        apply(_old, _new);
    }
    _done = true;
}

void ReplacementCommand::apply(const QString &from, const QString &to)
{
    _view->replaceCharacters({_location, (size_t)from.size()}, to, false);
    _view->placeCaretAfterStep({_location + (size_t)to.size(), 0});
}

} // namespace qd
