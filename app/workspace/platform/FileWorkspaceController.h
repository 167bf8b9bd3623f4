#pragma once

#include "app/workspace/WorkspaceController.h"

namespace qd {

// The project controller where no window provides one (tools, the headless
// run, tests): it opens the root file over the plain file backend.
class FileWorkspaceController : public WorkspaceController {
public:
    void openDocumentOnPlatform(std::function<void(EQDDocumentOpenCode)> completion) override;
    std::shared_ptr<SearchPaths> userTexSearchPaths() override;
};

// The folders of the user's TeX, BibTeX and BibTeX-style input settings, in
// that order, on the local file system; a folder that cannot be named there
// is left out and logged.
std::shared_ptr<SearchPaths> userTexSearchPathsFromSettings();

} // namespace qd
