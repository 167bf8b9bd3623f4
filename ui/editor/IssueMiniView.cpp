#include "ui/editor/IssueMiniView.h"

#include "ui/foundation/QDFoundation.h"

#include "app/core/Settings.h"
#include "app/editor/EditorTheme.h"
#include "app/resources/Font.h"
#include "app/resources/InterfaceStyle.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/widgets/QDOSXLabel.h"

namespace qd {

namespace {

std::shared_ptr<Font> editorFont()
{
    auto theme = Settings::shared().editorTheme();
    return theme ? theme->font() : InterfaceStyle::shared()->standardFont();
}

} // namespace

IssueMiniViewController::IssueMiniViewController(const TypesetIssueList &issues, QObject *parent)
    : QDOSXViewController(parent), _issues(issues)
{}

QString IssueMiniViewController::textForIssues(const TypesetIssueList &issues)
{
    QString text;
    for (size_t i = 0; i < issues.size(); ++i) {
        if (i == 6) {
            text += QDExtendedEncoding::stringByEnsuringEllipsised(QStringLiteral("Truncated"));
            break;
        }
        text += (issues[i] ? zkc::qStringFromString(issues[i]->message()) : QString()) + QLatin1Char('\n');
    }
    return text;
}

pf::Size IssueMiniViewController::recommendedSize()
{
    auto font = editorFont();
    const QString text = textForIssues(_issues);
    const double height = font ? font->heightOfStringConstrainedToWidth(zkc::stringFromQString(text), width) : 20;
    return pf::Size(width, std::max(1.0, height));
}

void IssueMiniViewController::loadView()
{
    const pf::Size size = recommendedSize();
    auto *view = new pf::View(pf::Rect(0, 0, size.width, size.height));
    view->setAccessibleName(QStringLiteral("Issue List"));
    // The text was measured 20 points wider than it is shown: what does not
    // fit ends in an ellipsis.
    auto *label = new QDOSXLabel(pf::Rect(10, 0, size.width - 20, size.height));
    label->setAutoresizingMask(pf::ViewWidthSizable | pf::ViewHeightSizable);
    label->setFont(editorFont());
    label->setTextColour(InterfaceStyle::shared()->primaryTextColour());
    label->setMultiline(true);
    label->setTruncateWithEllipsis(true);
    label->setText(textForIssues(_issues));
    label->setAccessibleName(QStringLiteral("Issues"));
    view->addSubview(label);
    setView(view);
}

} // namespace qd
