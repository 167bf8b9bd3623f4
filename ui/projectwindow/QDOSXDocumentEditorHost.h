#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QDOSXEditorPane;

// Where a document's editors stand: the windows that show it report their
// editor panes, so that a revert keeps each one's selection and top line.
class QDOSXDocumentEditorHost {
public:
    virtual ~QDOSXDocumentEditorHost() = default;
    virtual QDOSXEditorPane *editorPane() = 0;
};
