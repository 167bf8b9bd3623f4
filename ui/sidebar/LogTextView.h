#pragma once

// A read-only view of a long text held elsewhere: the text is a list of
// pieces (UTF-8 storages of the log's strings, each regular or bold) that the
// view shares and never copies. It keeps only where each line starts, found a
// slice at a time, and lays out only the lines it shows, so a log of a
// hundred megabytes costs the view an index of its lines and the window keeps
// answering while the index grows. Lines end at LF, CR LF or a lone CR; the
// text is set in one monospaced font (a column a character, lines not
// wrapped). Positions are byte offsets into the pieces taken one after the
// other.

#include <QAbstractScrollArea>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace zkc {
class UTF8StringStorage;
}

class LogTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Piece {
        std::shared_ptr<const zkc::UTF8StringStorage> storage;
        bool bold = false;
    };

    explicit LogTextView(QWidget *parent = nullptr);
    ~LogTextView() override;

    // The view shows these pieces, its index empty until indexStep() runs.
    void setPieces(std::vector<Piece> pieces);
    void clear() { setPieces({}); }
    // Finds line starts in the next `bytes` bytes; true once every line is
    // known. Lines not yet known are not shown.
    bool indexStep(uint64_t bytes);
    bool indexed() const { return _indexedTo >= _length; }
    void indexAll();

    uint64_t length() const { return _length; }
    int64_t lineCount() const { return static_cast<int64_t>(_lineStarts.size()); }
    uint64_t lineStart(int64_t line) const { return _lineStarts[static_cast<size_t>(line)]; }
    // Where the line's characters end (its line end excluded).
    uint64_t lineContentEnd(int64_t line) const;
    // Where the next line starts (the text's end for the last line).
    uint64_t lineNextStart(int64_t line) const;
    int64_t lineOfOffset(uint64_t offset) const;

    // The text between two offsets, every line end as LF.
    QString textInRange(uint64_t from, uint64_t to) const;
    QString toPlainText() const { return textInRange(0, _length); }
    // Whether the character at the offset is set bold.
    bool isBoldAt(uint64_t offset) const;

    uint64_t cursorPosition() const { return _cursor; }
    uint64_t selectionStart() const { return std::min(_anchor, _cursor); }
    uint64_t selectionEnd() const { return std::max(_anchor, _cursor); }
    bool hasSelection() const { return _anchor != _cursor; }
    QString selectedText() const { return textInRange(selectionStart(), selectionEnd()); }
    // Selects from anchor to position (the cursor), both moved to the
    // nearest character start at or before them.
    void setSelection(uint64_t anchor, uint64_t position);
    void selectAll() { setSelection(0, _length); }
    void copy() const;
    // Scrolls so that the offset's line and column show.
    void ensureVisible(uint64_t offset);
    int64_t firstVisibleLine() const;
    int64_t visibleLineCount() const;
    // Offsets as a screen reader counts them (UTF-16 units of the text as
    // it is, line ends included), known for the lines indexed so far.
    int64_t unitCount() const { return _unitsIndexed; }
    int64_t unitsBefore(uint64_t offset) const;
    uint64_t offsetOfUnits(int64_t units) const;
    // The text between two offsets as it is (line ends unchanged).
    QString rawText(uint64_t from, uint64_t to) const;
    // The rectangle of the character at the offset in the view's viewport.
    QRect characterRect(uint64_t offset) const;
    uint64_t offsetAt(const QPoint &viewportPoint) const { return offsetAtPoint(viewportPoint); }

    // Finds the text after the selection (before it when backwards),
    // wrapping at the end; letters of an ASCII needle match either case.
    // Selects and shows the match; false when the text does not hold it.
    bool find(const QString &needle, bool backwards = false);

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Span {
        const char *bytes;
        uint64_t size;
        uint64_t offset;
        bool bold;
    };
    // Calls f(span) for the parts of the pieces between two offsets.
    template <typename F>
    void forEachSpan(uint64_t from, uint64_t to, F &&f) const;
    size_t pieceOfOffset(uint64_t offset) const;
    unsigned char byteAt(uint64_t offset) const;
    uint64_t characterStartAtOrBefore(uint64_t offset) const;
    uint64_t nextCharacter(uint64_t offset) const;
    uint64_t previousCharacter(uint64_t offset) const;
    // Columns from the line's start to the offset, and back.
    int64_t columnOf(int64_t line, uint64_t offset) const;
    uint64_t offsetOfColumn(int64_t line, int64_t column) const;
    uint64_t offsetAtPoint(const QPoint &point) const;
    void moveCursor(uint64_t position, bool keepAnchor);
    void updateScrollBars();
    void updateMetrics();
    int64_t findForward(const QByteArray &needle, bool foldCase, uint64_t from, uint64_t to) const;
    int64_t findBackward(const QByteArray &needle, bool foldCase, uint64_t from, uint64_t to) const;

    // UTF-16 units before each block of kUnitBlock bytes, and in all the
    // bytes indexed.
    static constexpr uint64_t kUnitBlock = 64 * 1024;
    std::vector<int64_t> _unitsAtBlock{0};
    int64_t _unitsIndexed = 0;
    std::vector<Piece> _pieces;
    std::vector<uint64_t> _pieceStarts;
    uint64_t _length = 0;
    std::vector<uint64_t> _lineStarts{0};
    uint64_t _indexedTo = 0;
    bool _afterCR = false;
    uint64_t _lineBytes = 0;
    uint64_t _longestLine = 0;
    uint64_t _anchor = 0;
    uint64_t _cursor = 0;
    int64_t _wantedColumn = -1;
    double _columnWidth = 8;
    int _lineHeight = 16;
    int _ascent = 12;
    bool _cursorShown = false;
};
