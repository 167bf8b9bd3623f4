#include "ui/organiser/QDOSXOrganiserAccountPaneKeyValueField.h"

#include <QHBoxLayout>

#include <cmath>

#include "app/core/Alerts.h"
#include "app/core/AppController.h"
#include "app/core/ApplicationSupport.h"
#include "app/core/Settings.h"
#include "app/core/Templates.h"
#include "app/core/Utilities.h"
#include "app/filesystem/FileSystem.h"
#include "app/filesystem/FileSystemItem.h"
#include "app/resources/Font.h"
#include "app/resources/Image.h"
#include "app/resources/ImageCache.h"
#include "app/resources/InterfaceStyle.h"
#include "app/resources/platform/PlatformImage.h"
#include "app/workspace/WorkspaceController.h"
#include "core/base/Log.h"
#include "ui/cloud/QDOSXOrganiserServices.h"
#include "ui/foundation/QDOSXShellServices.h"
#include "ui/organiser/OrganiserSupport.h"
#include "ui/organiser/QDOSXRecentDocumentsView.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/QDOSXControls.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXStatusView.h"
#include "ui/widgets/QDOSXTabView.h"
#include "ui/widgets/QDPlaceholderMessage.h"

using organiser::makeLabel;

QDOSXOrganiserAccountPaneKeyValueField::QDOSXOrganiserAccountPaneKeyValueField(const QString &key, const QString &value,
                                                                               double keyFieldWidth)
    : QDOSXView(pf::Rect(0, 0, 300, 24))
{
    auto style = qd::InterfaceStyle::shared();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _keyField = makeLabel(key, 20, style->smallFont(), true);
    _keyField->setFixedWidth(static_cast<int>(keyFieldWidth));
    _valueField = makeLabel(value, 20, qd::Font::systemFont(11)->boldVariant());
    _valueField->setAccessibilityLabel(key);
    row->addWidget(_keyField);
    row->addWidget(_valueField, 1);
    setMinimumHeight(22);
}

void QDOSXOrganiserAccountPaneKeyValueField::updateValue(const QString &value)
{
    _valueField->setText(value);
}

QString QDOSXOrganiserAccountPaneKeyValueField::value() const
{
    return _valueField->text();
}
