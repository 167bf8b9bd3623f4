#pragma once

#include "app/workspace/PDFViewState.h"
#include "core/observe/Observable.h"
#include "core/text/Range.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace qd {

class SyncTexHubProtocol;

// A viewer of typeset output that a project window creates, as the project
// controller binds it.
class IGPUViewer {
public:
    virtual ~IGPUViewer() = default;
    // How pictures are graded in dark mode (zkt::DarkModeImageGradingType).
    virtual int64_t darkModeImageGradingType() = 0;
    // Ignores a type equal to its own or one it cannot show; otherwise
    // stores it and notifies the observers of darkModeImageGradingTypeValue.
    virtual void setDarkModeImageGradingType(int64_t type) = 0;
    virtual std::shared_ptr<zkc::ObservableValue<int64_t>> darkModeImageGradingTypeValue() = 0;
    virtual void setSyncTexHub(const std::weak_ptr<SyncTexHubProtocol> &hub) = 0;
    // Called whenever the range of pages shown changes.
    virtual void setVisiblePageRangeChangedCallback(std::function<void()> callback) = 0;
    virtual void restoreState(const PDFViewState &state) = 0;
    // From the page at the top (at least 0) to the page at the bottom.
    virtual zkc::Range visiblePageRange() = 0;
};

} // namespace qd
