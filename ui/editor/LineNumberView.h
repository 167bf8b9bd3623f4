#pragma once

// The gutter at the left of the source editor: the 1-based number of every
// visible source line (however many wrapped rows it takes), shaded by its
// distance from the line of the selection, and a coloured arrow on lines
// that carry typesetting issues; clicking an arrow lists that line's issues
// in a popover. It sits in the text view's left viewport margin. Positions
// of lines are cached per line; a keystroke inside a line that keeps its
// wrapping measures that line alone.

#include <QColor>
#include <QFont>
#include <QStaticText>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

#include "app/typeset/TypesetLog.h"
#include "ui/editor/TextViewTextStorage.h"
#include "ui/platform/View.h"

namespace zkc {
class Deferred;
}

#include "ui/widgets/QDOSXPopover.h"

namespace qd {

class SourceTextView;

class LineNumberView : public pf::View {
    Q_OBJECT
public:
    // A line's place: its height (all its rows), its number of rows and its
    // characters with the break, in storage units.
    struct LineSpan {
        double height = 0;
        int rows = 0;
        TextRange16 characterRange;
        bool operator==(const LineSpan &other) const
        {
            return height == other.height && rows == other.rows &&
                   characterRange.location == other.characterRange.location &&
                   characterRange.length == other.characterRange.length;
        }
    };
    // What the next paint draws: a 0-based line and its top and height in
    // the gutter (y grows downwards here).
    struct FrozenLineNumber {
        int64_t lineNumber = 0;
        double top = 0;
        double height = 0;
    };

    explicit LineNumberView(SourceTextView *textView);
    ~LineNumberView() override;

    void textViewAboutToDealloc();
    void editorFrameChanged() { fullRecalculateAndDraw(); }
    // After each change of the text has reached the text view.
    void textChanged();
    // After scrolling and after changes: rebuilds the list when the visible
    // lines moved.
    void visibilityChanged();
    // 0-based line of the selection; -1000 when there is none.
    void setHighlightedLine(int64_t line);
    int64_t highlightedLine() const { return _highlightedLine; }
    void setIssues(const TypesetIssueList &issues);
    const TypesetIssueList &issues() const { return _displayedErrors; }
    void fullRecalculateAndDraw();

    int requiredDigitColumns() const;
    int requiredWidth() const;
    double digitColumnWidth() const { return _digitColumnWidth; }
    QFont digitFont() const { return _font; }

    // The grade of a line's digits: its distance from the highlighted line,
    // 0 to 4.
    int gradeOfLine(int64_t line) const;
    QColor colourOfGrade(int grade);
    // The arrow's colour for the type of a line's first issue: red for
    // errors and missing bundles, orange for warnings and files that may
    // not be read, green for bad boxes, grey for anything else.
    static QColor markerColourForIssueType(int32_t type);

    // For tests and the benchmark: the cache, the list, the markers of the
    // last paint (vertical middle in the gutter, y upwards, to its issues)
    // and how many lines were measured.
    const std::map<uint64_t, std::pair<LineSpan, bool>> &lineSpanCache() const { return _lineSpanCache; }
    const std::vector<FrozenLineNumber> &frozenLineNumbers() const { return _frozenLineNumbers; }
    const std::map<double, TypesetIssueList> &markers() const { return _errorsByYCoordinate; }
    uint64_t spanCalculations() const { return _spanCalculations; }
    // The popover of the last marker click, while it exists.
    QDOSXPopover *issuePopover() const { return _popover; }
    // The y (downwards) of the digits' baseline of a line drawn at top.
    double baselineForTop(double top) const;
    double lineHeight() const { return _lineHeight; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateFromSettings();
    void placeInTextView();
    void updateFrozenDrawable();
    LineSpan calculateLineSpan(uint64_t line, bool &valid);
    std::pair<LineSpan, bool> cachedLineSpan(uint64_t line);
    void clearSpanCacheFrom(uint64_t line);
    bool handlePartialUpdateFromDiff(const StorageDiff &diff);
    void drawLineNumber(QPainter &painter, const FrozenLineNumber &entry, const TypesetIssueList &issues);
    void forwardToTextView(QMouseEvent *event);

    TypesetIssueList _displayedErrors;
    std::vector<QColor> _cachedLineNumberColours;
    int64_t _highlightedLine = -10000;
    // First and last visible line and the first one's top, as last seen.
    int64_t _visibleFirst = -1;
    int64_t _visibleLast = -1;
    double _visibleTop = 0;
    std::map<uint64_t, TypesetIssueList> _errorsByLineNumber;
    std::map<double, TypesetIssueList> _errorsByYCoordinate;
    double _lineHeight = 14;
    std::shared_ptr<zkc::Deferred> _themeToken;
    std::shared_ptr<zkc::Deferred> _diffToken;
    double _digitColumnWidth = 7;
    double _digitHeight = 10;
    double _digitSpacing = 1;
    QPointer<SourceTextView> _textView;
    TextViewTextStorage *_textStorage = nullptr;
    std::vector<FrozenLineNumber> _frozenLineNumbers;
    std::map<uint64_t, std::pair<LineSpan, bool>> _lineSpanCache;
    std::vector<StorageDiff> _stackedDiffs;
    QFont _font;
    // The ten digits laid out in the font, and its ascent.
    std::vector<QStaticText> _digitTexts;
    double _digitAscent = 0;
    uint64_t _spanCalculations = 0;
    int _shownWidth = -1;
    bool _recalculationPending = false;
    QPointer<QDOSXPopover> _popover;
};

} // namespace qd
