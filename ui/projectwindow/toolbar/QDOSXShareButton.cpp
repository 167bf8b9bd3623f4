#include "ui/projectwindow/toolbar/QDOSXShareButton.h"

#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "ui/platform/Action.h"
#include "ui/platform/Commands.h"
#include "ui/platform/View.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"
#include "ui/projectwindow/toolbar/QDOSXShareEntry.h"
#include "ui/projectwindow/toolbar/QDOSXShareViewController.h"

std::vector<QDOSXShareEntry> shareEntriesForMode(int mode)
{
    const QString dots = QStringLiteral("...");
    std::vector<QDOSXShareEntry> entries = {
        {QStringLiteral("Show PDF in File Manager") + dots, cmd::revealPDFInFinder},
        {QStringLiteral("Export PDF") + dots, cmd::exportPDF},
        {QStringLiteral("Email PDF") + dots, cmd::emailProjectOutputPDF},
        {QStringLiteral("Email project as Zip") + dots, cmd::emailProjectAsZip},
        {QStringLiteral("Export project as Zip") + dots, cmd::exportProjectAsZip},
        {QStringLiteral("Export project as folder") + dots, cmd::exportProjectAsFolder},
    };
    if (mode == 1) {
        entries.push_back({QStringLiteral("Export .zip including intermediate files") + dots,
                           cmd::exportProjectAsZipIncludingIntermediate});
    } else if (mode == 2) {
        entries.push_back({QStringLiteral("Export .tex translation") + dots, cmd::exportTeXTranslation});
    }
    return entries;
}

void fillShareMenu(QMenu *menu, int mode)
{
    menu->clear();
    for (const QDOSXShareEntry &entry : shareEntriesForMode(mode)) {
        auto *action = new pf::Action(entry.action, entry.title, menu);
        menu->addAction(action);
    }
}

QDOSXShareButton::QDOSXShareButton(const pf::Rect &frame, bool bordered, QWidget *parent)
    : QDOSXToolbarPopoverButton(frame, bordered, parent), _controller(new QDOSXShareViewController(this))
{
    _controller->origin = this;
    embeddedButton()->setAccessibleName(QStringLiteral("Share"));
    embeddedButton()->setToolTip(QStringLiteral("Share this document"));
    // Without the artwork the button still says what it is.
    embeddedButton()->setText(QStringLiteral("Share"));
}

std::shared_ptr<qd::Image> QDOSXShareButton::iconImage()
{
    return qd::ImageCache::shared()->exportMultipleIcon();
}

void QDOSXShareButton::aboutToShowPopup()
{
    if (modeProvider) {
        setTypesetMode(modeProvider());
    }
}
