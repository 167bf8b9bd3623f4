#include "ui/cloud/QDOSXConnectProjectsUtilityBar.h"

#include <QComboBox>
#include <QToolButton>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "cloud/AccountManager.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/ConnectProjectUtils.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

namespace {

struct CloudSortChoice {
    const char *title;
    std::shared_ptr<qd::Image> (qd::ImageCache::*icon)();
};

const CloudSortChoice kCloudSortChoices[] = {
    {"Newest First", &qd::ImageCache::connectProjectSortByDateDescending},
    {"Oldest First", &qd::ImageCache::connectProjectSortByDateAscending},
    {"By Ascending Title", &qd::ImageCache::connectProjectSortByTitleAscending},
    {"By Descending Title", &qd::ImageCache::connectProjectSortByTitleDescending},
};

} // namespace

QDOSXConnectProjectsUtilityBar::QDOSXConnectProjectsUtilityBar(const pf::Rect &frame, int sortCriterion)
    : QDOSXUtilityBar(frame)
{
    _createButton = new QToolButton;
    _createButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    if (_createButton->icon().isNull()) {
        _createButton->setText(QStringLiteral("+"));
    }
    _createButton->setAutoRaise(true);
    _createButton->setToolTip(QStringLiteral("Create a new project..."));
    _createButton->setAccessibleName(QStringLiteral("Create a new project..."));
    connect(_createButton, &QToolButton::clicked, this, [this] {
        if (createProjectButtonHandler) {
            createProjectButtonHandler();
        }
    });
    _filterField = QDOSXUtilityBar::standardFilterFieldWithIcon(
        qd::ImageCache::shared()->tableFilter() ? qd::ImageCache::shared()->tableFilter()->platformImage() : nullptr);
    _filterField->setAccessibilityLabel(QStringLiteral("Filter Vazovod Projects"));
    _projectSortButton = new QComboBox;
    auto *icons = qd::ImageCache::shared();
    for (int tag = 0; tag < 4; ++tag) {
        _projectSortButton->addItem(cloudicons::iconOf((icons->*kCloudSortChoices[tag].icon)()),
                                    QString::fromUtf8(kCloudSortChoices[tag].title), tag);
    }
    _projectSortButton->setToolTip(QStringLiteral("Select the method of sorting the project list..."));
    _projectSortButton->setAccessibleName(QStringLiteral("Sort"));
    _projectSortButton->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *createHost = new pf::WidgetHost(pf::Rect(0, 0, 22, 22), _createButton);
    auto *sortHost = new pf::WidgetHost(pf::Rect(0, 0, 160, 22), _projectSortButton);
    addLeftItem(createHost, standardIconWidth(), pf::EdgeInsets{4, 0, 3, 0}, false);
    addLeftItem(_filterField, minimumFilterFieldWidth(), pf::EdgeInsets{4, 3, 3, 0}, true);
    addRightItem(sortHost, 160, pf::EdgeInsets{4, 0, 3, 4}, false);
    setProjectSortCriterion(sortCriterion);
    connect(_projectSortButton, &QComboBox::activated, this, [this](int) {
        if (projectSortSelectionHandler) {
            projectSortSelectionHandler(projectSortCriterion());
        }
    });
}

int QDOSXConnectProjectsUtilityBar::projectSortCriterion() const
{
    return _projectSortButton->currentData().toInt();
}

void QDOSXConnectProjectsUtilityBar::setProjectSortCriterion(int criterion)
{
    int index = _projectSortButton->findData(criterion);
    if (index >= 0) {
        _projectSortButton->setCurrentIndex(index);
    }
}
