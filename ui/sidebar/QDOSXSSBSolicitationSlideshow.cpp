#include "ui/sidebar/QDOSXSSBSolicitationSlideshow.h"

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/PlatformAppController.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshowContainer.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

QDOSXSSBSolicitationSlideshow::QDOSXSSBSolicitationSlideshow(const QString &suggestedPath,
                                                             QDOSXSSBSolicitationSlideshowContainer *container)
    : QDOSXSlideshow(QStringLiteral("Allow Marqel access to files"), container), _container(container),
      _suggestedPath(suggestedPath)
{}

QDOSXSSBSolicitationSlideshow *QDOSXSSBSolicitationSlideshow::create(const QString &suggestedPath,
                                                                     qd::SSBSolicitationPurpose purpose,
                                                                     SSBChoiceCompletion clientCompletion,
                                                                     std::function<void()> cancellationHandler,
                                                                     std::function<void()> confirmationHandler)
{
    if (QDOSXSSBSolicitationSlideshowContainer::shouldIgnoreAttemptsToShowForPurpose(purpose)) {
        return nullptr;
    }
    auto *container = new QDOSXSSBSolicitationSlideshowContainer(purpose, std::move(clientCompletion));
    container->cancellationHandler = std::move(cancellationHandler);
    container->confirmationHandler = std::move(confirmationHandler);
    return new QDOSXSSBSolicitationSlideshow(suggestedPath, container);
}
