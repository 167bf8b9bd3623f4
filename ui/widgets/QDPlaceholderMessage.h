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

// A spinning progress indicator (twelve spokes turning), for progress
// messages.
class QDOSXProgressSpinner : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXProgressSpinner(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
    int step() const { return _step; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    int _step = 0;
    int _timer = 0;
};

class QDOSXPlaceholderMessageView : public QDOSXTessellation {
    Q_OBJECT
public:
    // A view for a message; none for no message.
    static QDOSXPlaceholderMessageView *create(const pf::Rect &frame,
                                               const std::shared_ptr<QDPlaceholderMessage> &message);

    std::shared_ptr<QDPlaceholderMessage> message() const { return _message; }
    QDOSXLabel *titleField() const { return _titleField; }
    pf::View *auxiliaryView() const { return _auxiliaryView; }
    QDOSXTilePtr auxiliaryViewTile() const { return _auxiliaryViewTile; }
    QDOSXTilePtr titleTile() const { return _titleTile; }

    void messageUpdated();
    pf::Size auxiliaryViewTileSize() const;
    double widthOfTitleTileWithParentWidth(double width) const;
    double heightOfTitleTileWithParentWidth(double width) const;
    pf::Size requiredSizeWithParentWidth(double width) const;
    void retileMessage();
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

    static double titleTextEdgeInsets() { return 8; }
    static double titleTextPadding() { return 4; }
    static double minimumHeightOfTitleTile() { return 10; }
    static std::shared_ptr<qd::Font> fontForScale(int scale);
    static std::shared_ptr<qd::QDColour> colourForScale(int scale);

private:
    QDOSXPlaceholderMessageView(const pf::Rect &frame, const std::shared_ptr<QDPlaceholderMessage> &message);

    std::shared_ptr<QDPlaceholderMessage> _message;
    QPointer<QDOSXLabel> _titleField;
    QPointer<pf::View> _auxiliaryView;
    QDOSXTilePtr _auxiliaryViewTile;
    QDOSXTilePtr _titleTile;
    std::shared_ptr<zkc::Deferred> _messageUpdateToken;
};

class QDOSXPlaceholderView : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXPlaceholderView(const pf::Rect &frame = pf::Rect(), QWidget *parent = nullptr);
    ~QDOSXPlaceholderView() override;

    const std::vector<std::shared_ptr<QDPlaceholderMessage>> &messages() const { return _messages; }
    // Builds a view and a tile for every message, top down in order, with a
    // spacer of interMessagePadding between two.
    void setMessages(const std::vector<std::shared_ptr<QDPlaceholderMessage>> &messages);
    double interMessagePadding() const { return _interMessagePadding; }
    void setInterMessagePadding(double padding);

    void redraw();
    void recomputeTileSizes();
    // The stack's frame: at (H - h) / 1.5 from the bottom when it fits (a
    // third of the free space above it), else at the bottom.
    void updateTessellationFrame();
    double requiredHeightOfTessellation() const;
    QDOSXTessellation *tessellation() const { return _tessellation; }
    const std::vector<QDOSXTilePtr> &messageTiles() const { return _messageTiles; }
    long long redraws() const { return _redraws; }

    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override;

private:
    std::vector<std::shared_ptr<QDPlaceholderMessage>> _messages;
    QPointer<QDOSXTessellation> _tessellation;
    std::vector<QDOSXTilePtr> _messageTiles;
    double _interMessagePadding = 25;
    long long _redraws = 0;
};
