#include "ui/organiser/guide/GuideWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"

namespace {

// The module beside the program: <prefix>/bin/marqel finds
// <prefix>/lib/marqel/marqel-guide-webview.so (in a build, build/bin and the
// test programs' build/ui both lead to build/lib/marqel).
QString modulePath()
{
    const QDir programFolder(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    return QDir::cleanPath(programFolder.filePath(QStringLiteral("../lib/marqel/marqel-guide-webview.so")));
}

} // namespace

GuideWebView *makeGuideWebView(QWidget *parent, QString *error)
{
    static GuideWebViewMaker maker = nullptr;
    static QString failure;
    if (!maker && failure.isEmpty()) {
        QLibrary module(modulePath());
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        maker = reinterpret_cast<GuideWebViewMaker>(module.resolve(kGuideWebViewMakerName));
        if (!maker) {
            failure = module.errorString();
            zkc::error("[makeGuideWebView] the quick guide's web view could not be loaded: ",
                       zkc::stringFromQString(failure));
        }
    }
    if (!maker) {
        if (error) {
            *error = failure;
        }
        return nullptr;
    }
    return maker(parent);
}
