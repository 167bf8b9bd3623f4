#include "ui/preferences/QDOSXBundlesDocumentView.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include "core/net/DownloadManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/preferences/BundleListSupport.h"
#include "ui/preferences/QDOSXBundleView.h"
#include "ui/preferences/QDOSXPreferencesSet.h"
#include "ui/preferences/QDOSXPreferencesTypesettingPaneSupport.h"
#include "ui/widgets/QDOSXControls.h"

using bundlelist::bundleViewText;
using bundlelist::kBundleAnimationMilliseconds;

QDOSXBundlesDocumentView::QDOSXBundlesDocumentView(const std::shared_ptr<qd::BundleListChoices> &choices,
                                                   QWidget *parent)
    : QWidget(parent), _choices(choices)
{
    size_t count = 0;
    if (_choices) {
        for (const auto &bundle : _choices->bundleList().bundles()) {
            auto *row = new QDOSXBundleView(bundle, _choices, this);
            _bundleViewById[bundleViewText(bundle->identifier)] = row;
            ++count;
        }
    }
    int height = count ? int(count) * rowHeight() + (int(count) - 1) * rowSpacing() : 0;
    setMinimumHeight(height);
    setFixedHeight(height);
    // Keyboard order follows the display order, set in updateBundleFrames.
    updateBundleFrames(false);
    QPointer<QDOSXBundlesDocumentView> weak(this);
    if (_choices) {
        _token = _choices->addObserverBlock([weak] {
            typesettingPrefsOnMainThread([weak] {
                if (weak) {
                    weak->bundlesChanged();
                }
            });
        });
    }
}

QDOSXBundlesDocumentView::~QDOSXBundlesDocumentView() = default;

std::vector<QString> QDOSXBundlesDocumentView::orderedBundleIds() const
{
    std::vector<QString> required, chosen, others;
    if (!_choices) {
        return {};
    }
    for (const auto &bundle : _choices->bundleList().bundles()) {
        QString identifier = bundleViewText(bundle->identifier);
        if (!bundle->isOptional) {
            required.push_back(identifier);
        } else if (_choices->isBundleChosen(bundle)) {
            chosen.push_back(identifier);
        } else {
            others.push_back(identifier);
        }
    }
    required.insert(required.end(), chosen.begin(), chosen.end());
    required.insert(required.end(), others.begin(), others.end());
    return required;
}

void QDOSXBundlesDocumentView::updateBundleFrames(bool animated)
{
    int y = 0;
    auto *group = animated ? new QParallelAnimationGroup(this) : nullptr;
    QWidget *previous = nullptr;
    for (const QString &identifier : orderedBundleIds()) {
        auto found = _bundleViewById.find(identifier);
        if (found == _bundleViewById.end()) {
            continue;
        }
        QDOSXBundleView *row = found->second;
        QRect frame(0, y, width(), rowHeight());
        if (group && row->geometry() != frame) {
            auto *move = new QPropertyAnimation(row, "geometry", group);
            move->setDuration(kBundleAnimationMilliseconds);
            move->setStartValue(row->geometry());
            move->setEndValue(frame);
            move->setEasingCurve(QEasingCurve::InOutQuad);
            group->addAnimation(move);
        } else {
            row->setGeometry(frame);
        }
        if (previous) {
            QWidget::setTabOrder(previous, row->checkBox());
        }
        previous = row->checkBox();
        y += rowHeight() + rowSpacing();
    }
    if (group) {
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void QDOSXBundlesDocumentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto &[identifier, row] : _bundleViewById) {
        row->resize(width(), rowHeight());
    }
}

QRect QDOSXBundlesDocumentView::viewRectForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle) const
{
    if (!bundle) {
        return QRect();
    }
    auto found = _bundleViewById.find(bundleViewText(bundle->identifier));
    if (found == _bundleViewById.end()) {
        return QRect();
    }
    // Where the row is going, not where an animation has it now.
    std::vector<QString> order = orderedBundleIds();
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == found->first) {
            return QRect(0, int(i) * (rowHeight() + rowSpacing()), width(), rowHeight());
        }
    }
    return QRect();
}

void QDOSXBundlesDocumentView::flashBundleViewForBundle(const std::shared_ptr<qd::BundleListBundle> &bundle)
{
    if (QDOSXBundleView *row = bundle ? bundleView(bundleViewText(bundle->identifier)) : nullptr) {
        row->flashView();
    }
}

QDOSXBundleView *QDOSXBundlesDocumentView::bundleView(const QString &identifier) const
{
    auto found = _bundleViewById.find(identifier);
    return found == _bundleViewById.end() ? nullptr : found->second;
}

void QDOSXBundlesDocumentView::bundlesChanged()
{
    updateBundleFrames(true);
}
