#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/typeset/QDOSXTypesetBarSeparator.h"
#include "ui/widgets/QDOSXClickableLabel.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/QDOSXTickIconView.h"

// The counts of the last typeset: the red error count and the orange
// warning count (each only when not 0, with a separator between two), or a
// tick when both are 0; a typeset stopped before its end shows "Stopped"
// instead, its reason in the tool tip and the reader's description. A click
// on a count or on "Stopped" calls the jump callback.
class QDOSXTypesetBarErrorStatusView : public QDOSXTessellation {
    Q_OBJECT
public:
    explicit QDOSXTypesetBarErrorStatusView(QWidget *parent = nullptr);

    void updateErrorCount(uint64_t errors, uint64_t warnings);
    // Empty for a typeset that ran to its end.
    void setStopReason(const QString &reason);
    static double labelHorizontalPadding() { return 5.0; }
    static double noErrorGroupTileWidth() { return 20.0; }
    double requiredWidth() const;
    std::function<void()> jumptToTypesetIssuesCallback() const { return _jumptToTypesetIssuesCallback; }
    void setJumptToTypesetIssuesCallback(std::function<void()> callback)
    {
        _jumptToTypesetIssuesCallback = std::move(callback);
    }

    QDOSXClickableLabel *errorsLabel() const { return _errorsLabel; }
    QDOSXClickableLabel *warningsLabel() const { return _warningsLabel; }
    QDOSXTickIconView *tickIconView() const { return _tickIconView; }
    QDOSXClickableLabel *stoppedLabel() const { return _stoppedLabel; }
    bool stoppedShown() const { return _stoppedTile->active(); }
    bool cleanShown() const { return _cleanTypesetTile->active(); }
    bool errorsShown() const { return _failedTypesetTile->active() && _errorsLabelTile->active(); }
    bool warningsShown() const { return _failedTypesetTile->active() && _warningsLabelTile->active(); }
    bool innerSeparatorShown() const { return _failedTypesetTile->active() && _errorGroupSubSeparator->active(); }
    // How many times the tick was asked to animate.
    long long tickAnimations() const { return _tickAnimations; }

private:
    // Which of the counts, the tick and "Stopped" show.
    void showTiles();

    uint64_t _errorCount = 0;
    uint64_t _warningCount = 0;
    QString _stopReason;
    QDOSXClickableLabel *_stoppedLabel = nullptr;
    QDOSXTilePtr _stoppedTile;
    QDOSXClickableLabel *_errorsLabel = nullptr;
    QDOSXClickableLabel *_warningsLabel = nullptr;
    QDOSXTessellation *_failedTypesetView = nullptr;
    QDOSXTickIconView *_tickIconView = nullptr;
    bool _wasClean = false;
    QDOSXTilePtr _failedTypesetTile, _cleanTypesetTile, _errorsLabelTile, _warningsLabelTile;
    std::shared_ptr<QDOSXTypesetBarSeparator> _errorGroupSubSeparator;
    std::function<void()> _jumptToTypesetIssuesCallback;
    long long _tickAnimations = 0;
};
