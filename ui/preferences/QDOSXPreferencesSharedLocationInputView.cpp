#include "ui/preferences/QDOSXPreferencesSharedLocationInputView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "core/base/Log.h"
#include "ui/preferences/QDOSXDirectoryPathTokenField.h"
#include "ui/sidebar/QDOSXSSBUtils.h"

QDOSXPreferencesSharedLocationInputView::QDOSXPreferencesSharedLocationInputView(const QString &title,
                                                                                 const QString &description,
                                                                                 QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(3);
    auto *top = new QHBoxLayout;
    _field = new QDOSXDirectoryPathTokenField(title);
    QLabel *titleLabel = QDOSXPreferenceControls::boldLabel(title, _field->lineEdit());
    top->addWidget(titleLabel, 1);
    _addButton = QDOSXPreferenceControls::button(preferencesText("add", "Add"), [] {});
    _addButton->setToolTip(preferencesText("openFolderOnHardDisk", "Open a folder on your hard disk"));
    _addButton->setAccessibleName(title + QStringLiteral(": ") + _addButton->text());
    top->addWidget(_addButton);
    layout->addLayout(top);
    layout->addWidget(_field);
    auto *detail = new QLabel(description);
    detail->setWordWrap(true);
    detail->setTextFormat(Qt::PlainText);
    QFont small = detail->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    detail->setFont(small);
    layout->addWidget(detail);
    setAccessibleName(QStringLiteral("Shared Locations"));
    setObjectName(title);
}
