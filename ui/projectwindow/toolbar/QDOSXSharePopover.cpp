#include "ui/projectwindow/toolbar/QDOSXSharePopover.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/platform/Action.h"
#include "ui/platform/View.h"

std::vector<QDOSXShareEntry> shareEntriesForMode(int mode)
{
    const QString dots = QStringLiteral("...");
    std::vector<QDOSXShareEntry> entries = {
        {QStringLiteral("Reveal PDF in Finder") + dots, "revealPDFInFinder:"},
        {QStringLiteral("Export PDF") + dots, "exportPDF:"},
        {QStringLiteral("Email PDF") + dots, "emailProjectOutputPDF:"},
        {QStringLiteral("Email project as Zip") + dots, "emailProjectAsZip:"},
        {QStringLiteral("Export project as Zip") + dots, "exportProjectAsZip:"},
        {QStringLiteral("Export project as folder") + dots, "exportProjectAsFolder:"},
    };
    if (mode == 1) {
        entries.push_back({QStringLiteral("Export .zip including intermediate files") + dots,
                           "exportProjectAsZipIncludingIntermediate:"});
    } else if (mode == 2) {
        entries.push_back({QStringLiteral("Export .tex translation") + dots, "exportTeXTranslation:"});
    }
    return entries;
}

void fillShareMenu(QMenu *menu, int mode)
{
    menu->clear();
    for (const QDOSXShareEntry &entry : shareEntriesForMode(mode)) {
        auto *action = new pf::Action(entry.action, entry.title, menu);
        menu->addAction(action);
    }
}

QDOSXSharePopover::QDOSXSharePopover(int mode, QWidget *parent)
    // A frameless tool window of the project window rather than a Qt::Popup:
    // Qt leaves pop-ups out of the application's accessible window tree, so a
    // screen reader walking the windows would never find the list. It closes
    // as a pop-up would: on Escape, on a choice and when it loses activation.
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), _origin(parent), _mode(mode),
      _entries(shareEntriesForMode(mode))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Share Popover"));
    setAccessibleName(QStringLiteral("Share"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *heading = new QLabel(QStringLiteral("Export files"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setFixedHeight(headingHeight());
    heading->setContentsMargins(5, 5, 5, 5);
    QFont small = heading->font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    heading->setFont(small);
    layout->addWidget(heading);
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("Share Entries"));
    _list->setAccessibleName(QStringLiteral("Export files"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFont(small);
    for (const QDOSXShareEntry &entry : _entries) {
        auto *item = new QListWidgetItem(entry.title, _list);
        item->setSizeHint(QSize(popoverWidth(), rowHeight()));
    }
    _list->setFixedHeight(rowHeight() * static_cast<int>(_entries.size()));
    layout->addWidget(_list);
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(_list->row(item)); });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(_list->row(item)); });
    setFixedSize(popoverWidth(), rowHeight() * static_cast<int>(_entries.size()) + headingHeight());
}

void QDOSXSharePopover::popupBelow(QWidget *anchor)
{
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height())) : QPoint();
    move(at);
    show();
    raise();
    activateWindow();
    _list->setCurrentRow(0);
    _list->setFocus(Qt::PopupFocusReason);
}

void QDOSXSharePopover::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) {
        return;
    }
    if (isActiveWindow()) {
        _wasActive = true;
    } else if (_wasActive && isVisible()) {
        // A click elsewhere, another window or application: gone, as a
        // pop-up goes.
        QTimer::singleShot(0, this, [this] {
            if (!isActiveWindow()) {
                close();
            }
        });
    }
}

void QDOSXSharePopover::choose(int row)
{
    if (row < 0 || row >= static_cast<int>(_entries.size())) {
        return;
    }
    const std::string action = _entries[row].action;
    QPointer<QWidget> origin = _origin;
    close();
    if (origin && origin->window()) {
        origin->window()->activateWindow();
    }
    // Sent once the popover has gone, from the project window, so that it
    // reaches the window's controller.
    QTimer::singleShot(0, origin ? origin.data() : nullptr, [origin, action] {
        if (!origin) {
            return;
        }
        if (pf::Responder *responder = pf::responderForAction(action, origin)) {
            responder->performAction(action, origin);
        }
    });
}

void QDOSXSharePopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        QPointer<QWidget> origin = _origin;
        close();
        if (origin && origin->window()) {
            origin->window()->activateWindow();
        }
        return;
    }
    QFrame::keyPressEvent(event);
}
