#include "ui/organiser/QDOSXOrganiserWindow.h"

#include "ui/foundation/QDFoundation.h"
#include "ui/platform/Commands.h"
#include "ui/widgets/QDOSXStatusView.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/workspace/WorkspaceController.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDDragthroughImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/organiser/QDOSXOrganiserLeftPane.h"
#include "ui/organiser/QDOSXOrganiserRightPane.h"
#include "ui/organiser/OrganiserSupport.h"

using organiser::makeLabel;
using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXOrganiserWindow::QDOSXOrganiserWindow() : pf::Window(standardSize(), QStringLiteral("Marqel Organiser"))
{
    setObjectName(QStringLiteral("Marqel Organiser Window"));
    setAccessibleName(QStringLiteral("Marqel Organiser Window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    // Started without a file, the organiser may be the only window: it has
    // the application's menu bar and keys, and Close answers for it.
    registerAction(cmd::performClose, pf::CommandContext::Window, PlainAction([this] { close(); }));
    QDOSXShellServices::shared()->installMenuBar(this);
    layoutContents();
    QSize size = sizeHint().expandedTo(QSize(780, 480));
    setFixedSize(size);
}

void QDOSXOrganiserWindow::layoutContents()
{
    auto style = qd::InterfaceStyle::shared();
    auto *container = new QDOSXView(pf::Rect(0, 0, 780, 480));
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *left = new QWidget(container);
    left->setFixedWidth(380);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(0);
    // The window can be dragged by its logo.
    // The logo in the text colour, faint; without its image no room is
    // kept for it.
    auto *logo = new QDDragthroughImageView(pf::Rect(0, 0, 10, 10));
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setAccessibilityLabel(QStringLiteral("Marqel Logo"));
    auto image = qd::ImageCache::shared()->imageNamed("modules/logos/osx-macOrganiserLogoLarge");
    if (auto picture = image ? image->platformImage() : nullptr) {
        logo->setImage(picture);
        logo->setTintColour(style->primaryTextColour());
        auto *faint = new QGraphicsOpacityEffect(logo);
        faint->setOpacity(0.4);
        logo->setGraphicsEffect(faint);
        logo->setHorizontalAlignment(2);
        logo->setVerticalAlignment(1);
        logo->setFixedHeight(int(std::ceil(picture->size().height)));
        column->addWidget(logo);
    } else {
        delete logo;
    }
    auto *version = makeLabel(qStringFromString(qd::versionString()).prepend(QStringLiteral("Marqel for Linux v")) +
                                  QStringLiteral(" \u2022 Beta Build"),
                              22, style->smallFont());
    version->setHorizontalAlignment(2);
    version->setTextColour(style->redColour());
    version->setAccessibilityLabel(QStringLiteral("Version"));
    column->addWidget(version);
    column->addSpacing(18);
    _leftPane = new QDOSXOrganiserLeftPane(pf::Rect(0, 0, 380, 300));
    column->addWidget(_leftPane, 1);
    row->addWidget(left);

    _rightPane = new QDOSXOrganiserRightPane();
    _rightPane->setBorderComponents(8);
    _rightPane->setBorderColour(style->borderColour());
    row->addWidget(_rightPane, 1);
    setContentView(container);
}

void QDOSXOrganiserWindow::closeEvent(QCloseEvent *event)
{
    if (closeHandler) {
        auto handler = closeHandler;
        closeHandler = nullptr;
        handler();
    }
    pf::Window::closeEvent(event);
    if (event->isAccepted()) {
        // Closed with no project window left, the organiser ends the
        // application.
        QMetaObject::invokeMethod(
            QDOSXShellServices::shared()->applicationDelegate(), [] { QDOSXShellServices::shared()->windowDidClose(); },
            Qt::QueuedConnection);
    }
}
