#pragma once

#include <QPointer>

#include <memory>
#include <vector>

#include "core/observe/Observable.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDPlaceholderMessage.h"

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
