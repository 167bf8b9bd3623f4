#include "ui/sidebar/QDOSXProjectSidebarTypesetLogView.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/bundles/BundleList.h"
#include "app/core/AppController.h"
#include "app/core/Utilities.h"
#include "app/core/platform/PlatformAppController.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/typeset/TypesetLog.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/text/StringStorage.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/FileBrowserSupport.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellData.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/SidebarFilterBar.h"

QDOSXProjectSidebarTypesetLogView::QDOSXProjectSidebarTypesetLogView(const pf::Rect &frame, QWidget *parent)
    : QDOSXView(frame, parent)
{
    _textView = new LogTextView;
    _textView->setFrameShape(QFrame::NoFrame);
    _textView->setAccessibleName(QStringLiteral("Typeset Raw Log"));
    _textView->installEventFilter(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    _textView->setFont(mono);

    _findBar = new QWidget;
    auto *barLayout = new QHBoxLayout(_findBar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    _findField = new QLineEdit;
    _findField->setPlaceholderText(QStringLiteral("Find in Log"));
    _findField->setAccessibleName(QStringLiteral("Find in Log"));
    _findField->setClearButtonEnabled(true);
    _findField->installEventFilter(this);
    barLayout->addWidget(_findField, 1);
    auto *close = new QToolButton;
    close->setText(QStringLiteral("Done"));
    close->setAccessibleName(QStringLiteral("Close Find Bar"));
    barLayout->addWidget(close);
    connect(close, &QToolButton::clicked, this, [this] {
        _findBar->hide();
        _textView->setFocus();
    });
    connect(_findField, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    _findBar->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_findBar);
    column->addWidget(_textView, 1);

    auto *find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] { showFindBar(); });
    auto *next = new QShortcut(QKeySequence::FindNext, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, [this] { findNext(false); });
    auto *previous = new QShortcut(QKeySequence::FindPrevious, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { findNext(true); });
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Typeset Log"));
}

void QDOSXProjectSidebarTypesetLogView::setLog(const std::shared_ptr<qd::TypesetLog> &log)
{
    _typesetLog = log;
    if (!_visible && _shownLog && _shownLog != log) {
        // A hidden view lets the log it showed go (its texts with it); it
        // shows the new one when it is shown.
        _filling = false;
        if (_fillTimer) {
            _fillTimer->stop();
        }
        _textView->clear();
        _shownLog.reset();
        _hasSection = false;
        _sectionStart = _sectionEnd = 0;
    }
    if (log) {
        setLogOnTextView();
    }
}

void QDOSXProjectSidebarTypesetLogView::setViewCurrentlyVisibile(bool visible)
{
    _visible = visible;
    setLogOnTextView();
}

namespace {

// The view finds the lines of this many bytes of a log at a time.
constexpr uint64_t kLogSlice = 1024 * 1024;

// How long the view finds lines at a time, and rests in between.
constexpr int kFillMs = 6;

} // namespace

void QDOSXProjectSidebarTypesetLogView::setLogOnTextView()
{
    if (!_visible || !_typesetLog || _shownLog == _typesetLog) {
        return;
    }
    _shownLog = _typesetLog;
    // Section by section, the heading (bold), then the runs (kind 0 bold,
    // the others regular): the view shares the strings' storages.
    std::vector<LogTextView::Piece> pieces;
    uint64_t offset = 0;
    const auto &entries = _shownLog->entries();
    size_t last = entries.size();
    for (size_t i = entries.size(); i-- > 0;) {
        if (entries[i].category() == 1) {
            last = i;
            break;
        }
    }
    _hasSection = false;
    _sectionStart = _sectionEnd = 0;
    auto add = [&](const zkc::String &text, bool bold) {
        if (text.isEmpty()) {
            return;
        }
        auto storage = text.utf8Storage();
        offset += storage->byteLength();
        pieces.push_back(LogTextView::Piece{std::move(storage), bold});
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        add(entries[i].title, true);
        if (i == last) {
            _sectionStart = offset;
        }
        for (const auto &run : entries[i].messages) {
            add(run.second, run.first == 0);
            if (i == last && !run.second.isEmpty()) {
                _hasSection = true;
            }
        }
        if (i == last) {
            _sectionEnd = offset;
        }
    }
    _textView->setPieces(std::move(pieces));
    // One slice now, so that the tab shows its first lines at once; the
    // rest while the window waits for events.
    _filling = !_textView->indexStep(kLogSlice);
    if (_filling) {
        if (!_fillTimer) {
            _fillTimer = new QTimer(this);
            _fillTimer->setSingleShot(true);
            // The window's own events run first, and the main thread rests
            // between slices as long as a slice takes: finding the lines of
            // a long log takes at most half of its time.
            _fillTimer->setInterval(kFillMs);
            connect(_fillTimer, &QTimer::timeout, this, [this] { fillSomeLogText(); });
        }
        _fillTimer->start();
    }
}

void QDOSXProjectSidebarTypesetLogView::fillSomeLogText()
{
    QElapsedTimer clock;
    clock.start();
    while (_filling && clock.elapsed() < kFillMs) {
        _filling = !_textView->indexStep(kLogSlice);
    }
    if (_filling) {
        _fillTimer->start();
    }
}

void QDOSXProjectSidebarTypesetLogView::fillLogText()
{
    if (_filling) {
        _textView->indexAll();
        _filling = false;
        if (_fillTimer) {
            _fillTimer->stop();
        }
    }
}

std::pair<int64_t, int64_t> QDOSXProjectSidebarTypesetLogView::logRangeInLogView(int64_t logLine) const
{
    const std::pair<int64_t, int64_t> none{notFound, 0};
    if (!_shownLog || !_hasSection || logLine < 1 || _filling) {
        return none;
    }
    // The section's line n is the view's line n after the one the section
    // starts on; the section's last line counts without an end too.
    const int64_t first = _textView->lineOfOffset(_sectionStart);
    const int64_t line = first + logLine - 1;
    if (line >= _textView->lineCount() || _textView->lineStart(line) >= _sectionEnd) {
        return none;
    }
    const uint64_t start = _textView->lineStart(line);
    const uint64_t end = std::min<uint64_t>(_textView->lineNextStart(line), _sectionEnd);
    return {static_cast<int64_t>(start), static_cast<int64_t>(end - start)};
}

void QDOSXProjectSidebarTypesetLogView::highlightIssueInRawLog(const TypesetIssuePtr &issue)
{
    if (!_typesetLog || !issue) {
        return;
    }
    setLogOnTextView();
    fillLogText();
    const auto [location, length] = logRangeInLogView(issue->logLine());
    if (location == notFound) {
        return;
    }
    _textView->setSelection(static_cast<uint64_t>(location), static_cast<uint64_t>(location + length));
    _textView->ensureVisible(static_cast<uint64_t>(location));
    _textView->setFocus(Qt::OtherFocusReason);
}

void QDOSXProjectSidebarTypesetLogView::showFindBar()
{
    _findBar->show();
    const QString selected = _textView->selectedText();
    if (!selected.isEmpty() && !selected.contains(u'\n') && selected.size() < 1000) {
        _findField->setText(selected);
    }
    _findField->setFocus(Qt::ShortcutFocusReason);
    _findField->selectAll();
}

bool QDOSXProjectSidebarTypesetLogView::findNext(bool backwards)
{
    const QString needle = _findField->text();
    if (needle.isEmpty()) {
        return false;
    }
    fillLogText();
    return _textView->find(needle, backwards);
}

bool QDOSXProjectSidebarTypesetLogView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _findField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        _findBar->hide();
        _textView->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QDOSXView::eventFilter(watched, event);
}
