#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"

#include <QAccessible>

QDOSXProjectSidebarPaneHost::QDOSXProjectSidebarPaneHost(const pf::Rect &frame, const QString &identifier,
                                                         const std::vector<QString> &messages, QWidget *parent)
    : QDOSXView(frame, parent)
{
    setAutoresizesSubviews(true);
    _placeholder = new QDOSXPlaceholderView(bounds());
    _placeholder->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    addSubview(_placeholder);
    std::vector<std::shared_ptr<QDPlaceholderMessage>> lines;
    for (size_t i = 0; i < messages.size(); ++i) {
        auto appearance = qd::defaultPlaceholderMessageAppearance();
        appearance.scale = i == 0 ? 2 : 1;
        lines.push_back(QDPlaceholderMessage::withTitle(messages[i], appearance));
    }
    _placeholder->setMessages(lines);
    _placeholder->setAccessibilityIdentifier(identifier + QStringLiteral(" Placeholder"));
    setAccessibilityRole(QAccessible::Grouping);
    setAccessibilityLabel(QStringLiteral("Sidebar Pane"));
    setAccessibilityIdentifier(identifier);
    // Screen readers that show no identifiers read it as the description.
    setAccessibleDescription(identifier);
}
