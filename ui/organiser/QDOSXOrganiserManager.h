#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/organiser/QDOSXOrganiserWindow.h"

// At most one organiser: shows, closes and steers it.
class QDOSXOrganiserManager : public QObject {
    Q_OBJECT
public:
    static QDOSXOrganiserManager *shared();

    QDOSXOrganiserWindow *organiser() const { return _organiser; }
    // Makes the organiser when there is none, and brings it forward.
    QDOSXOrganiserWindow *showOrganiser();
    // Shows it only when no window of the application is visible.
    void showOrganiserIfNecessary();
    // Shows it on the "Account" tab.
    void showConnectAccountPane();
    void closeOrganiser();

private:
    QDOSXOrganiserManager();
    QPointer<QDOSXOrganiserWindow> _organiser;
};
