#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

#include <climits>

#include "ui/widgets/QDOSXTessellation.h"

namespace qd {
class Font;
}

namespace pf {

// A view that hosts one platform control filling it.
class WidgetHost : public View {
    Q_OBJECT
public:
    WidgetHost(const Rect &frame, QWidget *widget, QWidget *parent = nullptr);
    QWidget *widget() const { return _widget; }

private:
    QWidget *_widget;
};

// Gives a button the application's look: 0 a bordered text button, 1 a
// borderless icon button; toggling or momentary.
void applyStylingForContentType(QToolButton *button, int contentType, bool toggle);

} // namespace pf
