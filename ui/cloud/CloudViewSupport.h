#pragma once

// What every cloud view shares: the account manager the views follow (the
// organiser's provider, so that tests point it at a local service), its
// project manager, the service's web host, the one way a cloud view opens a
// web page, and the alert with a title and a message.

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "core/text/String.h"

#include <vector>

class QDOSXPlaceholderView;
class QDOSXTableRowData;
class QDOSXTableView;

namespace qdw {
class AccountManager;
class ProjectManager;
} // namespace qdw

namespace cloudviews {

std::shared_ptr<qdw::AccountManager> accountManager();
// The signed-in account's project manager; empty while nobody is signed in.
std::shared_ptr<qdw::ProjectManager> projectManager();
bool isSignedIn();

// The host name of the service's web site ("" when the server table has none).
QString webHostName();
// Opens an address of the service's web site in the desktop's browser. Only
// https addresses on the web site's own host are opened; anything else is
// refused with a log line (false).
bool openServicePage(const zkc::String &url);
// Whether `url` is such an address.
bool isServicePage(const zkc::String &url);

void alert(const zkc::String &title, const zkc::String &message);

// Makes the rows the table's rows; with none the placeholder shows in place
// of the table.
void showRows(QDOSXTableView *table, QDOSXPlaceholderView *placeholder,
              std::vector<std::shared_ptr<QDOSXTableRowData>> rows);

// Runs `work` on the main queue while `object` is alive.
template <typename T>
void onMain(T *object, std::function<void(T *)> work);

void postToMain(std::function<void()> work);

template <typename T>
void onMain(T *object, std::function<void(T *)> work)
{
    QPointer<T> weak(object);
    postToMain([weak, work] {
        if (weak) {
            work(weak.data());
        }
    });
}

} // namespace cloudviews
