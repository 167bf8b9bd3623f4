// The quick guide's web view over Qt WebEngine, built as a module that the
// application loads when the first guide window opens.

#include "ui/organiser/guide/GuideWebView.h"

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

class GuidePage : public QWebEnginePage {
public:
    explicit GuidePage(GuideWebView *owner) : QWebEnginePage(owner), _owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (!isMainFrame) {
            return true;
        }
        return !_owner->decideNavigation || _owner->decideNavigation(url, type == NavigationTypeLinkClicked);
    }

private:
    GuideWebView *_owner;
};

class WebEngineGuideView final : public GuideWebView {
public:
    explicit WebEngineGuideView(QWidget *parent) : GuideWebView(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        _view = new QWebEngineView(this);
        _view->setPage(new GuidePage(this));
        QObject::connect(_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (loadFinished) {
                loadFinished(ok);
            }
        });
        layout->addWidget(_view);
        setFocusProxy(_view);
    }

    void load(const QUrl &url) override { _view->load(url); }
    void reload() override { _view->reload(); }
    QUrl url() const override { return _view->url(); }
    void runJavaScript(const QString &script) override { _view->page()->runJavaScript(script); }

private:
    QWebEngineView *_view;
};

} // namespace

extern "C" Q_DECL_EXPORT GuideWebView *marqelMakeGuideWebView(QWidget *parent)
{
    return new WebEngineGuideView(parent);
}
