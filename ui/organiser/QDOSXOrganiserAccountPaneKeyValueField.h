#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "ui/widgets/QDOSXView.h"

class QDOSXLabel;

// One line of the account details: a key and its value.
class QDOSXOrganiserAccountPaneKeyValueField : public QDOSXView {
    Q_OBJECT
public:
    QDOSXOrganiserAccountPaneKeyValueField(const QString &key, const QString &value, double keyFieldWidth);
    void updateValue(const QString &value);
    QString value() const;

private:
    QDOSXLabel *_keyField;
    QDOSXLabel *_valueField;
};
