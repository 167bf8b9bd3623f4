#pragma once

#include "app/viewer/SyncPositions.h"
#include "core/base/Geometry.h"
#include "core/text/String.h"

#include <memory>

namespace qd {

class SyncController;

// What the editor and the PDF viewers ask of the project they show: the
// synchronisation controller, and the moves of one side to follow the
// other.
class SyncTexHubProtocol {
public:
    virtual ~SyncTexHubProtocol() = default;
    virtual std::shared_ptr<SyncController> syncController() = 0;
    // Scrolls the editor so that its top line matches the viewer position.
    virtual void alignTopOfTextViewWith(const ViewerPosition &position) = 0;
    // Shows the PDF place of a character of the editor's document.
    virtual void syncPDFToCharacterIndex(long long index) = 0;
    // Opens the source of a point on a page (from 0); the texts before and
    // after the point in the PDF help to find the place within the line.
    virtual void syncEditorToPDFPoint(const zkc::Point &point, long long page, const zkc::String &textBefore,
                                      const zkc::String &textAfter) = 0;
    virtual void editorDidScroll() = 0;
};

} // namespace qd
