#include "ui/sidebar/QDOSXProjectSidebarTypesetResultView.h"

#include "app/core/Utilities.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

#include <QCursor>
#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/bundles/BundleList.h"
#include "app/core/AppController.h"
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
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/sidebar/SidebarSearchParts.h"
#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListCellView.h"

using zkc::qStringFromString;

namespace {

// The key that presses an issue row's button from the keyboard.
QKeySequence rowButtonKey() { return QKeySequence(Qt::CTRL | Qt::Key_Return); }

// How far from a row's right edge an icon button takes the pointer.
constexpr int kRowIconButtonWidth = 30;

std::shared_ptr<qd::platform::PlatformImage> typesetResultsPlatformImageOf(const std::shared_ptr<qd::Image> &image)
{
    return image ? image->platformImage() : nullptr;
}

std::shared_ptr<qd::platform::PlatformImage> typeIcon(int32_t type)
{
    auto *cache = qd::ImageCache::shared();
    switch (type) {
    case qd::kTypesetIssueError: return typesetResultsPlatformImageOf(cache->typesetIssueRed());
    case qd::kTypesetIssueWarning: return typesetResultsPlatformImageOf(cache->typesetIssueAmber());
    case qd::kTypesetIssueBadBox: return typesetResultsPlatformImageOf(cache->typesetIssueGreen());
    case qd::kTypesetIssueMissingBundle: return typesetResultsPlatformImageOf(cache->typesetMissingBundleDownloadIcon());
    case qd::kTypesetIssueInaccessibleFile: return typesetResultsPlatformImageOf(cache->typesetIssueAmber());
    default: return nullptr;
    }
}

std::shared_ptr<qd::platform::PlatformImage> buttonIcon(const TypesetIssuePtr &issue)
{
    if (!issue) {
        return nullptr;
    }
    switch (issue->type()) {
    case qd::kTypesetIssueError:
    case qd::kTypesetIssueWarning:
    case qd::kTypesetIssueBadBox: return typesetResultsPlatformImageOf(qd::ImageCache::shared()->showTypesetIssueInLog());
    case qd::kTypesetIssueMissingBundle: return typesetResultsPlatformImageOf(qd::ImageCache::shared()->downloadIcon());
    // "Fix" is a text button of the row's view, no icon.
    default: return nullptr;
    }
}

QString titleOf(const TypesetIssuePtr &issue)
{
    return issue ? qStringFromString(issue->locationDescription()) : QStringLiteral("Unknown");
}

} // namespace

// ----- cell data

QDOSXProjectSidebarTypesetIssueListCellData::QDOSXProjectSidebarTypesetIssueListCellData(const TypesetIssuePtr &issue,
                                                                                         uint64_t index)
    : QDOSXTableCellDataWithSecondaryIcon(titleOf(issue), issue ? qStringFromString(issue->message()) : QString(),
                                          issue ? typeIcon(issue->type()) : nullptr, buttonIcon(issue)),
      _issue(issue), _index(index)
{
}

QString QDOSXProjectSidebarTypesetIssueListCellData::typeName(int32_t type)
{
    switch (type) {
    case qd::kTypesetIssueError: return QStringLiteral("Error");
    case qd::kTypesetIssueWarning: return QStringLiteral("Warning");
    case qd::kTypesetIssueBadBox: return QStringLiteral("Split Hairs");
    case qd::kTypesetIssueMissingBundle: return QStringLiteral("Missing Bundle");
    case qd::kTypesetIssueInaccessibleFile: return QStringLiteral("Folder not Accessible");
    default: return QString();
    }
}

bool QDOSXProjectSidebarTypesetIssueListCellData::survivesFilter(const QString &text) const
{
    const QString lowered = text.toLower();
    if (text.isEmpty() || title().toLower().contains(lowered)) {
        return true;
    }
    if (!_issue || _issue->message().isEmpty()) {
        return false;
    }
    return detail().toLower().contains(lowered);
}

