#include "ui/organiser/QDOSXOrganiserQuickStartPaneButton.h"

#include <QAccessible>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/resources/ImageCache.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

QDOSXOrganiserQuickStartPaneButton::QDOSXOrganiserQuickStartPaneButton(const QString &title, const QString &detail,
                                                                       QWidget *parent)
    : QDOSXView(pf::Rect(0, 0, 300, 50), parent), _title(title)
{
    // Plain Qt labels: they follow the desktop's font and palette, and the
    // grid keeps the title above the detail whatever the font's size.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(2, 4, 2, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    auto *icon = new QLabel(this);
    icon->setPixmap(pf::standardIcon(pf::StandardImage::Document).pixmap(20, 20));
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    auto *titleLabel = new QLabel(title, this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    auto *detailLabel = new QLabel(detail, this);
    QFont small = detailLabel->font();
    small.setPointSizeF(small.pointSizeF() * 11 / 12);
    detailLabel->setFont(small);
    detailLabel->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : {titleLabel, detailLabel}) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(titleLabel, 0, 1);
    grid->addWidget(detailLabel, 1, 1);
    grid->setColumnStretch(1, 1);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibilityRole(QAccessible::Button);
    setAccessibilityLabel(title);
    setToolTip(detail);
    setMinimumHeight(46);
}

bool QDOSXOrganiserQuickStartPaneButton::accessibilityPerformPress()
{
    if (_clickHandler) {
        _clickHandler();
        return true;
    }
    return false;
}

void QDOSXOrganiserQuickStartPaneButton::viewMouseDown(const pf::Point &point, QMouseEvent *event)
{
    QDOSXView::viewMouseDown(point, event);
    if (_clickHandler) {
        auto handler = _clickHandler;
        handler();
    }
}

void QDOSXOrganiserQuickStartPaneButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: accessibilityPerformPress(); return;
    default: QDOSXView::keyPressEvent(event);
    }
}
