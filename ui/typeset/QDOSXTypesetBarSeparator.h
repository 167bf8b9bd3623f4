#pragma once

// The small views the typeset bar is made of: the separator between its
// groups, the badge naming the kind of typesetting (fading between kinds),
// the typesetting chain (engine chain or build script, then the bibliography
// and index runs with their counts), the error status (red errors, orange
// warnings, or a tick after a clean typeset) and the inert background. Each
// knows the width it needs.

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace qd {
class TypesetConfig;
}

// A thin vertical line in the middle of a tile 10 points wide.
class QDOSXTypesetBarSeparator : public QDOSXTile {
public:
    explicit QDOSXTypesetBarSeparator(double verticalPadding = 4.0);
    static double requiredWidth() { return 10.0; }
};

// The kind of typesetting (LIVE, CACHING, UPDATE, PAUSED, AUTO, MANUAL,
// CLOUD) in a rounded badge; a change fades the old kind out and the new one
// in (0.15 s each); kinds set during a fade-out are skipped but the last.
class QDOSXTypesetBarTypesetKindView : public pf::View {
    Q_OBJECT
public:
    explicit QDOSXTypesetBarTypesetKindView(QWidget *parent = nullptr);

    int status() const { return _status; }
    void setStatus(int kind);
    void setupLabelForStatus(int kind);
    void fadeOut();
    void fadeInForCurrentStatus();
    static double halfTransitionTime() { return 0.15; }
    // 60, or the widest kind's text as drawn and its frame where a larger
    // desktop font needs more.
    static double requiredWidth();
    static double requiredHeight();

    QDOSXLabel *label() const { return _label; }
    bool fadingOut() const { return _fadingOut; }
    // How many fades out have started.
    long long fadeOuts() const { return _fadeOuts; }
    double labelOpacity() const;
    // The kind the badge shows now.
    int shownKind() const { return _shownKind; }

private:
    QDOSXLabel *_label = nullptr;
    int _status = 0;
    int _shownKind = 5;
    bool _fadingOut = false;
    long long _fadeOuts = 0;
    QGraphicsOpacityEffect *_opacity = nullptr;
    QPointer<QPropertyAnimation> _animation;
};

// A kind of run ("Bibliography", "Index") and, from two runs on, its count.
class QDOSXTypesetBarTypesetAuxRunsView : public QDOSXTessellation {
    Q_OBJECT
public:
    QDOSXTypesetBarTypesetAuxRunsView(const QString &title, const QString &pluralTitle, QWidget *parent = nullptr);

    void updateNumberOfRuns(uint64_t runs);
    static double labelHorizontalPadding() { return 2.0; }
    double requiredWidth() const;

    QDOSXLabel *label() const { return _label; }
    QDOSXLabel *countBadge() const { return _countBadge; }
    bool badgeShown() const { return _countBadgeTile->active(); }

private:
    QString _title;
    QString _pluralTitle;
    QDOSXLabel *_label = nullptr;
    QDOSXLabel *_countBadge = nullptr;
    QDOSXTilePtr _labelTile;
    QDOSXTilePtr _countBadgeTile;
};

// The engine chain ("pdfLaTeX", "TEX" before any configuration) or the
// build script's name, then the bibliography and index runs.
class QDOSXTypesetBarTypesetChainsView : public QDOSXTessellation {
    Q_OBJECT
public:
    explicit QDOSXTypesetBarTypesetChainsView(QWidget *parent = nullptr);

    void update(const std::shared_ptr<qd::TypesetConfig> &config);
    static double labelHorizontalPadding() { return 2.0; }
    double requiredWidth() const;
    void updateForLightDark();
    void viewDidChangeEffectiveAppearance() override;

    QDOSXLabel *engineLabel() const { return _texEngineLabel; }
    QDOSXTypesetBarTypesetAuxRunsView *bibliographyRunsView() const { return _bibRunsView; }
    QDOSXTypesetBarTypesetAuxRunsView *indexRunsView() const { return _indexRunsView; }
    bool bibliographyShown() const { return _bibRunsViewTile->active(); }
    bool indexShown() const { return _indexRunsViewTile->active(); }
    int separatorsShown() const { return int(_separator1Tile->active()) + int(_separator2Tile->active()); }

private:
    QDOSXLabel *_texEngineLabel = nullptr;
    QDOSXTypesetBarTypesetAuxRunsView *_bibRunsView = nullptr;
    QDOSXTypesetBarTypesetAuxRunsView *_indexRunsView = nullptr;
    QDOSXTilePtr _texEngineLabelTile, _separator1Tile, _bibRunsViewTile, _separator2Tile, _indexRunsViewTile;
};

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

// The bar's button-shaped background; every click goes through it.
class QDOSXProjecToolbarDeadButton : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXProjecToolbarDeadButton(const pf::Rect &frame, QWidget *parent = nullptr);
    void drawRect(pf::GraphicsContext &context, const pf::Rect &dirtyRect) override;
};
