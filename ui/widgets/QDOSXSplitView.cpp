#include "ui/widgets/QDOSXSplitView.h"

#include <QPainter>

#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Graphics.h"

namespace {

// A divider drawn in the interface's border colour.
class ThinDivider : public QSplitterHandle {
public:
    ThinDivider(Qt::Orientation orientation, QSplitter *parent) : QSplitterHandle(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), pf::qColorFromColour(qd::InterfaceStyle::shared()->borderColour()));
    }
};

} // namespace

QDOSXSplitView::QDOSXSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(kDividerThickness);
}

QSplitterHandle *QDOSXSplitView::createHandle()
{
    return new ThinDivider(orientation(), this);
}