QString QDOSXProjectSidebarTypesetIssueListCellData::accessibleText() const
{
    if (!_issue) {
        return title();
    }
    // An issue of no file and no line is located by its type's own word
    // ("Error"), which the type's name would only repeat.
    const bool locatedByType =
        _issue->file().isEmpty() && _issue->line() == -1 &&
        (_issue->type() == qd::kTypesetIssueError || _issue->type() == qd::kTypesetIssueWarning ||
         _issue->type() == qd::kTypesetIssueBadBox);
    QString text = locatedByType ? title() : typeName(_issue->type()) + QStringLiteral(": ") + title();
    if (!detail().isEmpty()) {
        text += QStringLiteral(", ") + detail();
    }
    return text;
}

int QDOSXProjectSidebarTypesetIssueListCellData::buttonKind() const
{
    if (!_issue) {
        return 0;
    }
    switch (_issue->type()) {
    case qd::kTypesetIssueError:
    case qd::kTypesetIssueWarning:
    case qd::kTypesetIssueBadBox: return 1;
    case qd::kTypesetIssueMissingBundle: return 2;
    // Only the folder-access mode has folders to grant.
    case qd::kTypesetIssueInaccessibleFile: return qd::isSandboxed() ? 3 : 0;
    default: return 0;
    }
}

// ----- issue list

QDOSXProjectSidebarTypesetIssueListView::QDOSXProjectSidebarTypesetIssueListView(
    const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent)
    : QDOSXView(frame, parent), _jumpDelegate(jumpDelegate)
{
    auto *style = qd::InterfaceStyle::shared();
    _summaryLabel = sidebar::makeSummaryLabel(QStringLiteral("Typeset Issue Count"));
    _summaryLabel->setTextColour(style->tertiaryTextColour());

    auto *results = new QDOSXView(pf::Rect(0, 0, 10, 10));
    auto *stack = new QVBoxLayout(results);
    stack->setContentsMargins(0, 0, 0, 0);
    _placeholderView = sidebar::makePlaceholder({QStringLiteral("Typeset Successful")},
                                                QStringLiteral("Typeset Issues Placeholder"));
    stack->addWidget(_placeholderView);
    setupTable();
    stack->addWidget(_table);
    _table->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_summaryLabel);
    column->addWidget(results, 1);
    updateLabelsWithErrors(0, 0);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Typeset Issues"));
}

void QDOSXProjectSidebarTypesetIssueListView::setupTable()
{
    _table = new QDOSXTableView(pf::Rect(0, 0, 100, 100), nullptr,
                                new sidebar::FilterBar(QStringLiteral("Filter Typeset Issues")));
    _table->underlyingOutlineView()->setAccessibleName(QStringLiteral("Typeset Issue Table"));
    _table->setRowViewGenerator(nullptr);
    _table->setRootRow(QDOSXTableRowData::create(true));
    QPointer<QDOSXProjectSidebarTypesetIssueListView> self(this);
    _table->setCellViewGenerator([self](const QDOSXTableRowPtr &,
                                        const QDOSXTableCellPtr &cell) -> QDOSXTableCellView * {
        if (auto issue = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(cell)) {
            auto *view = new QDOSXProjectSidebarTypesetIssueListCellView(pf::Rect(), issue);
            // The row's button for a screen reader; the pointer's click at
            // the row's end is taken by this pane's filter.
            std::weak_ptr<QDOSXProjectSidebarTypesetIssueListCellData> held = issue;
            view->setButtonSource([self, held](const QDOSXTableCellView *shown) {
                auto data = held.lock();
                std::vector<QDOSXTableCellButton> buttons;
                if (!data || data->buttonKind() == 0) {
                    return buttons;
                }
                QDOSXTableCellButton button;
                switch (data->buttonKind()) {
                case 1:
                    button.name = QStringLiteral("Jumpto Button");
                    button.help = QStringLiteral("See full LaTeX error log");
                    break;
                case 2:
                    button.name = button.help = QStringLiteral("Download Bundle...");
                    break;
                default:
                    button.name = button.help = QStringLiteral("Fix");
                    break;
                }
                const QRect bounds = shown->rect();
                button.rect =
                    QRect(bounds.right() + 1 - kRowIconButtonWidth, bounds.top(), kRowIconButtonWidth, bounds.height());
                if (auto *cellView = qobject_cast<const QDOSXProjectSidebarTypesetIssueListCellView *>(shown);
                    cellView && cellView->fixButton()) {
                    button.rect = cellView->fixButtonRect();
                }
                button.byPointer = false;
                button.press = [self, held](const QRect &) {
                    if (auto pressed = held.lock(); pressed && self) {
                        self->pressButtonOfRow(pressed);
                    }
                };
                buttons.push_back(button);
                return buttons;
            });
            if (auto *icon = view->iconView()) {
                icon->setToolTip(QDOSXProjectSidebarTypesetIssueListCellData::typeName(
                    issue->issue() ? issue->issue()->type() : -1));
            }
            if (auto *detail = view->detailField(); detail && issue->issue()) {
                detail->setToolTip(qStringFromString(issue->issue()->fullDescription()));
            }
            view->setAccessibilityLabel(QStringLiteral("Typeset Issue"));
            view->setAccessibilityIdentifier(QString::number(issue->index()));
            view->setAccessibilityValue(issue->title());
            return view;
        }
        return new QDOSXTableCellView(pf::Rect());
    });
    std::weak_ptr<qd::JumpDelegate> jump = _jumpDelegate;
    _table->setClickHandler([jump](const QDOSXTableRowPtr &, const QDOSXTableCellPtr &cell, int32_t kind) {
        auto data = std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(cell);
        auto delegate = jump.lock();
        if (kind != 1 || !data || !data->issue() || !delegate) {
            return;
        }
        // Without a file nothing jumps; without a line the file opens at
        // its start.
        const auto &issue = data->issue();
        if (issue->file().isEmpty()) {
            return;
        }
        delegate->jumpToFileLine(issue->line() >= 1 ? static_cast<long>(issue->line()) : 1, issue->file());
    });
    _table->underlyingOutlineView()->installEventFilter(this);
    _table->underlyingOutlineView()->viewport()->installEventFilter(this);
    reloadTable();
}

