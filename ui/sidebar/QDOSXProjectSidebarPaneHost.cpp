#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"

#include <QAccessible>

#include "ui/sidebar/SidebarSearchParts.h"

QDOSXProjectSidebarPaneHost::QDOSXProjectSidebarPaneHost(const pf::Rect &frame, const QString &identifier,
                                                         const std::vector<QString> &messages, QWidget *parent)
    : QDOSXView(frame, parent)
{
    setAutoresizesSubviews(true);
    _placeholder = sidebar::makePlaceholder(messages, identifier + QStringLiteral(" Placeholder"));
    _placeholder->setFrame(bounds());
    _placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_placeholder);
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(identifier);
    // Screen readers that show no identifiers read it as the description.
    setAccessibleDescription(identifier);
}

void QDOSXProjectSidebarPaneHost::setContentView(QDOSXView *view)
{
    _content = view;
    if (!view) {
        _placeholder->show();
        return;
    }
    _placeholder->hide();
    view->setFrame(bounds());
    view->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(view);
}
