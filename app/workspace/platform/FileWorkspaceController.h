#pragma once

#include "app/workspace/WorkspaceController.h"

namespace qd {

// The project controller where no window provides one (tools, the headless
// run, tests): it opens the root file over the plain file backend.
class FileWorkspaceController : public WorkspaceController {
public:
    void openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion) override;
};

} // namespace qd
