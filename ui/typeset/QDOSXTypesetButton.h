#pragma once

// The toolbar's typeset button: a push button with a drawn cog over it. The
// cog spins up when a typeset starts, keeps turning while it runs (state 1),
// coasts down when it ends, and the small cog slides in to mesh while the
// pointer rests on the button or the cog turns. The button holds no
// typesetting logic: a click, Space or Return on the focused button, its
// menu form and a screen reader's press all call the click handler that the
// project window installs, and the window sets the state.

#include <QAction>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/typeset/QDSpinningTypesetButtonArtist.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/typeset/QDOSXTypesetButtonOverView.h"

namespace pf {
class Button;
}

class QDOSXTypesetButton : public QDOSXView {
    Q_OBJECT
public:
    explicit QDOSXTypesetButton(const pf::Rect &frame = pf::Rect(0, 0, 34, 24), QWidget *parent = nullptr);
    ~QDOSXTypesetButton() override;

    // 0 "Idle", 1 "In Progress & Spinning", 2 "In Progress & Silent".
    int32_t state() const { return _state; }
    void setState(int32_t state);
    bool typesetInProgress() const { return _state == 1 || _state == 2; }
    static double spinUpPeriod() { return QDOSXTypesetButtonOverView::spinUpPeriod(); }
    void updateAccessibilityLabel();

    QAction *overFlowItem() const { return _overFlowItem; }
    pf::Button *button() const { return _button; }
    QDOSXTypesetButtonOverView *overView() const { return _overView; }
    std::function<void()> clickHandler() const { return _clickHandler; }
    void setClickHandler(std::function<void()> handler) { _clickHandler = std::move(handler); }

    // A push of the button, its menu form, the keyboard or a screen reader.
    void didPushTypesetButton();
    // How many pushes reached the handler.
    long long pushes() const { return _pushes; }

    void mouseOccupancyChanged() override;
    bool accessibilityPerformPress() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int32_t _state = 0;
    pf::Button *_button = nullptr;
    QDOSXTypesetButtonOverView *_overView = nullptr;
    QAction *_overFlowItem = nullptr;
    std::function<void()> _clickHandler;
    long long _pushes = 0;
};
