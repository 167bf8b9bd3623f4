#pragma once

#include <QToolButton>

#include <functional>
#include <memory>

#include "ui/widgets/QDOSXTessellation.h"
#include "ui/widgets/platform/SheetWindow.h"

// A small spinner above a button.
class QDOSXBlockingMessageActionView : public QDOSXTessellation {
    Q_OBJECT
public:
    QDOSXBlockingMessageActionView();
    QToolButton *button() const { return _button; }
    pf::View *spinner() const { return _spinner; }

private:
    QToolButton *_button;
    pf::View *_spinner;
};
