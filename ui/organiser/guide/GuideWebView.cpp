#include "ui/organiser/guide/GuideWebView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"

// Qt GUI's context that every OpenGL context shares with (its own export).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

// The web engine expects the shared OpenGL context that it makes itself
// when it is linked and starts before the application: loaded later, it
// finds one only where a graphics device made the application share its
// contexts. Elsewhere the same empty context is made here (it creates
// nothing without OpenGL), before the module loads.
void provideShareContext()
{
    if (QOpenGLContext::globalShareContext()) {
        return;
    }
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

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
        provideShareContext();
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
