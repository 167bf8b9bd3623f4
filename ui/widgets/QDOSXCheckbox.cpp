#include "ui/widgets/QDOSXCheckbox.h"

#include "app/resources/QDColour.h"
#include "ui/platform/Graphics.h"
#include "ui/widgets/ReturnPresses.h"

QDOSXCheckbox::QDOSXCheckbox(const pf::Rect &frame, QWidget *parent) : QDOSXControl(frame, parent)
{
    _box = new QCheckBox();
    _box->setFocusPolicy(Qt::StrongFocus);
    pf::pressOnReturn(_box);
    addFillingWidget(_box);
    setFocusProxy(_box);
    // clicked comes from the user only, never from setChecked.
    connect(_box, &QCheckBox::clicked, this, [this] { actionFired(); });
}

void QDOSXCheckbox::setChecked(bool flag)
{
    _box->setChecked(flag);
}

void QDOSXCheckbox::actionFired()
{
    invokeTargetAction(nullptr);
}
