#pragma once

// The frame of a sidebar pane whose contents come later: the pane's
// accessibility group ("Sidebar Pane" with the pane's identifier), the kit's
// placeholder naming the pane, and the calls the sidebar forwards to the
// pane, taken and kept so that the pane's own view only fills the host.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"

namespace qd {
class TypesetLog;
}
namespace qdc {
class DocumentMerger;
}

class QDOSXProjectSidebarPaneHost : public QDOSXView {
    Q_OBJECT
public:
    // `messages`: the placeholder's lines, the first one large.
    QDOSXProjectSidebarPaneHost(const pf::Rect &frame, const QString &identifier, const std::vector<QString> &messages,
                                QWidget *parent = nullptr);

    QDOSXPlaceholderView *placeholderView() const { return _placeholder; }
    void resizeSubviewsWithOldSize(const pf::Size &oldSize) override
    {
        QDOSXView::resizeSubviewsWithOldSize(oldSize);
        _placeholder->setFrame(bounds());
    }

    // The results pane's log and inner tab (0 issue list, 1 raw log).
    void setTypesetLog(const std::shared_ptr<qd::TypesetLog> &log)
    {
        _typesetLog = log;
        if (_forwarding.typesetLog) {
            _forwarding.typesetLog(log);
        }
    }
    std::shared_ptr<qd::TypesetLog> typesetLog() const { return _typesetLog; }
    void showIssuesPane() { showInnerTab(0); }
    void showRawLogPane() { showInnerTab(1); }
    int innerTab() const { return _innerTab; }
    // The contents pane and the file browser hear when the project's
    // documents are loaded.
    void documentLoadingDidComplete()
    {
        ++_loadCompletions;
        if (_forwarding.loadingDidComplete) {
            _forwarding.loadingDidComplete();
        }
    }
    // Where the pane's own view takes the calls above; each may be empty.
    struct Forwarding {
        std::function<void(const std::shared_ptr<qd::TypesetLog> &)> typesetLog;
        std::function<void(int)> innerTab;
        std::function<void()> loadingDidComplete;
    };
    void setForwarding(Forwarding forwarding) { _forwarding = std::move(forwarding); }
    int loadCompletions() const { return _loadCompletions; }
    // The cloud pane's merger: none for a project outside the cloud.
    std::shared_ptr<qdc::DocumentMerger> documentMerger() const { return _documentMerger; }
    void setDocumentMerger(std::shared_ptr<qdc::DocumentMerger> merger) { _documentMerger = std::move(merger); }
    // The pane's own view: it fills the host in place of the placeholder.
    void setContentView(QDOSXView *view);
    QDOSXView *contentView() const { return _content; }

private:
    void showInnerTab(int tab)
    {
        _innerTab = tab;
        if (_forwarding.innerTab) {
            _forwarding.innerTab(tab);
        }
    }

    Forwarding _forwarding;
    QDOSXPlaceholderView *_placeholder;
    std::shared_ptr<qd::TypesetLog> _typesetLog;
    int _innerTab = 0;
    int _loadCompletions = 0;
    std::shared_ptr<qdc::DocumentMerger> _documentMerger;
    QDOSXView *_content = nullptr;
};
