#include "ui/widgets/QDPlaceholderMessage.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>
#include <mutex>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXImageView.h"

PlaceholderMessageAppearance qd::defaultPlaceholderMessageAppearance()
{
    return PlaceholderMessageAppearance();
}

QDPlaceholderMessage::QDPlaceholderMessage(const QString &title,
                                           const std::shared_ptr<qd::platform::PlatformImage> &icon,
                                           const PlaceholderMessageAppearance &appearance)
    : _title(title), _icon(icon), _appearance(appearance)
{
    std::shared_ptr<zkc::BaseError<>> error;
    _observable = zkc::BaseObservable<>::create(error);
    if (error) {
        zkc::error("Failed to create an observable for the placeholder message: ", error->message);
    }
}

std::shared_ptr<QDPlaceholderMessage> QDPlaceholderMessage::withTitle(const QString &title,
                                                                      const PlaceholderMessageAppearance &appearance)
{
    return std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withIcon(const std::shared_ptr<qd::platform::PlatformImage> &icon,
                               const PlaceholderMessageAppearance &appearance)
{
    return std::make_shared<QDPlaceholderMessage>(QString(), icon, appearance);
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withProgressIndicator(const QString &title, const PlaceholderMessageAppearance &appearance)
{
    auto message = std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
    message->_usesProgressIndicator = true;
    return message;
}

std::shared_ptr<QDPlaceholderMessage>
QDPlaceholderMessage::withCustomAuxView(const QString &title, pf::View *view,
                                        const PlaceholderMessageAppearance &appearance)
{
    auto message = std::make_shared<QDPlaceholderMessage>(title, nullptr, appearance);
    message->_customAuxView = view;
    return message;
}

void QDPlaceholderMessage::setTitle(const QString &title)
{
    if (title == _title) {
        return;
    }
    _title = title;
    if (_observable) {
        _observable->notifyObservers();
    }
}