void QDOSXProjectSidebarTypesetIssueListView::reloadTable()
{
    _table->reloadData();
    _table->expandRow(_table->rootRow(), true);
}

void QDOSXProjectSidebarTypesetIssueListView::updateIssues(const std::shared_ptr<qd::TypesetLog> &log)
{
    std::vector<QDOSXTableRowPtr> rows;
    const qd::TypesetIssueList issues = log ? log->allIssues() : qd::TypesetIssueList();
    QPointer<QDOSXProjectSidebarTypesetIssueListView> self(this);
    uint64_t index = 1;
    for (const auto &issue : issues) {
        auto row = QDOSXTableRowData::create(false);
        auto cell = std::make_shared<QDOSXProjectSidebarTypesetIssueListCellData>(issue, index++);
        cell->setRawTypesetLogJumpCallback([self](const TypesetIssuePtr &issue) {
            if (self && self->_rawLogJump) {
                auto callback = self->_rawLogJump;
                callback(issue);
            }
        });
        row->setCells({cell});
        row->setRowHeight({false, singleRowHeight});
        rows.push_back(row);
    }
    _table->rootRow()->setChildRows(std::move(rows));
    const bool any = !issues.empty();
    _placeholderView->setVisible(!any);
    _table->setVisible(any);
    reloadTable();
    updateLabelsWithErrors(log ? static_cast<int64_t>(log->errors().size()) : 0,
                           log ? static_cast<int64_t>(log->warnings().size()) : 0);
}

void QDOSXProjectSidebarTypesetIssueListView::updateLabelsWithErrors(int64_t errors, int64_t warnings)
{
    auto *style = qd::InterfaceStyle::shared();
    const QString text = QStringLiteral("%1 error%2 and %3 warning%4")
                             .arg(errors)
                             .arg(errors == 1 ? QString() : QStringLiteral("s"))
                             .arg(warnings)
                             .arg(warnings == 1 ? QString() : QStringLiteral("s"));
    _summaryLabel->setText(text);
    _summaryLabel->setTextColour(errors >= 1     ? style->redColour()
                                 : warnings >= 1 ? style->orangeColour()
                                                 : style->greenColour());
    _summaryLabel->setAccessibilityLabel(QStringLiteral("Typeset Issue Count"));
    _summaryLabel->setAccessibilityValue(text);
    _summaryLabel->setAccessibilityIdentifier(QStringLiteral("%1,%2").arg(errors).arg(warnings));
}

