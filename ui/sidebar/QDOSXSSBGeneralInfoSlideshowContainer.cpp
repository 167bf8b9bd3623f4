#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshowContainer.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <deque>

#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/UserDefaults.h"
#include "app/core/platform/PlatformAppController.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/sidebar/FolderAccessSlideshowsSupport.h"
#include "ui/sidebar/QDOSXSSBUtils.h"
#include "ui/sidebar/QDOSXSSBGeneralInfoSlideshow.h"

using folderaccessslides::appearanceOfSize;
using folderaccessslides::buttonRow;
using folderaccessslides::slideButton;
using folderaccessslides::wrappedLabel;
using zkc::qStringFromString;

namespace {

std::vector<QDOSXSlideshowDefaultSlide> generalInfoSlides()
{
    // The folder that is Marqel's own in this mode: it lies in the support
    // folder, which the mode always lets Marqel reach.
    const QString documents = qStringFromString(qd::applicationSupportDirectory()) + QStringLiteral("/Documents");
    return {
        {QStringLiteral("Restricted Access to Files"),
         QStringLiteral("This copy of Marqel is being run in its folder-access mode that, for security reasons, "
                        "restricts its access to files. The mode is Marqel's own, not a feature of the system: it is "
                        "on while the environment variable APP_SANDBOX_CONTAINER_ID is set, and Marqel keeps to the "
                        "files you grant it itself.\n\nIt impacts your use of Marqel in two ways:\n\n    (a) How and "
                        "which files can be opened in Marqel\n\n    (b) How these files are typeset to create "
                        "PDFs\n\nBoth of these will be further explained next.")},
        {QStringLiteral("Accessing Files"),
         QStringLiteral("In this mode Marqel is allowed full, unrestricted access only to its own 'sandbox', located "
                        "at\n\n    %1\n\nAll files residing outside of this folder on your computer must be granted "
                        "explicit permission by the user before they can be accessed by Marqel.\n\nWe understand that "
                        "as a user, saving files in Marqel's sandbox folder is a highly impractical solution in the "
                        "long run. We have therefore provided the 'File Accessibility' pane where you can grant Marqel "
                        "permissions to access your files in folders outside of Marqel's sandbox.")
             .arg(documents)},
        {QStringLiteral("Accessing Files (cont.)"),
         QStringLiteral("To grant Marqel permission to open files to work on, use the 'File Accessibility' pane in the "
                        "Organiser window.\n\nIt is strongly advised that you add the parent folder of a root file, as "
                        "this allows Marqel access to the entire folder in order to open subfiles as well as update "
                        "the output PDF.\n\nIn the 'File Accessibility' pane, you can add new folders as well as "
                        "remove folders that you wish to revoke access to.")},
        {QStringLiteral("Typesetting Files"),
         QStringLiteral("External typesetters such as TeX Live are not used in this mode, but MarqelTeX is.\n\nThis "
                        "is because, unlike MarqelTeX, external typesetters run outside of Marqel as a separate "
                        "process, which Marqel cannot keep to the files you granted.\n\nYou can see more details on "
                        "MarqelTeX in Preferences under the Typesetting section.")},
        {QString(), QString()},
    };
}

} // namespace

QDOSXSSBGeneralInfoSlideshowContainer::QDOSXSSBGeneralInfoSlideshowContainer()
    : QDOSXSlideshowDefaultSlideContainer(generalInfoSlides(), appearanceOfSize(650, 340))
{}

QWidget *QDOSXSSBGeneralInfoSlideshowContainer::slideViewAtIndex(size_t index)
{
    if (index + 1 != slideCount()) {
        return nullptr;
    }
    if (!_lastSlide) {
        _lastSlide = new QWidget;
        _lastSlide->setAccessibleName(QStringLiteral("Where to read more about this?"));
        _lastSlide->setBackgroundRole(QPalette::AlternateBase);
        _lastSlide->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(_lastSlide);
        layout->setContentsMargins(40, 0, 40, 20);
        layout->addWidget(wrappedLabel(QStringLiteral("Where to read more about this?"), _lastSlide, 22));
        layout->addWidget(wrappedLabel(QStringLiteral("We have written in more detail on our website about how to "
                                                      "manage these restrictions when using Marqel. Click below to "
                                                      "load the article in a web browser."),
                                       _lastSlide, 16));
        layout->addStretch(1);
        _cancel = slideButton(QStringLiteral("Cancel"), _lastSlide);
        _learnMore = slideButton(QStringLiteral("Learn more..."), _lastSlide);
        _learnMore->setDefault(true);
        layout->addWidget(buttonRow(_lastSlide, _cancel, _learnMore));
        QObject::connect(_cancel, &QPushButton::clicked, this, [this] {
            if (cancellationHandler) {
                cancellationHandler();
            }
        });
        QObject::connect(_learnMore, &QPushButton::clicked, this,
                         [] { QDOSXSSBGeneralInfoSlideshow::openSandboxingArticleInBrowser(); });
    }
    return _lastSlide;
}
