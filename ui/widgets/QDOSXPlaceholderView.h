#pragma once

#include <QPointer>

#include <memory>
#include <vector>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDPlaceholderMessage.h"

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
