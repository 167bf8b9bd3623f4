#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

class QGraphicsOpacityEffect;
class QPropertyAnimation;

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
