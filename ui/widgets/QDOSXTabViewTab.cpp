#include "ui/widgets/QDOSXTabViewTab.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>

#include <algorithm>

#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/QDColour.h"
#include "app/resources/platform/PlatformImage.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXClickableImageView.h"
#include "ui/widgets/QDOSXClickableLabel.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/TabViewSupport.h"

using tabview::kTabProperty;
using tabview::tabOfHeaderButton;

namespace {

// The accessible face of a header button: a button named after its tab,
// whose press action picks the tab; its tool tip is its description.
class HeaderButtonAccessible : public QAccessibleWidget {
public:
    explicit HeaderButtonAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override
    {
        QDOSXTabViewTab *tab = tabOfHeaderButton(widget());
        switch (t) {
        case QAccessible::Name:
            // Each button its own name: a reader tells the panes apart.
            return tab && !tab->title().isEmpty()
                       ? tab->title()
                       : QString::fromLatin1(QDOSXTabViewTab::headerButtonAccessibilityLabel());
        case QAccessible::Description: {
            const QString tip = widget()->toolTip();
            return !tip.isEmpty() ? tip : tab ? tab->title() : QString();
        }
        case QAccessible::Value: return tab ? QString::number(tab->selected() ? 1 : 0) : QString();
        default: return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (QDOSXTabViewTab *tab = tabOfHeaderButton(widget())) {
            s.checkable = true;
            s.checked = tab->selected();
        }
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (QDOSXTabViewTab *tab = tabOfHeaderButton(widget())) {
                tab->headerButtonActivated();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *headerButtonAccessibleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (widget && tabOfHeaderButton(widget)) {
        return new HeaderButtonAccessible(widget);
    }
    return nullptr;
}

void installHeaderButtonAccessibility()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(headerButtonAccessibleFactory);
    }
}

} // namespace

QDOSXTabViewTab::QDOSXTabViewTab(pf::View *view, const QString &title,
                                 const std::shared_ptr<qd::platform::PlatformImage> &icon, const QString &tooltip,
                                 QWidget *parent)
    : QDOSXView(view ? view->frame() : pf::Rect(), parent), _title(title), _underlyingView(view)
{
    installHeaderButtonAccessibility();
    setAutoresizesSubviews(true);
    _colourScheme = std::make_shared<qd::TabViewColourScheme>();
    _colourScheme->foregroundColour = qd::QDColour::systemRed();
    if (view) {
        view->setAutoresizesSubviews(true);
        view->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
        view->setFrameOrigin(pf::Point(0, 0));
        addSubview(view);
    }
    _titleFont = qd::InterfaceStyle::shared()->standardFont();

    QDOSXView *button = nullptr;
    if (icon) {
        _icon = icon->copy();
        _icon->setTemplate(true);
        auto *imageView = new QDOSXClickableImageView(pf::Rect(0, 0, 10, 10), pf::EdgeInsets());
        imageView->setImage(_icon);
        imageView->setVerticalAlignment(1);
        imageView->setHorizontalAlignment(2);
        imageView->setClickHandler([self = QPointer<QDOSXTabViewTab>(this)](QEvent *) {
            if (self) {
                self->headerButtonActivated();
            }
        });
        _iconView = imageView;
        button = imageView;
    } else {
        auto *label = new QDOSXClickableLabel(pf::Rect(0, 0, 10, 10));
        label->setFont(_titleFont);
        label->setText(title);
        label->setHorizontalAlignment(2);
        label->setClickHandler([self = QPointer<QDOSXTabViewTab>(this)](QEvent *) {
            if (self) {
                self->headerButtonActivated();
            }
        });
        _titleField = label;
        button = label;
    }
    button->setToolTip(tooltip);
    button->setOutlineShape(QDOSXOutlineShapeRoundedRectangle);
    button->setBackgroundColour(nullptr);
    button->setAutoresizingMask(pf::ViewMinXMargin | pf::ViewMaxXMargin);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setProperty(kTabProperty, QVariant::fromValue<QObject *>(this));
    // A screen reader already listening may have been given the plain face of
    // the view while it was made: the button's own face replaces it.
    if (QAccessible::isActive()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        if (face && !dynamic_cast<HeaderButtonAccessible *>(face)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(face));
        }
    }
    button->setAccessibilityRole(QAccessible::Button);
    button->setAccessibilityLabel(QString::fromLatin1(headerButtonAccessibilityLabel()));
    button->setAccessibleDescription(title);
    button->setAccessibilityIdentifier(title);
    takeBackHeaderButton();
    updateBgColour();
}

QDOSXTabViewTab::~QDOSXTabViewTab()
{
    delete headerThumbnail();
}

QDOSXView *QDOSXTabViewTab::headerThumbnail() const
{
    return _iconView ? static_cast<QDOSXView *>(_iconView.data()) : static_cast<QDOSXView *>(_titleField.data());
}

void QDOSXTabViewTab::takeBackHeaderButton()
{
    if (QDOSXView *button = headerThumbnail()) {
        button->hide();
        button->setParent(this);
    }
}

void QDOSXTabViewTab::setSelected(bool flag)
{
    _selected = flag;
    updateBgColour();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(headerThumbnail(), changed);
        QAccessible::updateAccessibility(&event);
    }
}

void QDOSXTabViewTab::updateBgColour()
{
    auto *style = qd::InterfaceStyle::shared();
    std::shared_ptr<qd::QDColour> foreground =
        _selected ? qd::QDColour::white() : (_colourScheme ? _colourScheme->foregroundColour : nullptr);
    std::shared_ptr<qd::QDColour> background = _selected ? style->accentColour() : nullptr;
    QDOSXView *button = headerThumbnail();
    if (!button) {
        return;
    }
    if (_titleField) {
        _titleField->setTextColour(foreground);
    } else if (_iconView) {
        _iconView->setTintColour(foreground);
    }
    button->setBackgroundColour(background);
    const QString value = QString::number(_selected ? 1 : 0);
    setAccessibilityValue(value);
    button->setAccessibilityValue(value);
}

double QDOSXTabViewTab::widthOfText() const
{
    // Measured in the font the title is drawn in: the desktop's, which may
    // be wider than the kit's own measure.
    if (!_titleFont) {
        return 0;
    }
    const double drawn = QFontMetricsF(pf::qFontFromFont(_titleFont)).horizontalAdvance(_title);
    return std::max(drawn, _titleFont->widthOfString(zkc::stringFromQString(_title)));
}

void QDOSXTabViewTab::headerButtonActivated()
{
    if (_clickHandler) {
        auto handler = _clickHandler;
        handler(this);
    }
}
