#pragma once

// The quiet text a pane shows while it has nothing to show or is still at
// work: a message (title, with an icon, a spinning progress indicator or a
// view of the caller's beside it), the view of one message (a tessellation
// of an auxiliary tile and a title tile), and the view that stacks messages
// a little above its vertical centre.

#include <QPointer>

#include <memory>
#include <vector>

#include "core/observe/Observable.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd::platform {
class PlatformImage;
}

// How one message is laid out. Arrangements: 0 auxiliary view above the
// title, 1 below, 2 left of it, 3 right of it, others the title alone.
// Scales 1 to 4: title fonts of 12, 14, 22 and 26 points.
struct PlaceholderMessageAppearance {
    int32_t horizontalTextAlignment = 2;
    int32_t arrangement = 0;
    int32_t scale = 2;
    pf::Size auxiliaryViewSize{25, 25};
    pf::EdgeInsets auxiliaryViewEdgeInsets;
};

namespace qd {
// Centred, arrangement 0, scale 2, a 25 x 25 auxiliary view without insets.
PlaceholderMessageAppearance defaultPlaceholderMessageAppearance();
} // namespace qd

class QDPlaceholderMessage {
public:
    QDPlaceholderMessage(const QString &title, const std::shared_ptr<qd::platform::PlatformImage> &icon,
                         const PlaceholderMessageAppearance &appearance);
    static std::shared_ptr<QDPlaceholderMessage> withTitle(const QString &title,
                                                           const PlaceholderMessageAppearance &appearance);
    static std::shared_ptr<QDPlaceholderMessage> withIcon(const std::shared_ptr<qd::platform::PlatformImage> &icon,
                                                          const PlaceholderMessageAppearance &appearance);
    static std::shared_ptr<QDPlaceholderMessage> withProgressIndicator(const QString &title,
                                                                       const PlaceholderMessageAppearance &appearance);
    // The view is the caller's; the message view shows it at its own size.
    static std::shared_ptr<QDPlaceholderMessage> withCustomAuxView(const QString &title, pf::View *view,
                                                                   const PlaceholderMessageAppearance &appearance);

    QString title() const { return _title; }
    // A different title is stored and the views showing it hear of it; an
    // equal one changes nothing.
    void setTitle(const QString &title);
    std::shared_ptr<qd::platform::PlatformImage> icon() const { return _icon; }
    pf::View *customAuxView() const { return _customAuxView; }
    bool usesProgressIndicator() const { return _usesProgressIndicator; }
    PlaceholderMessageAppearance appearance() const { return _appearance; }
    std::shared_ptr<zkc::BaseObservable<>> observable() const { return _observable; }
    QString description() const { return QStringLiteral("PlacehholderMessage: '%1'").arg(_title); }

private:
    QString _title;
    std::shared_ptr<qd::platform::PlatformImage> _icon;
    QPointer<pf::View> _customAuxView;
    bool _usesProgressIndicator = false;
    PlaceholderMessageAppearance _appearance;
    std::shared_ptr<zkc::BaseObservable<>> _observable;
};
