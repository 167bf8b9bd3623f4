#pragma once

#include <QCheckBox>

#include <climits>

#include "ui/widgets/QDOSXControl.h"
#include "ui/widgets/QDOSXTessellation.h"

// A check box; only the user's clicks are reported.
class QDOSXCheckbox : public QDOSXControl {
    Q_OBJECT
public:
    explicit QDOSXCheckbox(const pf::Rect &frame, QWidget *parent = nullptr);
    bool checked() const { return _box->isChecked(); }
    void setChecked(bool flag);
    bool enabled() const { return _box->isEnabled(); }
    void setEnabled(bool flag) { _box->setEnabled(flag); }
    void setAccessibilityTitle(const QString &title) { _box->setAccessibleName(title); }
    QString accessibilityTitle() const { return _box->accessibleName(); }
    QCheckBox *button() const { return _box; }
    void actionFired();

private:
    QCheckBox *_box;
};
