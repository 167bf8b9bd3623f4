#pragma once

// The web view of the quick guide's window. The view itself (Qt WebEngine)
// lives in a module of its own that the first guide window loads: until the
// guide opens, the web engine's libraries cost the application nothing.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class GuideWebView : public QWidget {
public:
    using QWidget::QWidget;
    ~GuideWebView() override = default;

    virtual void load(const QUrl &url) = 0;
    virtual void reload() = 0;
    virtual QUrl url() const = 0;
    virtual void runJavaScript(const QString &script) = 0;

    // Asked for each navigation of the page's main frame (userClick: a link
    // the user followed); false refuses it.
    std::function<bool(const QUrl &url, bool userClick)> decideNavigation;
    // Called when a load ends, with whether it succeeded.
    std::function<void(bool ok)> loadFinished;
};

// The module's one entry: makes a view as a child of parent.
using GuideWebViewMaker = GuideWebView *(*)(QWidget *parent);
inline constexpr const char *kGuideWebViewMakerName = "marqelMakeGuideWebView";

// Makes the web view, loading the module the first time (from lib/marqel
// beside the program's folder); null with the reason in *error when the
// module cannot be loaded.
GuideWebView *makeGuideWebView(QWidget *parent, QString *error);
