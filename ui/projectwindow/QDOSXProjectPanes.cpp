#include "ui/projectwindow/QDOSXProjectPanes.h"

#include <QWidget>

#include <mutex>

#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/QDOSXPlaceholderView.h"
#include "ui/projectwindow/QDOSXProjectPaneContext.h"
#include "ui/projectwindow/QDOSXEditorPane.h"
#include "ui/projectwindow/QDOSXViewerPane.h"
#include "ui/projectwindow/QDOSXSidebarPane.h"

namespace {

struct Makers {
    std::mutex mutex;
    QDOSXProjectPanes::EditorMaker editor;
    QDOSXProjectPanes::ViewerMaker viewer;
    QDOSXProjectPanes::SidebarMaker sidebar;
};

Makers &makers()
{
    static Makers *registry = new Makers();
    return *registry;
}

// A pane that shows one placeholder message and takes the keyboard focus, so
// that a window without the real view still works by keyboard.
template <typename Base>
class PlaceholderPane : public Base {
public:
    PlaceholderPane(const QString &title, const QString &identifier)
    {
        _view = new QDOSXPlaceholderView(pf::Rect(0, 0, 200, 200));
        _view->setAccessibilityIdentifier(identifier);
        _view->setFocusPolicy(Qt::StrongFocus);
        _view->setMessages({QDPlaceholderMessage::withTitle(title, qd::defaultPlaceholderMessageAppearance())});
    }
    QWidget *widget() override { return _view; }
    QDOSXPlaceholderView *placeholderView() const { return _view; }

protected:
    QPointer<QDOSXPlaceholderView> _view;
};

class PlaceholderEditorPane : public PlaceholderPane<QDOSXEditorPane> {
public:
    PlaceholderEditorPane()
        : PlaceholderPane(QStringLiteral("The editor comes here"), QStringLiteral("Editor Placeholder"))
    {}
};

// The viewer's stand-in says where the last PDF went.
class PlaceholderViewerPane : public PlaceholderPane<QDOSXViewerPane> {
public:
    PlaceholderViewerPane()
        : PlaceholderPane(QStringLiteral("Typeset (Ctrl+T) to make the PDF"),
                          QStringLiteral("Document Viewer Placeholder"))
    {}
    void showTypesetOutput(const QString &path) override
    {
        if (!_view) {
            return;
        }
        _view->setMessages({QDPlaceholderMessage::withTitle(
            path.isEmpty() ? QStringLiteral("No PDF") : QStringLiteral("The PDF is at %1").arg(path),
            qd::defaultPlaceholderMessageAppearance())});
    }
};

class PlaceholderSidebarPane : public PlaceholderPane<QDOSXSidebarPane> {
public:
    PlaceholderSidebarPane() : PlaceholderPane(QStringLiteral("Project"), QStringLiteral("Sidebar Placeholder")) {}
};

} // namespace

void QDOSXProjectPanes::setEditorMaker(EditorMaker maker)
{
    std::lock_guard<std::mutex> lock(makers().mutex);
    makers().editor = std::move(maker);
}

void QDOSXProjectPanes::setViewerMaker(ViewerMaker maker)
{
    std::lock_guard<std::mutex> lock(makers().mutex);
    makers().viewer = std::move(maker);
}

void QDOSXProjectPanes::setSidebarMaker(SidebarMaker maker)
{
    std::lock_guard<std::mutex> lock(makers().mutex);
    makers().sidebar = std::move(maker);
}

namespace {

// The registered maker's pane, else the placeholder.
template <typename Pane, typename Placeholder, typename Maker>
std::unique_ptr<Pane> makePane(Maker Makers::*slot, const QDOSXProjectPaneContext &context)
{
    Maker maker;
    {
        std::lock_guard<std::mutex> lock(makers().mutex);
        maker = makers().*slot;
    }
    std::unique_ptr<Pane> pane = maker ? maker(context) : nullptr;
    return pane ? std::move(pane) : std::make_unique<Placeholder>();
}

} // namespace

std::unique_ptr<QDOSXEditorPane> QDOSXProjectPanes::makeEditorPane(const QDOSXProjectPaneContext &context)
{
    return makePane<QDOSXEditorPane, PlaceholderEditorPane>(&Makers::editor, context);
}

std::unique_ptr<QDOSXViewerPane> QDOSXProjectPanes::makeViewerPane(const QDOSXProjectPaneContext &context)
{
    return makePane<QDOSXViewerPane, PlaceholderViewerPane>(&Makers::viewer, context);
}

std::unique_ptr<QDOSXSidebarPane> QDOSXProjectPanes::makeSidebarPane(const QDOSXProjectPaneContext &context)
{
    return makePane<QDOSXSidebarPane, PlaceholderSidebarPane>(&Makers::sidebar, context);
}
