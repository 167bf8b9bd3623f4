#include "ui/cloud/QDOSXConnectProjectsCellView.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "app/core/Alerts.h"
#include "app/resources/Image.h"
#include "core/base/Log.h"
#include "core/platform/qt/QtBridge.h"
#include "ui/cloud/CloudIcons.h"
#include "ui/cloud/CloudViewSupport.h"
#include "ui/cloud/QDOSXConnectProjectsCellData.h"
#include "ui/cloud/QDOSXConnectQuotaView.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDPlaceholderMessage.h"
#include "ui/widgets/table/QDOSXTableView.h"

using zkc::qStringFromString;

QDOSXConnectProjectsCellView::QDOSXConnectProjectsCellView(const pf::Rect &frame,
                                                           const std::shared_ptr<QDOSXConnectProjectsCellData> &data)
    : QDOSXTableCellView(frame), _data(data)
{
    _iconView = new QLabel(this);
    _titleField = new QLabel(this);
    QFont large = _titleField->font();
    large.setPointSizeF(large.pointSizeF() * 13.0 / 12.0);
    large.setBold(true);
    _titleField->setFont(large);
    _descriptionField = new QLabel(this);
    _descriptionField->setWordWrap(true);
    _statsField = new QLabel(this);
    _statsField->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : {_titleField, _descriptionField, _statsField}) {
        label->setTextFormat(Qt::PlainText);
    }
    _openButton = new QPushButton(QStringLiteral("Open"), this);
    _openButton->setToolTip(QStringLiteral("Open the project..."));
    QString host = cloudviews::webHostName();
    _websiteButton = new QPushButton(QStringLiteral("Open in %1").arg(host), this);
    _websiteButton->setToolTip(QStringLiteral("Open project's homepage in %1...").arg(host));
    _deleteButton = new QPushButton(this);
    _deleteButton->setIcon(cloudicons::deleteIcon());
    _deleteButton->setFlat(true);
    _deleteButton->setToolTip(QStringLiteral("Delete the project..."));
    _deleteButton->setAccessibleName(QStringLiteral("Delete"));
    connect(_openButton, &QPushButton::clicked, this, [this] { openProjectButtonPressed(); });
    connect(_websiteButton, &QPushButton::clicked, this, [this] { slugURLButtonPressed(); });
    connect(_deleteButton, &QPushButton::clicked, this, [this] { deleteProjectButtonPressed(); });
    setAccessibilityRole(QAccessible::Row);
    setAccessibilityLabel(QStringLiteral("Project"));
    fill();
}

void QDOSXConnectProjectsCellView::fill()
{
    auto project = _data ? _data->project() : nullptr;
    _titleField->setText(project ? qStringFromString(project->title) : QString());
    _descriptionField->setText(project ? qStringFromString(project->description) : QString());
    _titleField->setAccessibleName(QStringLiteral("Title"));
    _descriptionField->setAccessibleName(QStringLiteral("Description"));
    _iconView->setPixmap(cloudicons::lockIcon(project && project->isPublic).pixmap(18, 18));
    _iconView->setAccessibleName(project && project->isPublic ? QStringLiteral("Public Project")
                                                              : QStringLiteral("Private Project"));
    if (project) {
        QString separator = QStringLiteral("  \u2502  ");
        _statsField->setText(QDOSXConnectProjectsCellData::filesText(project->allFiles().size()) + separator +
                             QDOSXConnectProjectsCellData::collaboratorsText(project->collaborations.size()) +
                             separator + _data->creationText());
        setAccessibilityValue(_titleField->text());
    }
    resizeSubviewsWithOldSize(frame().size);
}

void QDOSXConnectProjectsCellView::setObjectValue(const std::shared_ptr<QDOSXTableCellData> &cell)
{
    if (auto data = std::dynamic_pointer_cast<QDOSXConnectProjectsCellData>(cell)) {
        _data = data;
    }
    QDOSXTableCellView::setObjectValue(cell);
    fill();
}

// The icon keeps a column of 24 points; the text column takes the rest: the
// title, the description, the statistics, and the buttons ("Open" at the
// left, the web page and delete at the right).
void QDOSXConnectProjectsCellView::resizeSubviewsWithOldSize(const pf::Size &oldSize)
{
    QDOSXTableCellView::resizeSubviewsWithOldSize(oldSize);
    int w = static_cast<int>(frame().size.width);
    int column = std::max(0, w - 24 - 3);
    _iconView->setGeometry(3, 6, 20, 20);
    _titleField->setGeometry(27, 5, column, 20);
    _descriptionField->setGeometry(27, 27, column, 18);
    _statsField->setGeometry(27, 47, column, 18);
    _openButton->setGeometry(29, 67, 54, 20);
    _deleteButton->setGeometry(std::max(90, w - 30), 67, 24, 20);
    _websiteButton->setGeometry(std::max(90, w - 30 - 134), 67, 130, 20);
}

void QDOSXConnectProjectsCellView::openProjectButtonPressed()
{
    if (_data && _data->project() && openProjectButtonHandler) {
        openProjectButtonHandler(_data->project());
    }
}

void QDOSXConnectProjectsCellView::slugURLButtonPressed()
{
    if (_data && !_data->url().isEmpty()) {
        cloudviews::openServicePage(_data->url());
    }
}

void QDOSXConnectProjectsCellView::deleteProjectButtonPressed()
{
    if (_data && _data->project() && deleteProjectButtonHandler) {
        deleteProjectButtonHandler(_data->project());
    }
}
