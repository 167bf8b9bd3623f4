#pragma once

#include <QPointer>

#include <memory>

#include "ui/widgets/QDOSXLabelWithIcon.h"
#include "ui/widgets/QDOSXUtilityWindow.h"

namespace qd {
class QDColour;
}

// A window without a frame: its backing view is drawn with rounded corners in
// the background colour, carries a close button at its top-left corner and
// moves the window when dragged.
class QDOSXBorderlessWindow : public QDOSXUtilityWindow {
    Q_OBJECT
public:
    explicit QDOSXBorderlessWindow(QWidget *parent = nullptr);

    std::shared_ptr<qd::QDColour> backgroundColour() const { return _backgroundColour; }
    pf::View *backingView() const { return _backingView; }
    // The view fills the window.
    void setBackingView(pf::View *view);
    QDOSXLabelWithIcon *closeButton() const { return _closeButton; }

    // The delegate hears windowWillClose with a notice of its own, then the
    // window closes (with the usual notice).
    void performClose() override;

    static constexpr double kCornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void commonBorderlessInit();

    std::shared_ptr<qd::QDColour> _backgroundColour;
    QPointer<pf::View> _backingView;
    QPointer<QDOSXLabelWithIcon> _closeButton;
};
