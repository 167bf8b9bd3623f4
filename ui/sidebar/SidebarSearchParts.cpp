#include "ui/sidebar/SidebarSearchParts.h"

#include "app/resources/InterfaceStyle.h"

namespace sidebar {

QDOSXPlaceholderView *makePlaceholder(const std::vector<QString> &messages, const QString &identifier)
{
    auto *placeholder = new QDOSXPlaceholderView(pf::Rect(0, 0, 10, 10));
    std::vector<std::shared_ptr<QDPlaceholderMessage>> lines;
    for (size_t i = 0; i < messages.size(); ++i) {
        auto appearance = qd::defaultPlaceholderMessageAppearance();
        appearance.scale = i == 0 ? 2 : 1;
        lines.push_back(QDPlaceholderMessage::withTitle(messages[i], appearance));
    }
    placeholder->setMessages(lines);
    placeholder->setAccessibilityIdentifier(identifier);
    return placeholder;
}

QDOSXLabel *makeSummaryLabel(const QString &accessibilityLabel)
{
    auto *style = qd::InterfaceStyle::shared();
    auto *label = new QDOSXLabel(pf::Rect(0, 0, 100, 20));
    label->setFont(style->smallFont());
    label->setMultiline(false);
    label->setTruncateWithEllipsis(true);
    label->setTextColour(style->primaryTextColour());
    label->setHorizontalAlignment(2);
    label->setVerticalAlignment(1);
    label->setBorderComponents(4);
    label->setBorderColour(style->borderColour());
    label->setFixedHeight(20);
    label->setAccessibilityLabel(accessibilityLabel);
    return label;
}

QDOSXTableView *makeResultsTable(const QString &accessibleName)
{
    auto *table = new QDOSXTableView(pf::Rect(0, 0, 100, 100));
    table->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    table->underlyingOutlineView()->setAccessibleName(accessibleName);
    table->setRowViewGenerator(nullptr);
    table->setRootRow(QDOSXTableRowData::create(true));
    return table;
}

} // namespace sidebar
