#include "ui/editor/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/editor/SourceTextView.h"

namespace qd {

namespace {

QToolButton *findBarButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(title);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

FindBar::FindBar(SourceTextView *view, QWidget *parent) : QWidget(parent), _view(view)
{
    setAccessibleName(tr("Find Bar"));
    setAutoFillBackground(true);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(3);

    auto *findRow = new QHBoxLayout();
    findRow->setSpacing(4);
    _find = new QLineEdit(this);
    _find->setPlaceholderText(tr("Find"));
    _find->setAccessibleName(tr("Find"));
    _find->setClearButtonEnabled(true);
    findRow->addWidget(_find, 1);
    auto *previous = findBarButton(QStringLiteral("\u25B2"), tr("Previous"), this);
    auto *next = findBarButton(QStringLiteral("\u25BC"), tr("Next"), this);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    _case = new QCheckBox(tr("Match Case"), this);
    _case->setAccessibleName(tr("Match Case"));
    _words = new QCheckBox(tr("Whole Words"), this);
    _words->setAccessibleName(tr("Whole Words"));
    _regex = new QCheckBox(tr("Regular Expression"), this);
    _regex->setAccessibleName(tr("Regular Expression"));
    // The options on a line of their own, so that a narrow editor keeps the
    // field wide and the titles whole.
    auto *optionRow = new QHBoxLayout();
    optionRow->setSpacing(8);
    optionRow->addWidget(_case);
    optionRow->addWidget(_words);
    optionRow->addWidget(_regex);
    optionRow->addStretch(1);
    _status = new QLabel(this);
    _status->setAccessibleName(tr("Find Status"));
    _status->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("Not found ")));
    findRow->addWidget(_status);
    auto *done = findBarButton(tr("Done"), tr("Close Find Bar"), this);
    findRow->addWidget(done);
    rows->addLayout(findRow);
    rows->addLayout(optionRow);

    _replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(4);
    _replace = new QLineEdit(_replaceRow);
    _replace->setPlaceholderText(tr("Replace"));
    _replace->setAccessibleName(tr("Replace With"));
    replaceRow->addWidget(_replace, 1);
    auto *replaceOne = findBarButton(tr("Replace"), tr("Replace"), _replaceRow);
    auto *replaceEvery = findBarButton(tr("Replace All"), tr("Replace All"), _replaceRow);
    replaceRow->addWidget(replaceOne);
    replaceRow->addWidget(replaceEvery);
    rows->addWidget(_replaceRow);
    _replaceRow->hide();
    replaceEvery->setToolTip(tr("Replace All (Ctrl+Return)"));
    // Tab goes from the find field to the replacement and on to its buttons,
    // as a keyboard user fills the bar in; the options come after them.
    setTabOrder(_find, _replace);
    setTabOrder(_replace, replaceOne);
    setTabOrder(replaceOne, replaceEvery);
    setTabOrder(replaceEvery, previous);

