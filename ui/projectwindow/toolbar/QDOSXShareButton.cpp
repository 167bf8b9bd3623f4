#include "ui/projectwindow/toolbar/QDOSXShareButton.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/platform/View.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

std::vector<QDOSXShareEntry> shareEntriesForMode(int mode)
{
    const QString dots = QStringLiteral("...");
    std::vector<QDOSXShareEntry> entries = {
        {QStringLiteral("Show PDF in File Manager") + dots, cmd::revealPDFInFinder},
        {QStringLiteral("Export PDF") + dots, cmd::exportPDF},
        {QStringLiteral("Email PDF") + dots, cmd::emailProjectOutputPDF},
        {QStringLiteral("Email project as Zip") + dots, cmd::emailProjectAsZip},
        {QStringLiteral("Export project as Zip") + dots, cmd::exportProjectAsZip},
        {QStringLiteral("Export project as folder") + dots, cmd::exportProjectAsFolder},
    };
    if (mode == 1) {
        entries.push_back({QStringLiteral("Export .zip including intermediate files") + dots,
                           cmd::exportProjectAsZipIncludingIntermediate});
    } else if (mode == 2) {
        entries.push_back({QStringLiteral("Export .tex translation") + dots, cmd::exportTeXTranslation});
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
    auto headingTile = std::make_shared<QDOSXTileWithBackingView>(pf::Size(0, headingHeight()),
                                                                  pf::EdgeInsets{5, 5, 5, 5}, heading);
    headingTile->addBorder(QDOSXBorderBottom);
    auto *headingRow = new QDOSXTessellation(pf::Rect(0, 0, popoverWidth(), headingHeight()),
                                             QDOSXTessellationOrientationVertical);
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

// ----- the controller

QDOSXShareViewController::QDOSXShareViewController(QObject *parent) : QDOSXViewController(parent)
{
    _menu = new QMenu(QStringLiteral("Share"));
    _menu->setObjectName(QStringLiteral("Share Menu"));
    fillShareMenu(_menu, _mode);
}

QDOSXShareViewController::~QDOSXShareViewController()
{
    delete _menu;
}

void QDOSXShareViewController::setTypesetMode(int mode)
{
    if (mode == _mode) {
        return;
    }
    _mode = mode;
    fillShareMenu(_menu, _mode);
    if (isViewLoaded() && !view()->isVisible()) {
        setView(nullptr);
    }
}

QAction *QDOSXShareViewController::overFlowMenuItem()
{
    return _menu->menuAction();
}

pf::Size QDOSXShareViewController::recommendedSize()
{
    QDOSXShareActionsView *list = actionsView();
    return pf::Size(list->width(), list->height());
}

void QDOSXShareViewController::loadView()
{
    auto *list = new QDOSXShareActionsView(_mode);
    list->setOrigin(origin);
    setView(list);
}

// ----- the button

QDOSXShareButton::QDOSXShareButton(const pf::Rect &frame, bool bordered, QWidget *parent)
    : QDOSXToolbarPopoverButton(frame, bordered, parent), _controller(new QDOSXShareViewController(this))
{
    _controller->origin = this;
    embeddedButton()->setAccessibleName(QStringLiteral("Share"));
    embeddedButton()->setToolTip(QStringLiteral("Share this document"));
    // Without the artwork the button still says what it is.
    embeddedButton()->setText(QStringLiteral("Share"));
}

std::shared_ptr<qd::Image> QDOSXShareButton::iconImage()
{
    return qd::ImageCache::shared()->exportMultipleIcon();
}

void QDOSXShareButton::aboutToShowPopup()
{
    if (modeProvider) {
        setTypesetMode(modeProvider());
    }
}
