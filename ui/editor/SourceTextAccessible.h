#pragma once

#include <utility>

#include <QAccessibleWidget>

namespace qd {

class SourceTextView;

// The face the source text view shows a screen reader. Its offsets are
// those of the text itself (UTF-16 units of the storage, every CR LF pair
// two units), never the view's document's, which shows each pair as one
// break and a long line as several blocks. The text is read from the
// storage a range at a time, so that no call copies a long text whole.
class SourceTextAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit SourceTextAccessible(SourceTextView *view);

    SourceTextView *view() const;

    // Installs, once, the factory that gives every source text view this
    // face, and the filter that hands a reader the view's text events in
    // the text's own offsets.
    static void install();
    // Installs them and makes sure the view's face is this one.
    static void giveFaceTo(SourceTextView *view);
    // Tells a reader of a replacement in the view's text (range in the old
    // text; the removed text null when only its length is known).
    static void textReplaced(SourceTextView *view, size_t location, size_t removedLength, const QString &removed,
                             const QString &inserted);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    // The text interface.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // The editable text interface: each change is an edit of the text as
    // typing is (one step to undo), refused while the view is read-only.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    // The range of the unit of the boundary type at the index (an index at
    // the end: the unit before it, but for characters).
    std::pair<size_t, size_t> unitAt(size_t index, QAccessible::TextBoundaryType boundaryType) const;

private:
    size_t clamped(int offset) const;
    QString rangeText(std::pair<size_t, size_t> range, int *startOffset, int *endOffset) const;
    std::pair<size_t, size_t> lineAt(size_t index) const;
    std::pair<size_t, size_t> boundaryFinderUnitAt(size_t index, int type, size_t reach) const;
};

} // namespace qd
