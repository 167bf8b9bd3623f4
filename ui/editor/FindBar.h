#pragma once

// The bar above the source text that finds and replaces in the open file:
// a find field, a replace field (in replace mode), Previous, Next, Replace
// and Replace All, and the options Match Case, Whole Words and Regular
// Expression. Return finds the next hit, Shift+Return the previous one,
// Return in the replace field replaces, Ctrl+Return in either field replaces
// every hit; Escape closes the bar and gives the keyboard back to the text. Every
// replacement is an edit of the editor, taken back by one undo.

#include <QPointer>
#include <QWidget>

#include "ui/editor/EditorFind.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace qd {

class SourceTextView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    explicit FindBar(SourceTextView *view, QWidget *parent = nullptr);
    ~FindBar() override;

    // Shows the bar with the keyboard in its find field (replace mode also
    // shows the replace row), the field's text selected.
    void showFind(bool replace);
    // Hides the bar; the keyboard goes back to the text.
    void close();
    bool replaceShown() const;

    // Selects the next (or previous) hit from the selection, going round the
    // end; false when there is none (the bar says so).
    bool findNext(bool forward = true);
    // The selection as the text to find.
    void useSelectionForFind();
    // Replaces the selection when it is a hit, then finds the next one.
    bool replace();
    // Replaces every hit; how many.
    size_t replaceAll();

    void setFindText(const QString &text);
    QString findText() const;
    void setReplaceText(const QString &text);
    void setOptions(const EditorFindOptions &options);
    EditorFindOptions options() const;
    QString statusText() const;

    QLineEdit *findField() const { return _find; }
    QLineEdit *replaceField() const { return _replace; }

    // The text changed: hits found before are stale.
    void textChanged() { ++_version; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _preparePattern();
    const QString &_text();
    void _say(const QString &status);

    QPointer<SourceTextView> _view;
    EditorFinder _finder;
    QLineEdit *_find = nullptr;
    QLineEdit *_replace = nullptr;
    QWidget *_replaceRow = nullptr;
    QCheckBox *_case = nullptr;
    QCheckBox *_words = nullptr;
    QCheckBox *_regex = nullptr;
    QLabel *_status = nullptr;
    quint64 _version = 1;
    quint64 _cachedVersion = 0;
    QString _cached;
};

} // namespace qd
