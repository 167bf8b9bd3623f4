#pragma once

#include "app/parser/FileKinds.h"
#include "app/workspace/ParserSubfile.h"
#include "core/text/String.h"

#include <functional>
#include <memory>
#include <vector>

namespace qd {

class DocumentCommon;
class DocumentModelLocation;
class DocumentWorkspace;
class EditorController;
class FileSystemItem;
class ITypesetController;
class ParserSubfileScope;

// Turns a name that a document includes into a scope of the included file.
class SubfileProvider {
public:
    virtual ~SubfileProvider() = default;
    virtual std::shared_ptr<ParserSubfileScope>
    tryCreateSubfileScope(const zkc::String &name, const zkc::String &folder, bool relativeToCurrentFile,
                          const std::shared_ptr<DocumentModelLocation> &location, EQDDocumentIncludeFileType kind,
                          const std::shared_ptr<ParserSubfile> &parent) = 0;
};

// The controller of one open project, as its documents, their parses and
// the subfile graph see it. Every operation but the provider's has a neutral
// default, so that a controller implements what it serves.
class WorkspaceController : public SubfileProvider {
public:
    virtual std::shared_ptr<EditorController> editorController() = 0;

    // ----- documents of the project
    // Registers the document (by path and number) and observes its changes.
    virtual void linkDocumentToWorkspace(const std::shared_ptr<DocumentCommon> &) {}
    // Forgets the document's path entry and number.
    virtual void unlinkDocumentFromWorkspace(const std::shared_ptr<DocumentCommon> &) {}
    // The whole text of the document was replaced without an editor.
    virtual void documentTextReplaced(const std::shared_ptr<DocumentCommon> &) {}
    virtual std::shared_ptr<DocumentCommon> rootDocumentCommon() { return nullptr; }
    virtual std::shared_ptr<DocumentCommon> currentDocumentCommon() { return nullptr; }
    // The editor's selection in the current document; empty without one.
    virtual std::shared_ptr<DocumentModelLocation> currentSelectionLocation() { return nullptr; }
    virtual void jumpToLocation(const std::shared_ptr<DocumentModelLocation> &, bool, bool, std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }
    virtual void requestLiveTypesetIfAppropriate() {}
    // Re-runs the live engine from the page state before the line of the file.
    virtual void liveCatchup(const zkc::String &, long long, long long) {}
    virtual void saveIfPossibleAndCall(std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }
    virtual std::shared_ptr<ITypesetController> typesetController() { return nullptr; }
    virtual std::shared_ptr<DocumentWorkspace> workspace() { return nullptr; }

    // ----- the subfile cache's delegate
    virtual std::shared_ptr<FileSystemItem> itemForFolderPath(const zkc::String &) { return nullptr; }
    virtual bool isDocumentOpenInTab(const std::shared_ptr<DocumentCommon> &) { return false; }
    virtual void subfileNeedsLinking(const std::shared_ptr<ParserSubfile> &, std::function<void()> completion)
    {
        if (completion) {
            completion();
        }
    }
    virtual std::shared_ptr<DocumentCommon> rootDocument() { return rootDocumentCommon(); }
    virtual void incrementLoadCount() {}
    virtual void decrementLoadCount() {}
};

// True when the path's extension is one of the user's ignored extensions.
bool hasIgnoredExtension(const zkc::String &path);

} // namespace qd
