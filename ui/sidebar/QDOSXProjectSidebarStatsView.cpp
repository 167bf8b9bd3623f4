#include "ui/sidebar/QDOSXProjectSidebarStatsView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/document/DocumentCommon.h"
#include "app/document/DocumentModel.h"
#include "app/parser/Markers.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/workspace/Workspace.h"
#include "app/workspace/WorkspaceController.h"
#include "app/workspace/WorkspaceWindowInterfaces.h"
#include "core/observe/Deferred.h"
#include "core/platform/qt/QtBridge.h"
#include "core/queue/Queue.h"
#include "ui/platform/Button.h"
#include "ui/platform/Graphics.h"
#include "ui/sidebar/QDOSXProjectSidebarPaneHost.h"
#include "ui/sidebar/QDOSXProjectSidebarStatsDataEntry.h"
#include "ui/sidebar/SidebarFilterBar.h"
#include "ui/widgets/QDOSXControls.h"

QDOSXProjectSidebarStatsView::QDOSXProjectSidebarStatsView(const pf::Rect &frame,
                                                           std::vector<QDOSXProjectSidebarStatsDataEntry> entries,
                                                           QWidget *parent)
    : QDOSXView(frame, parent), _entries(std::move(entries))
{
    auto *style = qd::InterfaceStyle::shared();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (size_t i = 0; i < _entries.size(); ++i) {
        auto *row = new QWidget;
        row->setFixedHeight(rowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 0, 10, 0);
        auto make = [&](int alignment) {
            auto *label = new QDOSXLabel(pf::Rect(0, 0, 100, 20));
            label->setFont(style->smallFont());
            label->setTextColour(style->secondaryTextColour());
            label->setHorizontalAlignment(alignment);
            label->setVerticalAlignment(2);
            label->setMultiline(false);
            label->setTruncateWithEllipsis(true);
            return label;
        };
        auto *title = make(0);
        auto *value = make(1);
        line->addWidget(title, 1);
        line->addWidget(value, 0);
        column->addWidget(row);
        _rows.push_back(row);
        _titleLabels.push_back(title);
        _valueLabels.push_back(value);
        updateRow(i);
    }
    setBorderComponents(4);
    setBorderColour(style->borderColour());
    setFixedHeight(statsHeight());
}

void QDOSXProjectSidebarStatsView::updateRow(size_t i)
{
    const auto &entry = _entries[i];
    const QString value = QString::number(entry.value);
    _valueLabels[i]->setText(value);
    _valueLabels[i]->setFixedWidth(QFontMetrics(pf::qFontFromFont(_valueLabels[i]->font())).horizontalAdvance(value) +
                                   12);
    _titleLabels[i]->setText(entry.title);
    _titleLabels[i]->setAccessibilityLabel(QStringLiteral("%1 Label").arg(entry.accessibilityTitle));
    _valueLabels[i]->setAccessibilityLabel(entry.accessibilityTitle);
    _valueLabels[i]->setAccessibilityValue(value);
    _rows[i]->setVisible(entry.value >= entry.minimumDisplayValue);
}

void QDOSXProjectSidebarStatsView::setValue(size_t i, int64_t value)
{
    if (i >= _entries.size() || _entries[i].value == value) {
        return;
    }
    _entries[i].value = value;
    updateRow(i);
    setFixedHeight(statsHeight());
}

int QDOSXProjectSidebarStatsView::statsHeight() const
{
    int visible = 0;
    for (const auto &entry : _entries) {
        visible += entry.value >= entry.minimumDisplayValue;
    }
    return visible * rowHeight;
}
