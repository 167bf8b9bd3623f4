#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/platform/Window.h"
#include "ui/widgets/QDOSXView.h"

class QWidget;

// A large clickable line of the quick-start pane: an icon, a bold title and
// a detail. It acts on the mouse press, and on Return or Space with the
// focus; screen readers see a button named by its title.
class QDOSXOrganiserQuickStartPaneButton : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserQuickStartPaneButton(const QString &title, const QString &detail, QWidget *parent = nullptr);
    QString title() const { return _title; }
    void setClickHandler(std::function<void()> handler) { _clickHandler = std::move(handler); }
    bool acceptsFirstMouse() const override { return true; }
    bool accessibilityPerformPress() override;
    QString accessibilityText() const override { return _title; }

protected:
    void viewMouseDown(const pf::Point &point, QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString _title;
    std::function<void()> _clickHandler;
};
