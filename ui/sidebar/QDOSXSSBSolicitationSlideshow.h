#pragma once

#include <QPointer>

#include <functional>

#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "ui/sidebar/QDOSXSSBSolicitationSlideshowContainer.h"
#include "ui/widgets/QDOSXSlideshow.h"

class QDOSXSSBSolicitationSlideshow : public QDOSXSlideshow {
    Q_OBJECT
public:
    // None when the purpose is silenced.
    static QDOSXSSBSolicitationSlideshow *create(const QString &suggestedPath, qd::SSBSolicitationPurpose purpose,
                                                 SSBChoiceCompletion clientCompletion,
                                                 std::function<void()> cancellationHandler,
                                                 std::function<void()> confirmationHandler);
    QString suggestedPath() const { return _suggestedPath; }
    QDOSXSSBSolicitationSlideshowContainer *container() const { return _container; }

private:
    QDOSXSSBSolicitationSlideshow(const QString &suggestedPath, QDOSXSSBSolicitationSlideshowContainer *container);
    QPointer<QDOSXSSBSolicitationSlideshowContainer> _container;
    QString _suggestedPath;
};
