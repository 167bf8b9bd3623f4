#include "ui/preferences/QDOSXBundleListView.h"

#include "ui/widgets/QDOSXControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"
#include "ui/preferences/QDOSXBundleView.h"
#include "ui/preferences/QDOSXBundlesDocumentView.h"
#include "ui/preferences/BundleListSupport.h"

using bundlelist::bundleViewText;
using bundlelist::kBundleAnimationMilliseconds;

QDOSXBundleListView::QDOSXBundleListView(const std::shared_ptr<qd::BundleListChoices> &choices, QWidget *parent)
    : QScrollArea(parent), _docView(new QDOSXBundlesDocumentView(choices))
{
    setObjectName(QStringLiteral("All Bundles"));
    setAccessibleName(QStringLiteral("All Bundles"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    setWidget(_docView);
}

void QDOSXBundleListView::scrollToBundle(const std::shared_ptr<qd::BundleListBundle> &bundle, bool animated, bool flash)
{
    QRect frame = _docView->viewRectForBundle(bundle);
    if (frame.isNull()) {
        return;
    }
    QScrollBar *bar = verticalScrollBar();
    int target = std::clamp(frame.top(), bar->minimum(), bar->maximum());
    if (animated) {
        auto *scroll = new QPropertyAnimation(bar, "value", this);
        scroll->setDuration(kBundleAnimationMilliseconds);
        scroll->setStartValue(bar->value());
        scroll->setEndValue(target);
        scroll->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        bar->setValue(target);
    }
    if (flash) {
        QPointer<QDOSXBundlesDocumentView> doc(_docView);
        QTimer::singleShot(kBundleAnimationMilliseconds, this, [doc, bundle] {
            if (doc) {
                doc->flashBundleViewForBundle(bundle);
                if (QDOSXBundleView *row = doc->bundleView(bundleViewText(bundle->identifier))) {
                    row->checkBox()->setFocus(Qt::OtherFocusReason);
                }
            }
        });
    }
}
