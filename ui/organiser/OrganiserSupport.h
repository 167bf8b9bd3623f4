#pragma once

// Helpers that the classes of Organiser share.

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "cloud/AccountManager.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

namespace organiser {

constexpr const char *kServiceDomain = "marqel.org";

inline QDOSXLabel *makeLabel(const QString &text, double height, const std::shared_ptr<qd::Font> &font = nullptr,
                             bool secondary = false)
{
    auto *label = new QDOSXLabel(pf::Rect(0, 0, 100, height));
    label->setText(text);
    label->setTruncateWithEllipsis(true);
    label->setVerticalAlignment(2);
    label->setHorizontalAlignment(1);
    if (font) {
        label->setFont(font);
    }
    auto style = qd::InterfaceStyle::shared();
    label->setTextColour(secondary ? style->secondaryTextColour() : style->primaryTextColour());
    label->setMinimumHeight(static_cast<int>(height));
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return label;
}

inline bool isSignedIn(const std::shared_ptr<qdw::AccountManager> &manager)
{
    return manager && manager->isSignedIn();
}

// Registers `update` on the sign-in status of the account manager; it runs
// on the main thread for as long as `owner` lives.
template <typename Owner>
std::shared_ptr<zkc::Deferred> observeSignIn(Owner *owner, void (Owner::*update)())
{
    auto manager = QDOSXOrganiserServices::accountManager();
    if (!manager) {
        return nullptr;
    }
    QPointer<Owner> weak(owner);
    return manager->accountStatusObservable()->addObserverBlock([weak, update] {
        zkc::Queue::mainQueue()->async([weak, update] {
            if (weak) {
                (weak.data()->*update)();
            }
        });
    });
}

} // namespace organiser