void QDOSXProjectSidebarTypesetIssueListView::copyRowToClipboardPressed(
    const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &cell)
{
    const QString text = cell ? QStringLiteral("%1\n%2").arg(cell->title(), cell->issue()
                                                                                 ? qStringFromString(cell->issue()->message())
                                                                                 : QString())
                              : QStringLiteral("Unknown typeset issue");
    QGuiApplication::clipboard()->setText(text);
}

bool QDOSXProjectSidebarTypesetIssueListView::jumpToBundleDownload(const TypesetIssuePtr &issue)
{
    if (!issue) {
        return false;
    }
    auto bundle = qd::BundleList::shared().bundleWithIdentifier(issue->bundleIdentifier());
    if (!bundle) {
        zkc::error("[QDOSXProjectSidebarTypesetIssueListView jumpToBundleDownload:] could not find bundle with id: ",
                   issue->bundleIdentifier());
        return false;
    }
    if (auto choices = qd::BundleListChoices::current()) {
        choices->chooseBundle(bundle);
    }
    if (auto app = qd::AppController::shared()->platformAppController()) {
        app->navigateToBundleManagerBundle(bundle);
    }
    return true;
}

bool QDOSXProjectSidebarTypesetIssueListView::grantAccessToFolder(const TypesetIssuePtr &issue)
{
    if (!issue || !qd::isSandboxed()) {
        return false;
    }
    // The panel opens on the folder that could not be read; the user grants
    // it (or another) and the next typeset reaches it.
    SSBSeekingPanelParams params;
    params.suggestedPath = qStringFromString(issue->accessPath());
    params.canSelectFiles = false;
    params.canSelectFolders = true;
    params.allowsMultipleSelection = false;
    params.openSelectedFile = false;
    QDOSXSSBUtils::presentSSBSeekingPanel(std::move(params));
    return true;
}

void QDOSXProjectSidebarTypesetIssueListView::pressButtonOfRow(
    const std::shared_ptr<QDOSXProjectSidebarTypesetIssueListCellData> &cell)
{
    if (!cell || !cell->issue()) {
        return;
    }
    switch (cell->buttonKind()) {
    case 1:
        if (auto callback = cell->rawTypesetLogJumpCallback()) {
            callback(cell->issue());
        }
        break;
    case 2: jumpToBundleDownload(cell->issue()); break;
    case 3: grantAccessToFolder(cell->issue()); break;
    default: break;
    }
}

QMenu *QDOSXProjectSidebarTypesetIssueListView::contextMenuForRow(const QDOSXTableRowPtr &row, QWidget *parent)
{
    auto cell = row ? std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell())
                    : nullptr;
    if (!cell) {
        return nullptr;
    }
    auto *menu = new QMenu(QStringLiteral("QDOSXProjectSidebarTypesetIssueListCellView-context-menu"), parent);
    menu->setAccessibleName(QStringLiteral("Typeset Issue Context Menu"));
    QPointer<QDOSXProjectSidebarTypesetIssueListView> self(this);
    menu->addAction(QStringLiteral("Copy to Clipboard"), menu, [self, cell] {
        if (self) {
            self->copyRowToClipboardPressed(cell);
        }
    });
    QAction *button = nullptr;
    if (cell->buttonKind() == 1) {
        button = menu->addAction(QStringLiteral("See full LaTeX error log"), menu, [self, cell] {
            if (self) {
                self->pressButtonOfRow(cell);
            }
        });
    } else if (cell->buttonKind() == 2) {
        button = menu->addAction(QStringLiteral("Download Bundle..."), menu, [self, cell] {
            if (self) {
                self->pressButtonOfRow(cell);
            }
        });
    } else if (cell->buttonKind() == 3) {
        button = menu->addAction(QStringLiteral("Fix"), menu, [self, cell] {
            if (self) {
                self->pressButtonOfRow(cell);
            }
        });
    }
    if (button) {
        // The key the table takes for the row's button, shown beside it;
        // the menu itself does not listen for it.
        button->setShortcut(rowButtonKey());
        button->setShortcutContext(Qt::WidgetShortcut);
    }
    return menu;
}

