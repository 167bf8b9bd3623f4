#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/workspace/DocumentStructure.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace qd {
class Marker;
}

class QDOSXProjectSidebarDocumentStructureCellData : public QDOSXTableCellData {
public:
    QDOSXProjectSidebarDocumentStructureCellData(const std::shared_ptr<qd::Marker> &marker, const QString &kind,
                                                 uint64_t index);
    std::shared_ptr<qd::Marker> marker() const { return _marker; }
    // The marker of the same entry after a new parse, when it shows the same.
    void setMarker(const std::shared_ptr<qd::Marker> &marker) { _marker = marker; }
    QString kind() const { return _kind; }
    uint64_t index() const { return _index; }
    QString accessibleText() const override;
    const char *className() const override { return "QDOSXProjectSidebarDocumentStructureCellData"; }
    // Whether the editor's cursor lies inside the entry (the bar at the end
    // of its row).
    bool cursorInside() const { return _cursorInside; }
    void setCursorInside(bool inside) { _cursorInside = inside; }
    // Whether the marker reports the cursor to this cell (from when the
    // cell's view is made).
    bool cursorWatched() const { return _cursorWatched; }
    void setCursorWatched(bool watched) { _cursorWatched = watched; }
    // The line copied for the entry: a section's command with its title in
    // braces, any other entry's title.
    static QString copiedLine(const std::shared_ptr<qd::Marker> &marker);

private:
    std::shared_ptr<qd::Marker> _marker;
    QString _kind;
    uint64_t _index;
    bool _cursorInside = false;
    bool _cursorWatched = false;
};
