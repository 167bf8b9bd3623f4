#include "ui/sidebar/QDOSXProjectSidebarTypesetIssueListView.h"

#include <QCursor>
#include <QAccessible>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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
#include "ui/sidebar/SidebarSearchParts.h"

using zkc::qStringFromString;

namespace {

// The key that presses an issue row's button from the keyboard.
QKeySequence rowButtonKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Return);
}

// How far from a row's right edge an icon button takes the pointer.
constexpr int kRowIconButtonWidth = 30;

} // namespace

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
    _placeholderView =
        sidebar::makePlaceholder({QStringLiteral("Typeset Successful")}, QStringLiteral("Typeset Issues Placeholder"));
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
                case 2: button.name = button.help = QStringLiteral("Download Bundle..."); break;
                default: button.name = button.help = QStringLiteral("Fix"); break;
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
    const QString text =
        cell ? QStringLiteral("%1\n%2").arg(cell->title(),
                                            cell->issue() ? qStringFromString(cell->issue()->message()) : QString())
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
    auto cell =
        row ? std::dynamic_pointer_cast<QDOSXProjectSidebarTypesetIssueListCellData>(row->primaryCell()) : nullptr;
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