bool QDOSXProjectSidebarTypesetIssueListView::eventFilter(QObject *watched, QEvent *event)
{
    auto *outline = _table->underlyingOutlineView();
    if (watched == outline && filebrowser::isContextMenuKey(event)) {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(), QCursor::pos());
        return eventFilter(outline, &menuEvent);
    }
    if (watched == outline && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        // Ctrl+Return presses the selected row's button (the log line or the
        // bundle download), which the pointer reaches at the row's end.
        auto *key = static_cast<QKeyEvent *>(event);
        if (QKeySequence(key->keyCombination()) == rowButtonKey() ||
            (key->key() == Qt::Key_Enter && key->modifiers() == (Qt::ControlModifier | Qt::KeypadModifier))) {
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            auto row = _table->selectedRow();
            auto cell = row ? std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell())
                            : nullptr;
            if (cell && cell->buttonKind() != 0) {
                pressButtonOfRow(cell);
            }
            return true;
        }
    }
    if (watched == outline->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The button at the right edge of a row.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = outline->indexAt(mouse->position().toPoint());
        const QRect rect = outline->visualRect(index);
        auto row = index.isValid() ? _table->convertItemToRow(index) : nullptr;
        auto cell =
            row ? std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell()) : nullptr;
        int buttonWidth = kRowIconButtonWidth;
        if (auto *shown =
                cell ? qobject_cast<QDOSXProjectSidebarTypesetIssueListCellView *>(_table->cellViewFor(row, cell))
                     : nullptr;
            shown && shown->fixButton()) {
            buttonWidth =
                shown->fixButtonRect().width() + 2 * QDOSXProjectSidebarTypesetIssueListCellView::fixButtonMargin;
        }
        if (cell && cell->buttonKind() != 0 && mouse->button() == Qt::LeftButton &&
            mouse->position().x() >= rect.right() - buttonWidth) {
            QMetaObject::invokeMethod(
                this,
                [self = QPointer<QDOSXProjectSidebarTypesetIssueListView>(this), cell] {
                    if (self) {
                        self->pressButtonOfRow(cell);
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (event->type() != QEvent::ContextMenu || (watched != outline && watched != outline->viewport())) {
        return QDOSXView::eventFilter(watched, event);
    }
    auto [row, at] = filebrowser::rowForContextMenu(_table, watched, static_cast<QContextMenuEvent *>(event));
    if (!row) {
        return true;
    }
    if (_table->selectedRow() != row) {
        _table->selectRow(row);
    }
    if (QMenu *menu = contextMenuForRow(row, outline)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
        menu->setActiveAction(menu->actions().first());
    }
    return true;
}

// ----- raw log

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

QDOSXProjectSidebarTypesetLogViewTab::QDOSXProjectSidebarTypesetLogViewTab(QDOSXProjectSidebarTypesetLogView *logView)
    : QDOSXTabViewTab(logView, QStringLiteral("Log"), nullptr, QStringLiteral("Full compilation log from the last typeset")),
      _logView(logView)
{
}

void QDOSXProjectSidebarTypesetLogViewTab::setSelected(bool flag)
{
    QDOSXTabViewTab::setSelected(flag);
    if (_logView) {
        _logView->setViewCurrentlyVisibile(flag);
    }
}

// ----- results pane

QDOSXProjectSidebarTypesetResultView::QDOSXProjectSidebarTypesetResultView(
    const pf::Rect &frame, const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent)
    : QDOSXView(frame, parent), _jumpDelegate(jumpDelegate)
{
    auto *style = qd::InterfaceStyle::shared();
    _placeholderView = sidebar::makePlaceholder(
        {QStringLiteral("No Typeset Results"),
         QStringLiteral("Typeset your document to see errors and warnings that may need fixing.")},
        QStringLiteral("Typeset Results Placeholder"));

    _resultsContainer = new QDOSXView(pf::Rect(0, 0, 10, 10));
    _dateLabel = sidebar::makeSummaryLabel(QStringLiteral("Last Typeset"));
    _dateLabel->setTextColour(style->secondaryTextColour());
    _dateLabel->setFixedHeight(30);

    _tabContainerView = new QDOSXTabView(pf::Rect(0, 0, 200, 400), true, QDOSXTabViewHeaderTypeText);
    _tabContainerView->setHeaderButtonHeight(20, 3);
    _tabContainerView->setMinimumHeaderButtonWidth(16);
    _tabContainerView->setInterHeaderButtonSpacing(6);
    _issueListView = new QDOSXProjectSidebarTypesetIssueListView(pf::Rect(0, 0, 200, 380), jumpDelegate);
    auto *issuesTab = new QDOSXTabViewTab(_issueListView, QStringLiteral("Issues"), nullptr,
                                          QStringLiteral("Issues arising from the last typeset"));
    _logViewTab = new QDOSXProjectSidebarTypesetLogViewTab(new QDOSXProjectSidebarTypesetLogView(pf::Rect(0, 0, 200, 380)));
    _tabContainerView->setTabs({issuesTab, _logViewTab});
    QPointer<QDOSXProjectSidebarTypesetResultView> self(this);
    _issueListView->setRawTypesetLogJumpCallback([self](const TypesetIssuePtr &issue) {
        if (self) {
            self->jumpToIssueInRawLog(issue);
        }
    });

    auto *results = new QVBoxLayout(_resultsContainer);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(0);
    results->addWidget(_dateLabel);
    results->addWidget(_tabContainerView, 1);
    _resultsContainer->hide();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(_placeholderView);
    stack->addWidget(_resultsContainer);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(QStringLiteral("Typeset Results Pane"));
}

QDOSXProjectSidebarTypesetResultView *
QDOSXProjectSidebarTypesetResultView::installInHost(QDOSXProjectSidebarPaneHost *host,
                                                    const std::weak_ptr<qd::JumpDelegate> &jumpDelegate)
{
    auto *pane = new QDOSXProjectSidebarTypesetResultView(host->bounds(), jumpDelegate);
    host->setContentView(pane);
    // The host keeps its own name for readers ("Sidebar Pane"); the pane
    // inside is the results themselves.
    pane->setAccessibilityLabel(QStringLiteral("Typeset Results"));
    pane->setAccessibilityIdentifier(QStringLiteral("Typeset Results"));
    QPointer<QDOSXProjectSidebarTypesetResultView> weak(pane);
    QDOSXProjectSidebarPaneHost::Forwarding forwarding;
    forwarding.typesetLog = [weak](const std::shared_ptr<qd::TypesetLog> &log) {
        if (weak) {
            weak->setTypesetLog(log);
        }
    };
    forwarding.innerTab = [weak](int tab) {
        if (weak) {
            tab == 1 ? weak->showRawLogPane() : weak->showIssuesPane();
        }
    };
    host->setForwarding(std::move(forwarding));
    if (auto log = host->typesetLog()) {
        pane->setTypesetLog(log);
    }
    return pane;
}

void QDOSXProjectSidebarTypesetResultView::setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log)
{
    if (!log) {
        return;
    }
    _placeholderView->hide();
    _resultsContainer->show();
    _dateLabel->setText(qStringFromString(log->lastTypesetDescription()).replace(u'\n', u' '));
    _dateLabel->setAccessibilityValue(_dateLabel->text());
    _issueListView->updateIssues(log);
    if (auto *view = logView()) {
        view->setLog(log);
    }
}

void QDOSXProjectSidebarTypesetResultView::showIssuesPane() { _tabContainerView->setCurrentTabIndex(0); }

void QDOSXProjectSidebarTypesetResultView::showRawLogPane() { _tabContainerView->setCurrentTabIndex(1); }

void QDOSXProjectSidebarTypesetResultView::highlightIssueInRawLog(const TypesetIssuePtr &issue)
{
    if (auto *view = logView()) {
        view->highlightIssueInRawLog(issue);
    }
}

void QDOSXProjectSidebarTypesetResultView::jumpToIssueInRawLog(const TypesetIssuePtr &issue)
{
    // The tab first, so that the log's new text is in before the line is
    // looked up.
    showRawLogPane();
    highlightIssueInRawLog(issue);
}
