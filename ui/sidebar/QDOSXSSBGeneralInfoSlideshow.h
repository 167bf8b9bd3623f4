#pragma once

#include <QPointer>

#include <functional>

#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshowContainer.h"
#include "ui/widgets/QDOSXSlideshow.h"

class QDOSXSSBGeneralInfoSlideshow : public QDOSXSlideshow {
    Q_OBJECT
public:
    explicit QDOSXSSBGeneralInfoSlideshow(std::function<void()> cancellationHandler, QObject *parent = nullptr);
    QDOSXSSBGeneralInfoSlideshowContainer *container() const { return _container; }
    // The article on folder access under sandboxing, in the browser.
    static void openSandboxingArticleInBrowser();
    static QString sandboxingArticleAddress();

private:
    QPointer<QDOSXSSBGeneralInfoSlideshowContainer> _container;
};
