#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
class QDColour;
class PlatformImage;
} // namespace qd

namespace qd {
class Font;
class QDColour;
namespace platform {
class PlatformImage;
}

// The colour of unselected header titles and icons, shared by a tab view and
// all its tabs.
struct TabViewColourScheme {
    std::shared_ptr<QDColour> foregroundColour;
};
} // namespace qd

// One pane of a tab view with the header button (its title or its icon) that
// the tab view places in its bar.
class QDOSXTabViewTab : public QDOSXView {
    Q_OBJECT
public:
    QDOSXTabViewTab(pf::View *view, const QString &title,
                    const std::shared_ptr<qd::platform::PlatformImage> &icon = nullptr,
                    const QString &tooltip = QString(), QWidget *parent = nullptr);
    ~QDOSXTabViewTab() override;

    QString title() const { return _title; }
    std::shared_ptr<qd::platform::PlatformImage> icon() const { return _icon; }
    bool selected() const { return _selected; }
    // Subclasses learn here when their pane comes into view (calling this
    // first).
    virtual void setSelected(bool flag);
    void updateBgColour();
    void mouseOccupancyChanged() override { updateBgColour(); }
    double widthOfText() const;
    // The header button: the icon view when there is an icon, else the title.
    // Outside a tab view it belongs to the tab (hidden); the tab takes it
    // along when it goes.
    QDOSXView *headerThumbnail() const;
    void takeBackHeaderButton();
    QDOSXView *accessibilityView() const { return headerThumbnail(); }
    QDOSXLabel *titleField() const { return _titleField; }
    QDOSXImageView *iconView() const { return _iconView; }
    pf::View *underlyingView() const { return _underlyingView; }

    std::function<void(QDOSXTabViewTab *)> clickHandler() const { return _clickHandler; }
    void setClickHandler(std::function<void(QDOSXTabViewTab *)> handler) { _clickHandler = std::move(handler); }
    QWidget *viewFocusedOnSelection() const { return _viewFocusedOnSelection; }
    void setViewFocusedOnSelection(QWidget *view) { _viewFocusedOnSelection = view; }
    std::shared_ptr<qd::TabViewColourScheme> colourScheme() const { return _colourScheme; }
    void setColourScheme(const std::shared_ptr<qd::TabViewColourScheme> &scheme) { _colourScheme = scheme; }

    // The header button was clicked or pressed from the keyboard.
    void headerButtonActivated();

    static const char *headerButtonAccessibilityLabel() { return "Tab View Tab Button"; }

private:
    QString _title;
    QPointer<QDOSXLabel> _titleField;
    std::shared_ptr<qd::platform::PlatformImage> _icon;
    QPointer<QDOSXImageView> _iconView;
    std::shared_ptr<qd::Font> _titleFont;
    bool _selected = false;
    QPointer<pf::View> _underlyingView;
    std::shared_ptr<qd::TabViewColourScheme> _colourScheme;
    std::function<void(QDOSXTabViewTab *)> _clickHandler;
    QPointer<QWidget> _viewFocusedOnSelection;
};
