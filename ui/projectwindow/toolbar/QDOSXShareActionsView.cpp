#include "ui/projectwindow/toolbar/QDOSXShareActionsView.h"

#include <QShowEvent>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Action.h"
#include "ui/platform/View.h"
#include "ui/projectwindow/toolbar/QDOSXShareEntry.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTileWithBackingView.h"

QDOSXShareActionsView::QDOSXShareActionsView(int mode, QWidget *parent)
    : pf::View(pf::Rect(0, 0, popoverWidth(), 0), parent), _mode(mode), _entries(shareEntriesForMode(mode))
{
    setObjectName(QStringLiteral("Share Popover"));
    setAccessibleName(QStringLiteral("Share"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The heading over a line that parts it from the entries.
    auto *style = qd::InterfaceStyle::shared();
    auto *heading = new QDOSXLabel(pf::Rect(0, 0, 100, 100));
    heading->setMultiline(true);
    heading->setFont(style->smallFont());
    heading->setTextColour(style->primaryTextColour());
    heading->setHorizontalAlignment(2);
    heading->setVerticalAlignment(1);
    heading->setText(QStringLiteral("Export files"));
    auto headingTile =
        std::make_shared<QDOSXTileWithBackingView>(pf::Size(0, headingHeight()), pf::EdgeInsets{5, 5, 5, 5}, heading);
    headingTile->addBorder(QDOSXBorderBottom);
    auto *headingRow =
        new QDOSXTessellation(pf::Rect(0, 0, popoverWidth(), headingHeight()), QDOSXTessellationOrientationVertical);
    headingRow->setHeadTiles({headingTile});
    headingRow->setFixedSize(popoverWidth(), headingHeight());
    layout->addWidget(headingRow);
    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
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
    setFocusProxy(_list);
    connect(_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(_list->row(item)); });
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(_list->row(item)); });
    setFixedSize(popoverWidth(), rowHeight() * static_cast<int>(_entries.size()) + headingHeight());
}

void QDOSXShareActionsView::showEvent(QShowEvent *event)
{
    pf::View::showEvent(event);
    if (_list->count() > 0) {
        _list->setCurrentRow(0);
    }
}

void QDOSXShareActionsView::choose(int row)
{
    if (row < 0 || row >= static_cast<int>(_entries.size())) {
        return;
    }
    const std::string action = _entries[row].action;
    QPointer<QWidget> origin = _origin;
    QDOSXPopover::dismiss();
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
