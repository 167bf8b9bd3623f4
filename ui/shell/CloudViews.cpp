#include "ui/shell/CloudViews.h"

#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectProjectsView.h"
#include "ui/organiser/QDOSXOrganiserQuickStartPane.h"
#include "ui/organiser/QDOSXOrganiserRightPane.h"

namespace cloudviews {

void registerCloudViews()
{
    QDOSXOrganiserRightPane::setConnectProjectsViewMaker([]() -> QDOSXView * {
        auto *view = new QDOSXConnectProjectsView(pf::Rect(0, 0, 100, 100));
        view->setAutoresizingMask(pf::ViewWidthSizable);
        return view;
    });
    QDOSXOrganiserQuickStartPane::setCreateConnectProjectHandler(
        [](QWidget *window, std::shared_ptr<qd::Template> projectTemplate) {
            ConnectProjectUtils::attemptToCreateNewProject(
                window, projectTemplate, [](bool, zkc::String pubId, std::shared_ptr<zkc::BaseError<>> error) {
                    if (!error && !pubId.isEmpty()) {
                        ConnectProjectUtils::openProject(pubId);
                    }
                });
        });
}

} // namespace cloudviews
