#pragma once

// The interface's document merger: shows each merge request of the
// collaboration layer in a merge sheet over the project window and hands the
// user's answer to the request's completion, exactly once per request. A new
// request while a sheet is still open closes that sheet, whose request is
// answered as not accepted. Without a window to show it on, a request is
// answered at once as not accepted.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "collab/sync/DocumentCommonLink.h"

class QDOSXConnectMergeSheet;

class QDOSXConnectDocumentMerger : public qdc::LinkedDocumentMerger,
                                   public std::enable_shared_from_this<QDOSXConnectDocumentMerger> {
public:
    // `view`: a view of the window on which the sheets appear (held weakly).
    explicit QDOSXConnectDocumentMerger(QWidget *view);
    ~QDOSXConnectDocumentMerger() override;

    void presentMerge(std::shared_ptr<Merge> merge) override;
    void cancelCurrentMerge();

    QDOSXConnectMergeSheet *currentSheet() const { return _sheet; }
    std::shared_ptr<Merge> currentMerge() const { return _merge; }

private:
    void answer(const std::shared_ptr<Merge> &merge, bool accepted, const zkc::String &text);

    QPointer<QWidget> _view;
    QPointer<QDOSXConnectMergeSheet> _sheet;
    std::shared_ptr<Merge> _merge;
    // The request already told its answer.
    std::shared_ptr<Merge> _answered;
};
