#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "ui/sidebar/LogTextView.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

class QLineEdit;
class QTimer;
namespace qd {
class TypesetLog;
}

// The whole log of the last typeset, shown only while its tab shows: the
// view reads the log's own strings (no copy of the text is made) and finds
// its lines a slice at a time.
class QDOSXProjectSidebarTypesetLogView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr int64_t notFound = INT64_MAX;

    explicit QDOSXProjectSidebarTypesetLogView(const pf::Rect &frame, QWidget *parent = nullptr);

    void setLog(const std::shared_ptr<qd::TypesetLog> &log);
    void setLogOnTextView();
    bool viewCurrentlyVisibile() const { return _visible; }
    void setViewCurrentlyVisibile(bool visible);
    // The text view's range (its byte offsets) of the log line (1-based, in
    // the last TeX section), line end included; location notFound when
    // there is no such line.
    std::pair<int64_t, int64_t> logRangeInLogView(int64_t logLine) const;
    void highlightIssueInRawLog(const TypesetIssuePtr &issue);

    LogTextView *textView() const { return _textView; }
    QLineEdit *findField() const { return _findField; }
    // A long log's lines are found a slice at a time, the window answering
    // in between; false while slices are still to come.
    bool logFilled() const { return !_filling; }
    // The rest at once (a search or a jump needs every line).
    void fillLogText();
    // Shows the find bar and focuses it.
    void showFindBar();
    // Finds the bar's text after the selection (wrapping); false when the
    // log does not hold it.
    bool findNext(bool backwards = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool _visible = false;
    std::shared_ptr<qd::TypesetLog> _typesetLog;
    std::shared_ptr<qd::TypesetLog> _shownLog;
    LogTextView *_textView = nullptr;
    QWidget *_findBar = nullptr;
    QLineEdit *_findField = nullptr;
    // Where the last TeX section begins and ends in the view, known once
    // the pieces are set.
    bool _hasSection = false;
    uint64_t _sectionStart = 0;
    uint64_t _sectionEnd = 0;
    void fillSomeLogText();
    bool _filling = false;
    QTimer *_fillTimer = nullptr;
};
