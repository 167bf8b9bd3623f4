#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/organiser/QDOSXOrganiserQuickStartPaneButton.h"
#include "ui/widgets/QDOSXView.h"

class QDOSXPopupButton;
class QWidget;
namespace qd {
class Template;
}
namespace zkc {
class Deferred;
}

// The "Documents" tab: open a local file or project, choose a template,
// create a local file from it, and (signed in) a cloud project.
class QDOSXOrganiserQuickStartPane : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserQuickStartPane();
    ~QDOSXOrganiserQuickStartPane() override;

    std::shared_ptr<qd::Template> currentTemplate() const;
    void openLocalFile();
    void createLocalFile();
    void attemptToCreateConnectProject();
    void templateChanged();
    void updateAccountSigninStatus();

    QDOSXPopupButton *templatePopupButton() const { return _templatePopupButton; }
    QDOSXOrganiserQuickStartPaneButton *createConnectProjectButton() const { return _createConnectProjectButton; }

    // What "Create a Vazovod project..." does, with the chosen template; the
    // cloud views install it. Without one the button does nothing.
    using CreateConnectProjectHandler = std::function<void(QWidget *window, std::shared_ptr<qd::Template>)>;
    static void setCreateConnectProjectHandler(CreateConnectProjectHandler handler);

private:
    std::vector<std::shared_ptr<qd::Template>> _templates;
    QDOSXPopupButton *_templatePopupButton = nullptr;
    QDOSXOrganiserQuickStartPaneButton *_createConnectProjectButton = nullptr;
    std::shared_ptr<zkc::Deferred> _accountSignInStatusObserverToken;
};
