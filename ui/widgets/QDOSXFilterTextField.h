#pragma once

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/widgets/QDOSXFilterTextFieldFocusDelegate.h"
#include "ui/widgets/QDOSXImageView.h"
#include "ui/widgets/QDOSXLabel.h"
#include "ui/widgets/QDOSXTessellation.h"

// The borderless one-line text field inside a filter field.
class QDOSXFilterTextField : public pf::View {
    Q_OBJECT
public:
    QDOSXFilterTextField(const pf::Rect &frame, QDOSXFilterTextFieldFocusDelegate *delegate);
    QLineEdit *lineEdit() const { return _lineEdit; }
    QString stringValue() const { return _lineEdit->text(); }
    void setStringValue(const QString &text) { _lineEdit->setText(text); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *_lineEdit;
    QDOSXFilterTextFieldFocusDelegate *_delegate;
};