    connect(previous, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(done, &QToolButton::clicked, this, [this] { close(); });
    connect(replaceOne, &QToolButton::clicked, this, [this] { replace(); });
    connect(replaceEvery, &QToolButton::clicked, this, [this] { replaceAll(); });
    // Typing in the field finds as it goes, from where the selection starts.
    connect(_find, &QLineEdit::textEdited, this, [this] {
        if (_view && _preparePattern()) {
            const TextRange16 selection = _view->selectedRange();
            _view->setSelectedRange({selection.location, 0});
            findNext(true);
        }
    });
    for (QCheckBox *option : {_case, _words, _regex}) {
        connect(option, &QCheckBox::toggled, this, [this] { _say(QString()); });
    }
    _find->installEventFilter(this);
    _replace->installEventFilter(this);
    hide();
}

FindBar::~FindBar() = default;

void FindBar::showFind(bool replace)
{
    _replaceRow->setVisible(replace);
    show();
    _find->setFocus(Qt::ShortcutFocusReason);
    _find->selectAll();
}

void FindBar::close()
{
    hide();
    _say(QString());
    if (_view) {
        _view->setFocus(Qt::OtherFocusReason);
    }
}

bool FindBar::replaceShown() const
{
    return isVisible() && _replaceRow->isVisible();
}

void FindBar::setFindText(const QString &text)
{
    _find->setText(text);
}
QString FindBar::findText() const
{
    return _find->text();
}
void FindBar::setReplaceText(const QString &text)
{
    _replace->setText(text);
}

void FindBar::setOptions(const EditorFindOptions &options)
{
    _case->setChecked(options.caseSensitive);
    _words->setChecked(options.wholeWords);
    _regex->setChecked(options.regularExpression);
}

EditorFindOptions FindBar::options() const
{
    EditorFindOptions options;
    options.caseSensitive = _case->isChecked();
    options.wholeWords = _words->isChecked();
    options.regularExpression = _regex->isChecked();
    return options;
}

QString FindBar::statusText() const
{
    return _status->text();
}

void FindBar::_say(const QString &status)
{
    _status->setText(status);
}

const QString &FindBar::_text()
{
    if (_cachedVersion != _version && _view) {
        _cached = _view->storage().string();
        _cachedVersion = _version;
    }
    return _cached;
}

bool FindBar::_preparePattern()
{
    QString error;
    if (!_finder.setPattern(_find->text(), options(), &error)) {
        _say(error);
        return false;
    }
    return !_finder.isEmpty();
}

bool FindBar::findNext(bool forward)
{
    if (!_view || !_preparePattern()) {
        return false;
    }
    const QString &text = _text();
    const TextRange16 selection = _view->selectedRange();
    const TextRange16 hit = _finder.find(text, _version, forward ? selection.end() : selection.location, forward);
    if (hit.location == EditorFinder::npos) {
        _say(tr("Not found"));
        return false;
    }
    _say(QString());
    // A hit in sight is selected where it is; one out of sight is brought
    // to the middle of the view, so that the lines around it show.
    const TextRange16 shown = _view->visibleCharacterRangeInUTF16();
    const bool inSight = hit.location >= shown.location && hit.end() <= shown.end();
    _view->setSelectedRange(hit);
    if (!inSight) {
        _view->centerCursor();
    }
    return true;
}

void FindBar::useSelectionForFind()
{
    if (!_view) {
        return;
    }
    const TextRange16 selection = _view->selectedRange();
    if (selection.length == 0) {
        return;
    }
    QString text = _view->storage().substring(selection);
    if (_regex->isChecked()) {
        // The selection stands for itself.
        static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
        QString escaped;
        for (QChar c : text) {
            if (special.contains(c)) {
                escaped += u'\\';
            }
            escaped += c;
        }
        text = escaped;
    }
    _find->setText(text);
    _say(QString());
}

bool FindBar::replace()
{
    if (!_view || !_preparePattern()) {
        return false;
    }
    const QString &text = _text();
    const TextRange16 selection = _view->selectedRange();
    // The selection is replaced only when it is a hit itself.
    const TextRange16 hit = _finder.find(text, _version, selection.location, true, false);
    if (selection.length > 0 && hit == selection) {
        const QString with = _finder.replacementFor(text, hit, _replace->text());
        _view->insertText(with, hit);
        _view->setSelectedRange({hit.location + (size_t)with.size(), 0});
    }
    return findNext(true);
}

size_t FindBar::replaceAll()
{
    if (!_view || !_preparePattern()) {
        return 0;
    }
    const auto edits = _finder.replacements(_text(), _replace->text());
    if (edits.empty()) {
        _say(tr("Not found"));
        return 0;
    }
    // Each hit replaced in place, as one edit and one step to undo: the
    // text between the hits is left as it is, with its lines and colours.
    _view->replaceRanges(edits);
    const size_t first = edits.front().first.location;
    _view->setSelectedRange({first, _view->selectedRange().location - first});
    _say(tr("%n replaced", nullptr, (int)edits.size()));
    return edits.size();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && (watched == _find || watched == _replace)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if ((key->modifiers() & Qt::ControlModifier) && _replaceRow->isVisible()) {
                replaceAll();
            } else if (watched == _replace) {
                replace();
            } else {
                findNext(!(key->modifiers() & Qt::ShiftModifier));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace qd
