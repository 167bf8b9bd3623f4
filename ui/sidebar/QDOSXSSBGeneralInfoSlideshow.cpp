#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/PlatformAppController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshowContainer.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

using zkc::qStringFromString;
using zkc::stringFromQString;

QDOSXSSBGeneralInfoSlideshow::QDOSXSSBGeneralInfoSlideshow(std::function<void()> cancellationHandler, QObject *parent)
    : QDOSXSlideshow(QStringLiteral("Using Marqel under Sandboxing"), new QDOSXSSBGeneralInfoSlideshowContainer, parent)
{
    _container = static_cast<QDOSXSSBGeneralInfoSlideshowContainer *>(window()->slideContainer());
    _container->cancellationHandler = std::move(cancellationHandler);
}

QString QDOSXSSBGeneralInfoSlideshow::sandboxingArticleAddress()
{
    QString base = qStringFromString(qd::webServerURL());
    if (!base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + QStringLiteral("help/sandboxing");
}

void QDOSXSSBGeneralInfoSlideshow::openSandboxingArticleInBrowser()
{
    if (auto platform = qd::AppController::shared()->platformAppController()) {
        platform->openLinkInBrowser(stringFromQString(sandboxingArticleAddress()));
    }
}
