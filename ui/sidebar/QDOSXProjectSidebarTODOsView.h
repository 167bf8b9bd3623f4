#pragma once

// The sidebar's TODO pane: the project's TODO markers ("% TODO ..." comments
// and TODO commands), one row each under a count, a click opening the
// marker's place in the editor; a placeholder explains how to make one when
// there is none.

#include <cstdint>
#include <memory>

#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/widgets/table/QDOSXTableView.h"

class QDOSXProjectSidebarPaneHost;

namespace qd {
class JumpDelegate;
class ProjectMetadata;
class TODOMarker;
} // namespace qd
namespace zkc {
class Deferred;
}

class QDOSXProjectSidebarTODOsView : public QDOSXView {
    Q_OBJECT
public:
    static constexpr double singleRowHeight = 22;

    QDOSXProjectSidebarTODOsView(const pf::Rect &frame, const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                 const std::weak_ptr<qd::JumpDelegate> &jumpDelegate, QWidget *parent = nullptr);
    ~QDOSXProjectSidebarTODOsView() override;

    static QDOSXProjectSidebarTODOsView *installInHost(QDOSXProjectSidebarPaneHost *host,
                                                       const std::shared_ptr<qd::ProjectMetadata> &metadata,
                                                       const std::weak_ptr<qd::JumpDelegate> &jumpDelegate);

    void refreshTODOList();
    void reloadTable();
    // "%ld TODO%@": 1 TODO, 0 TODOs, 2 TODOs.
    static QString summaryText(uint64_t count);

    QDOSXPlaceholderView *placeholderView() const { return _placeholderView; }
    QDOSXView *tableContainer() const { return _tableContainer; }
    QDOSXTableView *table() const { return _table; }
    QDOSXLabel *summaryLabel() const { return _summaryLabel; }

private:
    void setupTable();

    std::shared_ptr<qd::ProjectMetadata> _metadata;
    std::weak_ptr<qd::JumpDelegate> _jumpDelegate;
    QDOSXPlaceholderView *_placeholderView = nullptr;
    QDOSXView *_tableContainer = nullptr;
    QDOSXTableView *_table = nullptr;
    QDOSXLabel *_summaryLabel = nullptr;
    std::shared_ptr<zkc::Deferred> _todoObserverToken;
    std::shared_ptr<zkc::Deferred> _sizeScaleToken;
};
